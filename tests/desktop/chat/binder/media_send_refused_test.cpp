// Voice messages, stickers and files that the store cannot keep (a full disk) are said to have
// failed, and no upload starts for a message that is not stored.
#include <QTest>

#include "tests/desktop/chat/binder/media_send_support.h"
#include "tests/desktop/chat/binder/refused_rows.h"

namespace pellumo::desktop::test {
namespace {

// Makes the database refuse unsent rows and then sends each kind of media through the binder. A
// send stores its message first and uploads afterwards, so a refused row must end in a toast, with
// no row in the list and no init request at the peer. One parameterised test covers a total
// refusal for every kind, and a second test covers a batch that is only partly lost.
struct RefusedMedia {
  const char* name;
  std::function<void(MediaSendTest&)> send;
};

// GoogleTest finds this overload by name and prints the case name in failure output in place of
// the raw bytes of the struct.
void PrintTo(const RefusedMedia& media, std::ostream* os) { *os << media.name; }

class ChatBinderRefusedMedia : public MediaSendTest, public ::testing::WithParamInterface<RefusedMedia> {};

TEST_P(ChatBinderRefusedMedia, ToastAndNoUploadWhenTheStoreRefuses) {
  // The refusal is set up before the send and the object is kept in a local, so it lasts until the
  // test ends.
  RefusedUnsentRows full(host->dbPath());
  GetParam().send(*this);

  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("chat.send_failed_retry")));
  EXPECT_TRUE(store().pendingMessages().empty());
  EXPECT_EQ(list().rowCount(), 0);
  // An upload would start from the event loop after the send returns, so the loop runs for a while
  // before the absence of requests is checked.
  QTest::qWait(300);
  EXPECT_TRUE(peer.requestsTo("/v1/files/init").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChatBinderRefusedMedia,
    ::testing::Values(
        RefusedMedia{"voice",
                     [](MediaSendTest& t) {
                       // The recording is written to the host's own files directory, while the
                       // other kinds start from a file outside it.
                       const QString path = MediaSendTest::writeFile(t.filesDir, QStringLiteral("voice-1.m4a"),
                                                                     MediaSendTest::randomBytes(2000, 1));
                       t.binder->sendVoice(t.panel.get(), kChat, path, QStringLiteral("audio/mp4"), 1200);
                     }},
        RefusedMedia{"sticker",
                     [](MediaSendTest& t) {
                       const QString path = MediaSendTest::writeFile(t.scratch, QStringLiteral("wave.gif"),
                                                                     MediaSendTest::gifBytes());
                       t.binder->sendSticker(t.panel.get(), kChat, path, QStringLiteral("image/gif"), 3, 2);
                     }},
        RefusedMedia{"one_file",
                     [](MediaSendTest& t) {
                       const QString path = MediaSendTest::writeFile(t.scratch, QStringLiteral("a.pdf"), "%PDF-1.4\n");
                       // sendFiles answers false when not one file of the batch could be stored.
                       EXPECT_FALSE(t.binder->sendFiles(t.panel.get(), kChat, {path}));
                     }},
        RefusedMedia{"three_files", [](MediaSendTest& t) {
                       QStringList paths;
                       // With several files the result must still be false, and all of them are
                       // refused.
                       for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
                         paths.append(MediaSendTest::writeFile(t.scratch, QString::fromLatin1(name), "%PDF-1.4\n"));
                       }
                       EXPECT_FALSE(t.binder->sendFiles(t.panel.get(), kChat, paths));
                     }}),
    [](const ::testing::TestParamInfo<RefusedMedia>& info) { return std::string(info.param.name); });

// The names trace the case: a.bin is inserted, b.bin triggers the rollback that also removes
// a.bin, and c.bin is then stored on its own. An upload for a.bin would belong to a message that
// no longer exists.
TEST_F(MediaSendTest, FilesLostWithAFailedBatchAreNotUploaded) {
  // The second file undoes the whole batch, as a failed commit does; the third is stored after it.
  RefusedUnsentRows full(host->dbPath(), "new.seq = 0 AND new.text = 'b.bin'", "ROLLBACK");
  QStringList paths;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    paths.append(writeFile(scratch, QString::fromLatin1(name), randomBytes(3000, 7)));
  }
  // The answer is true although two files were lost, because c.bin was stored.
  EXPECT_TRUE(binder->sendFiles(panel.get(), kChat, paths));

  const std::vector<StoredMessage> kept = rows();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().text, "c.bin");
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("chat.send_failed_retry")));
  // Waiting until c.bin is sent gives a wrongly queued a.bin time to show up in the counts below.
  EXPECT_TRUE(waitStatus(kept.front().clientMsgId, kMessageStored));
  EXPECT_EQ(initCount(QStringLiteral("c.bin")), 1);
  EXPECT_EQ(initCount(QStringLiteral("a.bin")), 0);
  // The panel shows the surviving row alone, with nothing left over from the undone ones.
  EXPECT_EQ(keys().size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
