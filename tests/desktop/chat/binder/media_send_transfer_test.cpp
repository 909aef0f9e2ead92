// What becomes of transfers: a token rejected in the middle of an upload (held, then sent again or
// failed), running uploads left alone by a refresh, failures, finished uploads and their send-only
// files, resumed uploads, and download results.
#include <QElapsedTimer>
#include <QTest>

#include "desktop/chat/binder/media_viewers.h"
#include "tests/desktop/chat/binder/media_send_support.h"

namespace pellumo::desktop::test {
namespace {

// Adds both halves of a token expiry to the shared fixture: a server that refuses the old token in
// the middle of an upload, and a client that then receives "tok2". The tests mostly differ in what
// they let happen between the two.
class MediaTransferTest : public MediaSendTest {
 public:
  // Chunk uploads of files with these names are refused with 2001 until the token is "tok2".
  void rejectChunksWithOldToken(const QSet<QByteArray>& names) {
    // A handler that fills in the response and returns true has answered the request; false leaves
    // it to the fake server's normal handling. The name set is copied into the lambda, so callers
    // may pass a temporary.
    files->intercept = [this, names](const PeerRequest& request, PeerResponse& response) {
      if (request.method != "PUT" || !request.path.contains("/chunks/")) return false;
      if (request.header("authorization") == "Bearer tok2") return false;
      // The leading slash makes the first part empty, which shifts the rest by one:
      // "/v1/files/upload/u1/chunks/2" has the upload id "u1" at index 4 and the chunk number 2 at
      // index 6.
      const QList<QByteArray> parts = request.path.split('/');  // "", v1, files, upload, <id>, chunks, <n>
      const QByteArray name = files->uploads.value(parts.value(4)).name;
      // Chunk 0 is let through, so the refusal comes when the upload is already under way. value()
      // gives an empty part for a shorter path, which reads as chunk 0 and is not refused either.
      if (!names.contains(name) || parts.value(6).toInt() < 1) return false;
      response = PeerResponse::envelope(2001, "null", "token expired");
      return true;
    };
  }

  // What the controller does when the token keeper has a new token.
  void refreshToken() {
    // Both tokens must be in place before the flush: it sends the held uploads again, and with the
    // old token their chunks would be refused a second time.
    uploader->setAccessToken("tok2");
    downloader->setAccessToken("tok2");
    binder->flushQueuedUploads();
  }

