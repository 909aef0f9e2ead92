/*
 * Runs saveAfterDownload and startUserDownload on a real MediaDownloader that talks to a local
 * TestPeer. FakeFileService supplies the contents, the downloader keeps its files in one temporary
 * directory, and the saves copy into another. Results arrive through callbacks, so the tests wait
 * with TestPeer::waitFor until a value has been set before checking files.
 */
#include "desktop/chat/media/pending_save.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "desktop/host/media_downloader.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// A file that can't be opened reads as empty, so a missing copy shows up as a failed comparison
// with the expected contents.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SavingAfterDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // The peer has to be started before its address is read for the downloader below.
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(files.isValid());
    ASSERT_TRUE(out.isValid());
    service = std::make_unique<test::FakeFileService>(peer);
    downloader = std::make_unique<MediaDownloader>(QUrl(peer.httpUrl()), "tok", files.path());
  }
  QString target(const char* name) const { return QDir(out.path()).filePath(QString::fromUtf8(name)); }

  // Declared before the service and the downloader, so it is destroyed after them.
  TestPeer peer;
  QTemporaryDir files;
  QTemporaryDir out;
  std::unique_ptr<test::FakeFileService> service;
  std::unique_ptr<MediaDownloader> downloader;
  QObject owner;
  // Stands for the window that asked for the save. It is separate from owner so that a test can
  // destroy one and keep the other.
  QObject panel;
};

TEST_F(SavingAfterDownload, BothSavesOfOneFileGetTheirCopy) {
  service->addFile(QStringLiteral("f1"), QByteArray("contents of f1"));
  // An optional tells "no answer yet" from "answered: not saved", which a plain bool could not.
  std::optional<bool> first;
  std::optional<bool> second;
  // Both saves are requested before the first wait, so the second arrives while the file is not
  // yet reported as done. Each must still get its own copy and its own answer.
  saveAfterDownload(downloader.get(), &owner, &panel, QStringLiteral("f1"), QStringLiteral("a.txt"), target("one.txt"),
                    [&](bool saved) { first = saved; });
  saveAfterDownload(downloader.get(), &owner, &panel, QStringLiteral("f1"), QStringLiteral("a.txt"), target("two.txt"),
                    [&](bool saved) { second = saved; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return first.has_value() && second.has_value(); }, 20000));
  EXPECT_TRUE(*first);
  EXPECT_TRUE(*second);
  EXPECT_EQ(readAll(target("one.txt")), QByteArray("contents of f1"));
  EXPECT_EQ(readAll(target("two.txt")), QByteArray("contents of f1"));
}

TEST_F(SavingAfterDownload, ClosedPanelGetsNoCopyAndNoAnswer) {
  service->addFile(QStringLiteral("f2"), QByteArray("second"));
  auto closing = std::make_unique<QObject>();
  bool answered = false;
  saveAfterDownload(downloader.get(), &owner, closing.get(), QStringLiteral("f2"), QStringLiteral("b.txt"),
                    target("b.txt"), [&](bool) { answered = true; });
  closing.reset();
  bool landed = false;
  // The test listens for the download itself. Without this, an unanswered callback might only mean
  // that the file had not arrived yet.
  QObject::connect(downloader.get(), &MediaDownloader::finished, [&](const QString&, const QString&) { landed = true; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return landed; }, 20000));
  // The condition never holds, so this waits the full 50 and gives an unwanted copy or answer time
  // to appear.
  TestPeer::waitFor([] { return false; }, 50);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(QFile::exists(target("b.txt")));
}

TEST_F(SavingAfterDownload, FailedDownloadAnswersNotSavedAndAnEarlierFailureIsRetried) {
  // Only requests for f3 are answered here, with an envelope carrying code 6003.
  service->intercept = [](const PeerRequest& request, PeerResponse& response) {
    if (!request.path.startsWith("/v1/files/f3")) return false;
    response = PeerResponse::envelope(6003);
    return true;
  };
  std::optional<bool> result;
  saveAfterDownload(downloader.get(), &owner, &panel, QStringLiteral("f3"), QStringLiteral("c"), target("c"),
                    [&](bool saved) { result = saved; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return result.has_value(); }, 20000));
  EXPECT_FALSE(*result);
  // The downloader remembers the failure. The second half depends on that: a new save has to try
  // again instead of answering from the remembered failure.
  ASSERT_TRUE(downloader->hasFailed(QStringLiteral("f3")));

  service->intercept = nullptr;
  service->addFile(QStringLiteral("f3"), QByteArray("third"));
  // Without the reset the next wait would end at once on the old answer.
  result.reset();
  saveAfterDownload(downloader.get(), &owner, &panel, QStringLiteral("f3"), QStringLiteral("c"), target("c"),
                    [&](bool saved) { result = saved; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return result.has_value(); }, 20000));
  EXPECT_TRUE(*result);
  EXPECT_EQ(readAll(target("c")), QByteArray("third"));
}

TEST_F(SavingAfterDownload, UserDownloadCountsOnlyWhenItRuns) {
  service->addFile(QStringLiteral("f4"), QByteArray("fourth"));
  // True means that a download is under way, not that this call started it, so the repeated call
  // gives true as well. An empty id, no downloader or no folder to store into gives false.
  EXPECT_TRUE(startUserDownload(downloader.get(), QStringLiteral("f4"), QStringLiteral("d")));
  EXPECT_TRUE(startUserDownload(downloader.get(), QStringLiteral("f4"), QStringLiteral("d")));  // already running
  EXPECT_FALSE(startUserDownload(downloader.get(), QString(), QStringLiteral("d")));
  EXPECT_FALSE(startUserDownload(nullptr, QStringLiteral("f4"), QStringLiteral("d")));
  MediaDownloader noFolder(QUrl(peer.httpUrl()), "tok", QString());
  EXPECT_FALSE(startUserDownload(&noFolder, QStringLiteral("f4"), QStringLiteral("d")));
}

}  // namespace
}  // namespace pellumo::desktop
