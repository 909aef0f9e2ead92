/*
 * These tests pin the rules for chat media: which sizes download by themselves, how decoded
 * thumbnails are kept within a byte budget, and how uploads and downloads resume or report
 * failure. The rule functions are called directly with literal inputs. The thumbnail tests write
 * real image files to a temporary directory, because the cache works from paths. A progress of -1
 * means that no transfer is running, and both the resubmit rule and the download status line
 * depend on it.
 */
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/engine/engine_records.h"
#include "desktop/chat/media/auto_download.h"
#include "desktop/chat/media/thumbnail_cache.h"
#include "desktop/chat/media/transfer_rules.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

TEST(AutoDownload, SizeCapHoldsForFilesPicturesAndThumbnails) {
  struct Case {
    qint64 size;
    bool file;
    bool picture;
  };
  // The cap is inclusive: 20971520 bytes is 20 * 1024 * 1024 and passes, while one byte more fails
  // for files and pictures alike. The 2 GiB row is computed as long long because the product does
  // not fit in a 32-bit int.
  const Case cases[] = {
      {0, false, true},  // a picture of unknown size still loads; a file needs a known size
      {1, true, true},
      {20971520, true, true},
      {20971521, false, false},
      {2LL * 1024 * 1024 * 1024, false, false},
      {-5, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shouldAutoDownload(c.size), c.file) << c.size;
    EXPECT_EQ(shouldAutoDownloadPicture(c.size), c.picture) << c.size;
  }
}

class ThumbnailDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object comes first, and a failed assertion here keeps the test body from
    // running without a directory.
    test::qtApp();
    ASSERT_TRUE(dir.isValid());
  }
  // Writes a plain PNG and returns its path. The save is checked with EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  QString picture(const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    const QString path = QDir(dir.path()).filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  // Each test gets its own directory, which is deleted with its pictures when the fixture is
  // destroyed.
  QTemporaryDir dir;
};

TEST_F(ThumbnailDecoding, DecodesAtReducedSize) {
  ThumbnailCache cache;
  const QImage big = cache.image(picture(QStringLiteral("big.png"), 2000, 1000));
  // The 2:1 shape is kept, so 2000 x 1000 becomes 240 x 120; the 100 x 60 picture below already
  // fits and is not enlarged.
  EXPECT_EQ(big.size(), QSize(240, 120));
  const QImage small = cache.image(picture(QStringLiteral("small.png"), 100, 60));
  EXPECT_EQ(small.size(), QSize(100, 60));
  EXPECT_EQ(cache.bytesUsed(), big.sizeInBytes() + small.sizeInBytes());
}

TEST_F(ThumbnailDecoding, EvictsLeastRecentlyUsedByBytes) {
  // Each 100 x 100 ARGB picture costs 40 000 bytes: two fit, three do not.
  ThumbnailCache cache(100000);
  const QString a = picture(QStringLiteral("a.png"), 100, 100);
  const QString b = picture(QStringLiteral("b.png"), 100, 100);
  const QString c = picture(QStringLiteral("c.png"), 100, 100);
  EXPECT_FALSE(cache.image(a).isNull());
  EXPECT_FALSE(cache.image(b).isNull());
  // This second read makes b the oldest entry. Adding c would bring the total to 120 000 bytes, so
  // b is dropped and 80 000 remain.
  EXPECT_FALSE(cache.image(a).isNull());  // a used last
  EXPECT_FALSE(cache.image(c).isNull());
  EXPECT_TRUE(cache.contains(a));
  EXPECT_FALSE(cache.contains(b));
  EXPECT_TRUE(cache.contains(c));
  EXPECT_LE(cache.bytesUsed(), 100000);
  EXPECT_EQ(cache.count(), 2);
}