  // The id is read straight after sendFiles(), so this relies on the new row being stored by the
  // time that call returns, and on no other message being added in between.
  std::string sendFile(const QString& name, const QByteArray& content) {
    binder->sendFiles(panel.get(), kChat, {writeFile(scratch, name, content)});
    return newestId();
  }
};

TEST_F(MediaTransferTest, TokenRejectedMidUploadIsHeldThenSentAfterTheRefresh) {
  rejectChunksWithOldToken({"one.bin", "two.bin"});
  // Both files must be larger than one chunk. Since chunk 0 is accepted, a file that fits into it
  // would finish without ever being refused.
  const QByteArray one = randomBytes(20000, 11);
  const QByteArray two = randomBytes(17000, 12);
  const std::string first = sendFile(QStringLiteral("one.bin"), one);
  const std::string second = sendFile(QStringLiteral("two.bin"), two);

  ASSERT_TRUE(TestPeer::waitFor([&] { return binder->heldUploads().size() == 2; }));
  EXPECT_EQ(tokenRejections, 2);
  // Held rows keep their sending state.
  EXPECT_EQ(row(first)->status, kMessagePending);
  EXPECT_EQ(row(second)->status, kMessagePending);
  // A message carries the file id of its finished upload, so nothing may go out to the chat server
  // while the uploads are held.
  EXPECT_TRUE(frames.sentMessages().empty());

  refreshToken();
  // The held list is emptied by the flush itself, before the repeated uploads have finished, so
  // this is checked without waiting.
  EXPECT_TRUE(binder->heldUploads().isEmpty());
  EXPECT_TRUE(waitStatus(first, kMessageStored));
  EXPECT_TRUE(waitStatus(second, kMessageStored));
  ASSERT_EQ(frames.sentMessages().size(), 2u);
  QList<QByteArray> contents;
  // The two uploads may finish in either order, so the contents are collected and looked up rather
  // than compared by position. Going through the file id in the frame also shows that the message
  // points at the complete file.
  for (const v1::Message& message : frames.sentMessages()) {
    contents << files->files.value(QString::fromStdString(message.media().file_id())).content;
  }
  EXPECT_TRUE(contents.contains(one));
  EXPECT_TRUE(contents.contains(two));
  // One init came before the refusal and one after the refresh: a held upload starts over instead
  // of going on from the refused chunk.
  EXPECT_EQ(initCount(QStringLiteral("one.bin")), 2);
}

TEST_F(MediaTransferTest, HeldUploadsFailWhenTheRefreshFails) {
  rejectChunksWithOldToken({"held.bin"});
  // The token stays old through both rounds, so the second send is held just like the first and
  // can be failed with the other reason.
  for (const bool networkError : {true, false}) {
    SCOPED_TRACE(networkError);
    const std::string id = sendFile(QStringLiteral("held.bin"), randomBytes(12000, 13));
    ASSERT_TRUE(TestPeer::waitFor([&] { return binder->heldUploads().size() == 1; }));
    binder->failHeldUploads(networkError);
    EXPECT_TRUE(binder->heldUploads().isEmpty());
    const std::optional<StoredMessage> failed = row(id);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, kMessageFailed);
    // A refresh that failed on the network leaves -1 on the row; otherwise the row gets 2001, the
    // code with which the server refused the token.
    EXPECT_EQ(failed->failCode, networkError ? -1 : 2001);
  }
  EXPECT_TRUE(frames.sentMessages().empty());
}

TEST_F(MediaTransferTest, RefreshDoesNotRestartARunningUpload) {
  // The delay keeps running.bin uploading while held.bin is refused. Its own chunks pass with the
  // old token, as its name is not in the refused set.
  files->chunkDelayMs = 120;
  rejectChunksWithOldToken({"held.bin"});
  const std::string running = sendFile(QStringLiteral("running.bin"), randomBytes(60000, 14));
  const std::string held = sendFile(QStringLiteral("held.bin"), randomBytes(9000, 15));
  ASSERT_TRUE(TestPeer::waitFor([&] { return binder->heldUploads().size() == 1; }));
  // This must hold before the refresh: if running.bin were already done, a single init below would
  // prove nothing.
  ASSERT_GE(uploader->uploadPercent(QString::fromStdString(running)), 0);

  refreshToken();
  EXPECT_TRUE(waitStatus(held, kMessageStored, 15000));
  EXPECT_TRUE(waitStatus(running, kMessageStored, 15000));
  EXPECT_EQ(initCount(QStringLiteral("running.bin")), 1);
  EXPECT_EQ(initCount(QStringLiteral("held.bin")), 2);
}

TEST_F(MediaTransferTest, UploadFailureMarksTheMessageFailed) {
  // The refusal comes at init with a code other than 2001, so the message fails at once: it is not
  // held and no token rejection is reported.
  files->intercept = [](const PeerRequest& request, PeerResponse& response) {
    if (request.path != "/v1/files/init") return false;
    response = PeerResponse::envelope(6005, "null", "too big");
    return true;
  };
  const std::string id = sendFile(QStringLiteral("refused.bin"), randomBytes(3000, 16));
  ASSERT_TRUE(waitStatus(id, kMessageFailed));
  EXPECT_EQ(row(id)->failCode, 6005);
  EXPECT_TRUE(binder->heldUploads().isEmpty());
  EXPECT_EQ(tokenRejections, 0);
  EXPECT_TRUE(frames.sentMessages().empty());
}

TEST_F(MediaTransferTest, FinishedUploadRemovesOnlyAnEarlierSendOnlyFile) {
  struct Case {
    const char* earlier;  // "" = the file being sent itself
    bool inFilesDir;
    bool removed;
  };
  // The earlier file goes only if it lies in the files directory and has a voice or capture name.
  // The same voice name elsewhere stays, so does another name inside the directory, and so does
  // the file that was just sent.
  const Case cases[] = {{"voice-old.m4a", true, true},
                        {"capture_old.png", true, true},
                        {"voice-old.m4a", false, false},
                        {"keep.m4a", true, false},
                        {"", true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const int index = n++;
    const QString sent =
        writeFile(filesDir, QStringLiteral("voice-new%1.m4a").arg(index), randomBytes(700, quint32(20 + index)));
    const QString earlier = QString::fromLatin1(c.earlier).isEmpty()
                                ? sent
                                : writeFile(c.inFilesDir ? filesDir : scratch, QString::fromLatin1(c.earlier), "old");
    // The server's next id is read ahead of the upload, so the store can already link that id to
    // the earlier file when the upload finishes. This works only while no other upload takes an id
    // in between.
    const QString fileId = QString::number(files->nextFileId);
    store().setLocalFile(fileId.toStdString(), earlier.toStdString());
    binder->sendVoice(panel.get(), kChat, sent, QStringLiteral("audio/mp4"), 900);
    ASSERT_TRUE(waitStatus(newestId(), kMessageStored));
    EXPECT_EQ(QFile::exists(earlier), !c.removed);
    EXPECT_TRUE(QFile::exists(sent));
    // Files that were meant to stay are cleared away before the next round; for one that is
    // already gone, remove() just returns false.
    QFile::remove(earlier);
  }
}

TEST_F(MediaTransferTest, FinishedUploadWithoutFileIdStillReloads) {
  const QString path = writeFile(filesDir, QStringLiteral("voice-x.m4a"), "x");
  // Without an uploader the new row cannot start an upload while it is composed, so the direct
  // call to onUploadFinished() below is what the test measures.
  binder->setUploader(nullptr);
  MediaDraft draft;
  draft.localPath = path.toStdString();
  const std::string id = host->engine()->composeMedia(kChat.toStdString(), 1, v1::MSG_VOICE, draft);
  binder->setUploader(uploader.get());
  const quint64 before = binder->reloadCount();
  // An empty result has no file id to put into a message, so the row stays pending, yet the panels
  // still reload.
  binder->onUploadFinished(kChat, QString::fromStdString(id), UploadResult{});
  EXPECT_GT(binder->reloadCount(), before);
  EXPECT_EQ(row(id)->status, kMessagePending);
}

TEST_F(MediaTransferTest, ResumeSubmitsStoredUploadsWithFilledInNameAndType) {
  const QString path = writeFile(scratch, QStringLiteral("left.pdf"), "%PDF-1.4\n" + randomBytes(5000, 30));
  MediaDraft draft;  // an upload of an earlier run, without name or type
  draft.localPath = path.toStdString();
  const std::string id = host->engine()->composeMedia(kChat.toStdString(), 1, v1::MSG_FILE, draft);
  ASSERT_FALSE(id.empty());

  // Resuming without an uploader sends nothing and must not spoil the row: the second
  // resumeUploads() still finds it and submits it.
  binder->setUploader(nullptr);
  binder->resumeUploads();
  binder->setUploader(uploader.get());
  EXPECT_TRUE(peer.requestsTo("/v1/files/init").isEmpty());

  binder->resumeUploads();
  ASSERT_TRUE(waitStatus(id, kMessageStored));
  const QJsonObject init = initFor(QStringLiteral("left.pdf"));
  EXPECT_EQ(init.value(QStringLiteral("mime")).toString(), QStringLiteral("application/pdf"));
  EXPECT_EQ(init.value(QStringLiteral("purpose")).toString(), QStringLiteral("chat"));
}

TEST_F(MediaTransferTest, SameUploaderSetTwiceConnectsOnce) {
  // A doubled connection would run each handler twice, and the two failures emitted below would
  // count as 4 token rejections instead of 2.
  binder->setUploader(uploader.get());
  binder->setDownloader(downloader.get());
  emit uploader->failed(kChat, QStringLiteral("k1"), 2001);
  emit downloader->failed(QStringLiteral("f1"), 2001);
  EXPECT_EQ(binder->heldUploads().size(), 1);
  EXPECT_EQ(binder->heldDownloads(), QStringList{QStringLiteral("f1")});
  EXPECT_EQ(tokenRejections, 2);
}

TEST_F(MediaTransferTest, DownloadRejectedTokenIsHeldAndClearedAfterTheRefresh) {
  files->addFile(QStringLiteral("777"), randomBytes(3000, 40));
  files->intercept = [](const PeerRequest& request, PeerResponse& response) {
    if (request.header("authorization") == "Bearer tok2" || !request.path.startsWith("/v1/files/777")) return false;
    response = PeerResponse::envelope(2001, "null", "token expired");
    return true;
  };
  // A refresh with nothing held does nothing.
  quint64 reloads = binder->reloadCount();
  binder->flushQueuedUploads();
  EXPECT_EQ(binder->reloadCount(), reloads);

  downloader->download(QStringLiteral("777"), QStringLiteral("doc.bin"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return binder->heldDownloads().size() == 1; }));
  EXPECT_EQ(tokenRejections, 1);
  EXPECT_TRUE(downloader->hasFailed(QStringLiteral("777")));

  reloads = binder->reloadCount();
  // The refresh drops the held entry and the failed mark and reloads the panels. The test then
  // asks for the download again itself.
  refreshToken();
  EXPECT_TRUE(binder->heldDownloads().isEmpty());
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("777")));
  EXPECT_GT(binder->reloadCount(), reloads);

  downloader->download(QStringLiteral("777"), QStringLiteral("doc.bin"));
  // The path in the store tells that the download is complete, so the file is opened only after it
  // appears.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !store().localFile("777").empty(); }));
  QFile file(QString::fromStdString(store().localFile("777")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), files->files.value(QStringLiteral("777")).content);
}

