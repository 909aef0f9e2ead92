// The media of one moment going up together against the local test peer's file service.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "desktop/host/media_uploader.h"
#include "desktop/moments/moment_media_uploads.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/moments/moments_test_support.h"

namespace pellumo::desktop::test {
namespace {

class MomentMediaUploadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    ASSERT_TRUE(peer.start());
    files = std::make_unique<FakeFileService>(peer);
    files->chunkSize = 1000;
    files->chunkDelayMs = 40;
  }
  QString write(const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  std::unique_ptr<MomentMediaUploads> make(const QStringList& paths, const QHash<QString, QString>& known = {}) {
    const QUrl api(peer.httpUrl());
    return std::make_unique<MomentMediaUploads>([api] { return std::make_unique<MediaUploader>(api, "token"); },
                                                paths, known);
  }
  [[nodiscard]] int inits() const { return int(peer.requestsTo("/v1/files/init").size()); }

  TestPeer peer;
  std::unique_ptr<FakeFileService> files;
  QTemporaryDir dir;
};

TEST_F(MomentMediaUploadsTest, IdsComeInTheChosenOrderWhateverOrderTheFilesFinishIn) {
  // The first file has twenty slow chunks, the others one: they finish first, even on a busy machine.
  const QList<QByteArray> contents{QByteArray(20000, 'a'), QByteArray(10, 'b'), QByteArray(20, 'c')};
  const QStringList paths{write("a.jpg", contents[0]), write("b.jpg", contents[1]), write("c.jpg", contents[2])};
  auto uploads = make(paths);
  QSignalSpy finished(uploads.get(), &MomentMediaUploads::finished);
  QStringList doneOrder;
  QObject::connect(uploads.get(), &MomentMediaUploads::fileUploaded,
                   [&](const QString& path, const QString&) { doneOrder.append(path); });
  uploads->start();
  ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 15000));
  EXPECT_EQ(doneOrder.last(), paths[0]) << "the big file finished last";
  const QStringList ids = finished.at(0).at(0).toStringList();
  ASSERT_EQ(ids.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(files->files.value(ids[i]).content, contents[i]) << i;
  EXPECT_EQ(uploads->fileIds(), ids);
}

TEST_F(MomentMediaUploadsTest, UploadersAreOnePerFileUpToNineAndTheOrderHolds) {
  // A longer list than a post allows still makes no more than nine upload threads.
  for (const int count : {1, 3, MomentMediaUploads::kLanes, 14}) {
    files->files.clear();
    QStringList paths;
    QList<QByteArray> contents;
    for (int i = 0; i < count; ++i) {
      // Earlier files are bigger: they finish later than the ones after them.
      contents.append(QByteArray(200 * (count - i), char('a' + i)));
      paths.append(write(QStringLiteral("%1-%2.jpg").arg(count).arg(i), contents.last()));
    }
    int made = 0;
    const QUrl api(peer.httpUrl());
    MomentMediaUploads uploads(
        [api, &made] {
          ++made;
          return std::make_unique<MediaUploader>(api, "token");
        },
        paths, {});
    QSignalSpy finished(&uploads, &MomentMediaUploads::finished);
    uploads.start();
    EXPECT_EQ(made, std::min(count, MomentMediaUploads::kLanes)) << count;
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 20000)) << count;
    EXPECT_EQ(made, std::min(count, MomentMediaUploads::kLanes)) << count;
    const QStringList ids = finished.at(0).at(0).toStringList();
    ASSERT_EQ(ids.size(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(files->files.value(ids[i]).content, contents[i]) << count << " " << i;
  }
}

TEST_F(MomentMediaUploadsTest, KnownFilesStayAndAllKnownFinishesLater) {
  const QStringList paths{write("a.jpg", "a"), write("b.jpg", "b")};
  auto uploads = make(paths, {{paths[0], QStringLiteral("77")}});
  QSignalSpy finished(uploads.get(), &MomentMediaUploads::finished);
  uploads->start();
  ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
  EXPECT_EQ(inits(), 1);
  EXPECT_EQ(finished.at(0).at(0).toStringList().first(), QStringLiteral("77"));

  auto known = make(paths, {{paths[0], QStringLiteral("77")}, {paths[1], QStringLiteral("78")}});
  QSignalSpy done(known.get(), &MomentMediaUploads::finished);
  known->start();
  EXPECT_TRUE(done.isEmpty()) << "never inside start";
  ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
  EXPECT_EQ(done.at(0).at(0).toStringList(), (QStringList{"77", "78"}));
  EXPECT_EQ(inits(), 1);
}

TEST_F(MomentMediaUploadsTest, TheFirstFailureEndsItOnceAndNothingFollows) {
  files->intercept = [](const PeerRequest& request, PeerResponse& response) {
    if (request.method != "POST" || request.path != "/v1/files/init") return false;
    if (!QJsonDocument::fromJson(request.body).object().value(QStringLiteral("name")).toString().startsWith('b'))
      return false;
    response = PeerResponse::envelope(5001);
    return true;
  };
  // The other two files have twenty slow chunks each, so they are still going up when the refusal
  // comes, even on a busy machine; the wait afterwards is far longer than they would need.
  const QStringList paths{write("a.jpg", QByteArray(20000, 'a')), write("b.jpg", "b"),
                          write("c.jpg", QByteArray(20000, 'c'))};
  auto uploads = make(paths);
  QSignalSpy failed(uploads.get(), &MomentMediaUploads::failed);
  QSignalSpy finished(uploads.get(), &MomentMediaUploads::finished);
  QSignalSpy uploaded(uploads.get(), &MomentMediaUploads::fileUploaded);
  uploads->start();
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
  EXPECT_NE(failed.at(0).at(0).toInt(), 0);
  settle(2500);
  EXPECT_EQ(failed.size(), 1);
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_TRUE(uploaded.isEmpty()) << "the slower files were abandoned";
}

TEST_F(MomentMediaUploadsTest, DeletedWhileUploadingItReportsNothing) {
  // Twenty slow chunks each: still going up when the deletion comes, even on a busy machine; the wait
  // afterwards is far longer than they would need.
  const QStringList paths{write("a.jpg", QByteArray(20000, 'a')), write("b.jpg", QByteArray(20000, 'b'))};
  auto uploads = make(paths);
  int reports = 0;
  QObject::connect(uploads.get(), &MomentMediaUploads::fileUploaded, [&] { ++reports; });
  uploads->start();
  ASSERT_TRUE(waitUntil([&] { return inits() == 2; }));
  uploads.reset();
  settle(2000);
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(files->files.isEmpty()) << "no upload was completed after the deletion";
}

}  // namespace
}  // namespace pellumo::desktop::test
