/*
 * Checks the measuring, clearing and formatting of storage use against files of known sizes. The
 * fixture builds a fresh account folder and thumbnail cache for each of its tests, and the
 * expected sums are worked out from the sizes written there. The same work is checked called
 * directly and through the asynchronous forms, whose answers need the caller's event loop and a
 * context that still lives. The file name rule and the size text are tested apart, on tables of
 * cases without any files.
 */
#include "desktop/host/storage_usage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "desktop/host/thread_pool_job.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

// Returns void because ASSERT_TRUE leaves the function it stands in with a plain return. The
// folder is made first, as QFile does not create missing parents, and the file is closed by its
// destructor, so the size is on disk on return.
void writeFile(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(QByteArray(size, 'x'));
}

// An account folder as the client leaves it, and a video thumbnail cache.
class StorageUsageTest : public ::testing::Test {
 protected:
  // Of the files below /files just 7_a.bin and 42__thumb.jpg count as downloads. Each of the
  // others misses by one trait: the .part ending, no leading number, a leading dot, or lying in a
  // subfolder. The sizes all differ, so a wrong sum hints at the file that was wrongly counted or
  // left out.
  void SetUp() override {
    test::qtApp();
    root = test::scratchDir(QStringLiteral("storage"));
    locations.dataDir = root + QStringLiteral("/account");
    locations.cacheDir = root + QStringLiteral("/cache/video_thumbs");
    writeFile(locations.dataDir + QStringLiteral("/pellumo.db"), 4096);
    writeFile(locations.dataDir + QStringLiteral("/pellumo.db-wal"), 1000);
    writeFile(locations.dataDir + QStringLiteral("/notes.json"), 10);
    writeFile(locations.dataDir + QStringLiteral("/files/7_a.bin"), 100);
    writeFile(locations.dataDir + QStringLiteral("/files/42__thumb.jpg"), 20);
    writeFile(locations.dataDir + QStringLiteral("/files/7_a.bin.part"), 30);
    writeFile(locations.dataDir + QStringLiteral("/files/report.pdf"), 5);
    writeFile(locations.dataDir + QStringLiteral("/files/.9_hidden"), 7);
    writeFile(locations.dataDir + QStringLiteral("/files/sub/8_nested.bin"), 40);
    writeFile(locations.cacheDir + QStringLiteral("/v1.jpg"), 50);
  }

  QString root;
  StorageLocations locations;
};

// Everything SetUp writes under dataDir, 5308 bytes in all; the thumbnail's 50 lie outside it and
// are added where needed. A file added to SetUp must be added here too.
constexpr qint64 kDataBytes = 4096 + 1000 + 10 + 100 + 20 + 30 + 5 + 7 + 40;

TEST_F(StorageUsageTest, MeasuresTotalCacheAndDatabase) {
  const StorageUsage usage = measureStorageUsage(locations);
  EXPECT_EQ(usage.totalBytes, kDataBytes + 50);
  EXPECT_EQ(usage.cacheBytes, 100 + 20 + 50);  // downloads (renditions of numeric ids too) and the thumbnails
  EXPECT_EQ(usage.databaseBytes, 4096 + 1000);  // no "-shm": it counts 0
}

// The return value is the number of bytes freed, 170 here. The total falls to 5308 - 120 = 5188,
// since kDataBytes never held the thumbnail's 50. A second call finds nothing left, and the
// missing cache folder does not disturb it.
TEST_F(StorageUsageTest, ClearingDeletesDownloadsAndTheThumbnailCacheOnly) {
  EXPECT_EQ(clearDownloadedFiles(locations), 100 + 20 + 50);
  EXPECT_FALSE(QFile::exists(locations.dataDir + QStringLiteral("/files/7_a.bin")));
  EXPECT_FALSE(QFile::exists(locations.dataDir + QStringLiteral("/files/42__thumb.jpg")));
  EXPECT_FALSE(QDir(locations.cacheDir).exists());
  for (const char* kept : {"/files/7_a.bin.part", "/files/report.pdf", "/files/.9_hidden", "/files/sub/8_nested.bin",
                           "/pellumo.db", "/pellumo.db-wal", "/notes.json"})
    EXPECT_TRUE(QFile::exists(locations.dataDir + QLatin1String(kept))) << kept;

  const StorageUsage after = measureStorageUsage(locations);
  EXPECT_EQ(after.cacheBytes, 0);
  EXPECT_EQ(after.totalBytes, kDataBytes - 120);
  EXPECT_EQ(clearDownloadedFiles(locations), 0);
}