TEST_F(MediaTransferTest, DownloadProgressReloadsAtMostOncePerInterval) {
  const quint64 before = binder->reloadCount();
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 20; ++i) {
    binder->onDownloadProgress(QStringLiteral("f1"), i * 5);
    QTest::qWait(10);
  }
  // The wait is longer than the 300 ms interval, so a reload put off by the last progress call
  // still falls inside the measured time.
  QTest::qWait(320);
  const qint64 elapsed = clock.elapsed();
  const quint64 reloads = binder->reloadCount() - before;
  EXPECT_GE(reloads, 1u);
  // The bound follows the measured time, so a slow machine does not break it: 530 ms allows 530 /
  // 300 + 1 = 2 reloads for 20 progress calls.
  EXPECT_LE(reloads, quint64(elapsed / 300 + 1));
}

// Supplies no pictures; the test needs only an object whose ready signal it can emit.
class FakePosters : public VideoPosterService {
 public:
  QImage thumbnail(const QString&) override { return {}; }
};

TEST_F(MediaTransferTest, AReadyPosterFrameReloadsThePanelsOnce) {
  FakePosters posters;
  // Setting the same service twice must leave one connection, or the single ready signal would add
  // two reloads.
  binder->setThumbnailer(&posters);
  binder->setThumbnailer(&posters);
  quint64 before = binder->reloadCount();
  emit posters.ready(QStringLiteral("/tmp/clip.mp4"));
  EXPECT_EQ(binder->reloadCount(), before + 1);
  // After this the signal has no effect. The binder also has to let go here because posters is a
  // local and dies before the fixture does.
  binder->setThumbnailer(nullptr);
  before = binder->reloadCount();
  emit posters.ready(QStringLiteral("/tmp/clip.mp4"));
  EXPECT_EQ(binder->reloadCount(), before);
}

}  // namespace
}  // namespace pellumo::desktop::test