TEST_F(ThumbnailDecoding, UndecodableFilesStayCachedAsNull) {
  ThumbnailCache cache;
  const QString broken = QDir(dir.path()).filePath(QStringLiteral("broken.jpg"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  // Closing flushes the bytes to disk before the cache reads the file.
  file.close();
  EXPECT_TRUE(cache.image(broken).isNull());
  // A failed decode still takes an entry, so contains() being true does not mean there is an image
  // to show.
  EXPECT_TRUE(cache.contains(broken));
  cache.clear();
  EXPECT_EQ(cache.count(), 0);
}

TEST(TransferRules, HeldAndFinalCodes) {
  EXPECT_TRUE(isTokenRejected(2001));
  EXPECT_FALSE(isTokenRejected(2002));
  EXPECT_EQ(heldUploadFailureCode(true), -1);
  // Without the flag the result is 2001, the same code that isTokenRejected accepts.
  EXPECT_EQ(heldUploadFailureCode(false), 2001);
  for (int code : {1004, 6003}) EXPECT_TRUE(isFinalDownloadFailure(code)) << code;
  for (int code : {-1, 0, 500, 2001, 1003}) EXPECT_FALSE(isFinalDownloadFailure(code)) << code;
}

TEST(TransferRules, RunningUploadsAreNotStartedOver) {
  EXPECT_TRUE(shouldResubmitUpload(-1));
  // Zero percent already counts as running; only a negative value allows a new submit.
  EXPECT_FALSE(shouldResubmitUpload(0));
  EXPECT_FALSE(shouldResubmitUpload(57));
}

TEST(TransferRules, UploadJobFillsMissingNameTypeAndPurpose) {
  test::qtApp();
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("shot.png"));
  QImage image(3, 3, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(path, "PNG"));

  // The fields are filled by position, and the last three are name, type and purpose. Left empty,
  // they become the file name from the path, image/png and "chat".
  PendingUpload bare{"s_1_2", "c1", path.toStdString(), 2, "", "", ""};
  const UploadJob filled = uploadJobFor(bare);
  EXPECT_EQ(filled.convId, QStringLiteral("s_1_2"));
  EXPECT_EQ(filled.clientMsgId, QStringLiteral("c1"));
  EXPECT_EQ(filled.path, path);
  EXPECT_EQ(filled.name, QStringLiteral("shot.png"));
  EXPECT_EQ(filled.mime, QStringLiteral("image/png"));
  EXPECT_EQ(filled.purpose, QStringLiteral("chat"));

  // Values that are present win, even though the path still points to a PNG named shot.png.
  PendingUpload given{"g_3", "c2", path.toStdString(), 6, "a.bin", "application/octet-stream", "moment"};
  const UploadJob kept = uploadJobFor(given);
  EXPECT_EQ(kept.name, QStringLiteral("a.bin"));
  EXPECT_EQ(kept.mime, QStringLiteral("application/octet-stream"));
  EXPECT_EQ(kept.purpose, QStringLiteral("moment"));
}

TEST(TransferRules, ResumeSkipsUploadsStillRunning) {
  const std::vector<PendingUpload> pending{
      {"s_1_2", "running", "/tmp/a.bin", 6, "a.bin", "application/octet-stream", "chat"},
      {"s_1_2", "held", "/tmp/b.bin", 6, "b.bin", "application/octet-stream", "chat"},
      {"g_9", "stopped", "/tmp/c.bin", 6, "c.bin", "application/octet-stream", "chat"},
  };
  // Progress is looked up by client message id, not by conversation: "running" and "held" share
  // s_1_2, yet only the first is skipped.
  const auto percentOf = [](const QString& key) { return key == QStringLiteral("running") ? 40 : -1; };
  QStringList keys;
  for (const UploadJob& job : uploadsToResubmit(pending, percentOf)) keys << job.clientMsgId;
  EXPECT_EQ(keys, (QStringList{QStringLiteral("held"), QStringLiteral("stopped")}));
  // With no progress lookup, nothing counts as running and all three uploads are returned.
  EXPECT_EQ(uploadsToResubmit(pending, {}).size(), 3);
}

TEST(TransferRules, DownloadLineShowsPercentThenFailure) {
  const I18n& en = test::englishTexts();
  struct Case {
    int percent;
    bool failed;
    int code;
    QString text;
  };
  // A percentage of 0 or more wins even when the failed flag is set, as in the 42 row. Below that,
  // final codes show their own error text, other failures offer a retry, and no failure gives an
  // empty line.
  const Case cases[] = {
      {0, false, 0, QStringLiteral("Downloading 0%")},
      {42, true, 500, QStringLiteral("Downloading 42%")},
      {-1, true, 6003, en.errorText(6003)},
      {-1, true, 1004, en.errorText(1004)},
      {-1, true, 500, QStringLiteral("Download failed, tap to retry")},
      {-1, true, 2001, QStringLiteral("Download failed, tap to retry")},
      {-1, true, -3, QStringLiteral("Download failed, tap to retry")},  // a server that never advanced
      {-1, false, 0, QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downloadStatusText(en, c.percent, c.failed, c.code), c.text) << c.percent << " " << c.code;
  }
}

}  // namespace
}  // namespace pellumo::desktop