// QDir takes an empty path for the current directory, so an unset location has to be recognised
// and count 0 rather than measure or clear the working folder.
TEST_F(StorageUsageTest, EmptyOrMissingFoldersCountNothing) {
  EXPECT_EQ(measureStorageUsage({}).totalBytes, 0);
  EXPECT_EQ(measureStorageUsage({}).cacheBytes, 0);
  EXPECT_EQ(measureStorageUsage({}).databaseBytes, 0);
  EXPECT_EQ(clearDownloadedFiles({}), 0);

  // With the data folder unset the cache is still measured, and its 50 bytes show in both the
  // total and the cache figure.
  const StorageLocations onlyCache{QString(), locations.cacheDir};
  const StorageUsage cache = measureStorageUsage(onlyCache);
  EXPECT_EQ(cache.totalBytes, 50);
  EXPECT_EQ(cache.cacheBytes, 50);
  EXPECT_EQ(cache.databaseBytes, 0);

  const StorageLocations missing{root + QStringLiteral("/nobody"), root + QStringLiteral("/nothing")};
  EXPECT_EQ(measureStorageUsage(missing).totalBytes, 0);
  EXPECT_EQ(clearDownloadedFiles(missing), 0);
}

TEST_F(StorageUsageTest, AsyncFormsAnswerOnTheCallersThread) {
  QObject context;
  std::optional<StorageUsage> measured;
  Qt::HANDLE answeredOn = nullptr;
  measureStorageUsageAsync(locations, &context, [&](const StorageUsage& usage) {
    measured = usage;
    answeredOn = QThread::currentThreadId();
  });
  // The answer comes through this thread's event loop, which has not run since the call, so a
  // value here would mean the work was done in place.
  EXPECT_FALSE(measured.has_value()) << "measured on the calling thread";
  ASSERT_TRUE(TestPeer::waitFor([&] { return measured.has_value(); }, 10000));
  EXPECT_EQ(answeredOn, QThread::currentThreadId());
  EXPECT_EQ(measured->totalBytes, kDataBytes + 50);
  EXPECT_EQ(measured->cacheBytes, 170);
  EXPECT_EQ(measured->databaseBytes, 5096);

  std::optional<qint64> freed;
  clearDownloadedFilesAsync(locations, &context, [&](qint64 n) { freed = n; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return freed.has_value(); }, 10000));
  EXPECT_EQ(*freed, 170);
}

TEST_F(StorageUsageTest, AsyncAnswerIsDroppedWhenTheContextIsGone) {
  auto context = std::make_unique<QObject>();
  bool called = false;
  measureStorageUsageAsync(locations, context.get(), [&](const StorageUsage&) { called = true; });
  context.reset();
  // A second measurement with a living context finishes after the first has been dealt with.
  QObject alive;
  bool second = false;
  // Waiting for the pool ends the first job, so an answer it posted would already be queued ahead
  // of the second one. Once second is true, called has had its chance to change.
  fileJobPool().waitForDone();
  measureStorageUsageAsync(locations, &alive, [&](const StorageUsage&) { second = true; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return second; }, 10000));
  EXPECT_FALSE(called);
}

TEST(IsDownloadFileName, NeedsLeadingDigitsAnUnderscoreAndMore) {
  const struct {
    const char* name;
    bool download;
  } cases[] = {
      {"123_report.pdf", true},       {"42__thumb.jpg", true},  {"7_a", true},
      {"123_report.pdf.part", false}, {"123_", false},          {"report.pdf", false},
      {"_123_a", false},              {"abc123_x", false},      {"", false},
      {"123_x.PART", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isDownloadFileName(QString::fromUtf8(c.name)), c.download) << c.name;
}

// The unit is chosen from the byte count before rounding: 1048575 is below 1 MB, so it stays in KB
// and rounds up to "1024 KB". KB has no decimals (1535 gives 1, 1536 gives 2), MB one and GB two.
// GB is the largest unit, and a negative count stays in bytes.
TEST(FormatStorageSize, PicksTheUnitAndItsDecimals) {
  const qint64 gib = qint64(1) << 30;
  const struct {
    qint64 n;
    const char* text;
  } cases[] = {
      {0, "0 B"},         {1023, "1023 B"},         {1024, "1 KB"},           {1535, "1 KB"},
      {1536, "2 KB"},     {1048575, "1024 KB"},     {1048576, "1.0 MB"},      {1572864, "1.5 MB"},
      {gib - 1, "1024.0 MB"}, {gib, "1.00 GB"},     {5 * gib / 2, "2.50 GB"}, {-5, "-5 B"},
      {qint64(3000) * gib, "3000.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatStorageSize(c.n), QLatin1String(c.text)) << c.n;
}

// German writes a decimal comma, so using the default locale would give "1,5 MB". The default is
// shared by the whole process and is put back for later tests; EXPECT_EQ carries on after a
// failure, so the restoring line is reached.
TEST(FormatStorageSize, IgnoresTheLocale) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(formatStorageSize(1572864), QStringLiteral("1.5 MB"));
  QLocale::setDefault(saved);
}

}  // namespace
}  // namespace pellumo::desktop
