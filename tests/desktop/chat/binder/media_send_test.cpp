// Sending voice, stickers and files through the binder with the real upload worker against the
// test peer's file service, and the size limit and message-type rules of files.
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/dialogs/send_files_dialog.h"
#include "tests/desktop/chat/binder/media_send_support.h"

// The file service is compiled into this program here (the group program takes only its tests).

namespace pellumo::desktop::test {
namespace {

// Sends media through each entry point of the binder: direct calls, panel signals, the
// confirmation dialog and the edited-image dialog. A send stores a pending row at once, and the
// worker then uploads the file in chunks before the message goes out with its file id. So tests
// read rows right after a call and wait only for the sent status. The other checks cover how type,
// size, duration and limit are decided before a row is stored.
TEST_F(MediaSendTest, VoiceStickerAndFileGoUpInChunksAndAreSent) {
  // With 4096-byte chunks the three files need 3, 2 and 3 chunks, which is the sum checked further
  // down.
  const QByteArray voice = randomBytes(10000, 1);
  const QByteArray sticker = gifBytes() + randomBytes(6000, 2);
  const QByteArray document = "%PDF-1.4\n" + randomBytes(9000, 3);
  const QString voicePath = writeFile(filesDir, QStringLiteral("voice-1.m4a"), voice);

  binder->sendVoice(panel.get(), kChat, voicePath, QStringLiteral("audio/mp4"), 3200);
  // The id is taken before the next send, because newestId() then answers the later row.
  const std::string voiceId = newestId();
  binder->sendSticker(nullptr, kChat, writeFile(scratch, QStringLiteral("wave.gif"), sticker),
                      QStringLiteral("image/gif"), 120, 90);
  const std::string stickerId = newestId();
  binder->sendFiles(panel.get(), kChat, {writeFile(scratch, QStringLiteral("report.pdf"), document)});
  const std::string fileId = newestId();
  ASSERT_EQ(rows().size(), 3u);
  // The rows show at once, in their sending state.
  EXPECT_EQ(keys().size(), 3);

  // All three must be sent before the frames and chunk requests are counted.
  for (const std::string& id : {voiceId, stickerId, fileId}) EXPECT_TRUE(waitStatus(id, kMessageStored)) << id;
  ASSERT_EQ(frames.sentMessages().size(), 3u);
  EXPECT_GE(chunkPuts(), 3 + 2 + 3);

  // Content is matched by client id and not by position, because the uploads need not finish in
  // the order they were sent.
  QHash<QString, QByteArray> sentContent;
  for (const v1::Message& message : frames.sentMessages()) {
    const QString id = QString::fromStdString(message.media().file_id());
    ASSERT_TRUE(files->files.contains(id));
    sentContent.insert(QString::fromStdString(message.client_msg_id()), files->files.value(id).content);
  }
  EXPECT_EQ(sentContent.value(QString::fromStdString(voiceId)), voice);
  EXPECT_EQ(sentContent.value(QString::fromStdString(stickerId)), sticker);
  EXPECT_EQ(sentContent.value(QString::fromStdString(fileId)), document);

  EXPECT_EQ(row(voiceId)->type, v1::MSG_VOICE);
  EXPECT_EQ(mediaOf(*row(voiceId)).duration_ms(), 3200u);
  EXPECT_EQ(row(stickerId)->type, v1::MSG_GIF);
  EXPECT_EQ(row(fileId)->type, v1::MSG_FILE);
  EXPECT_EQ(initFor(QStringLiteral("voice-1.m4a")).value(QStringLiteral("purpose")).toString(), "chat");
  // Only the sticker is announced with its own purpose; voice and plain files share "chat".
  EXPECT_EQ(initFor(QStringLiteral("wave.gif")).value(QStringLiteral("purpose")).toString(), "sticker");
  EXPECT_EQ(initFor(QStringLiteral("wave.gif")).value(QStringLiteral("mime")).toString(), "image/gif");
  EXPECT_EQ(initFor(QStringLiteral("report.pdf")).value(QStringLiteral("purpose")).toString(), "chat");
  // The recording is kept: it is the sent message's local file now.
  EXPECT_TRUE(QFile::exists(voicePath));
}

TEST_F(MediaSendTest, NothingIsStoredWithoutALiveUploader) {
  const QString path = writeFile(filesDir, QStringLiteral("voice-2.m4a"), randomBytes(100, 4));
  // With no uploader set, each of the three send calls has to give up before it stores a row, or
  // the row would stay pending.
  binder->setUploader(nullptr);
  binder->sendVoice(panel.get(), kChat, path, QStringLiteral("audio/mp4"), 1000);
  binder->sendFiles(panel.get(), kChat, {path});
  binder->sendSticker(panel.get(), kChat, path, QStringLiteral("image/gif"), 1, 1);
  auto gone = std::make_unique<MediaUploader>(QUrl(peer.httpUrl()), "tok1");
  binder->setUploader(gone.get());
  // The uploader is destroyed while the binder still has it set. The binder must treat this like
  // having none and not use the old pointer.
  gone.reset();
  binder->sendVoice(panel.get(), kChat, path, QStringLiteral("audio/mp4"), 1000);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(keys().isEmpty());
  EXPECT_TRUE(QFile::exists(path));
}

TEST_F(MediaSendTest, StickerGoesToTheConversationItWasPickedFor) {
  // The other conversation gets one message first, so the sticker should be its second row.
  stored(QStringLiteral("s_100_300"), 1, QStringLiteral("300"), QStringLiteral("hello"));
  binder->sendSticker(panel.get(), QStringLiteral("s_100_300"), writeFile(scratch, QStringLiteral("s.gif"), gifBytes()),
                      QStringLiteral("image/gif"), 64, 64);
  const std::vector<StoredMessage> there = store().history("s_100_300", 0, 10);
  ASSERT_EQ(there.size(), 2u);
  EXPECT_EQ(there.back().type, v1::MSG_GIF);
  // The panel shows kChat, yet nothing is stored there: the conversation id passed in decides, not
  // the one on screen.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(keys().isEmpty());
  // A missing sticker file stores nothing.
  binder->sendSticker(nullptr, kChat, scratch + QStringLiteral("/missing.gif"), QStringLiteral("image/gif"), 1, 1);
  // The path here is a directory, which exists but is not a file that could be sent.
  binder->sendSticker(nullptr, kChat, scratch, QStringLiteral("image/gif"), 1, 1);
  EXPECT_TRUE(rows().empty());
}

TEST_F(MediaSendTest, VoiceDurationIsClampedIntoTheMessageField) {
  const QString path = writeFile(filesDir, QStringLiteral("voice-3.m4a"), randomBytes(64, 5));
  // 2 to the power of 40 milliseconds does not fit the 32-bit field. A plain cast would wrap to 0,
  // so the largest value, 4294967295, is stored instead.
  binder->sendVoice(nullptr, kChat, path, QStringLiteral("audio/mp4"), qint64(1) << 40);
  EXPECT_EQ(mediaOf(*row(newestId())).duration_ms(), 4294967295u);
  // A negative duration becomes 0 and does not wrap round to a huge unsigned number.
  binder->sendVoice(nullptr, kChat, path, QStringLiteral("audio/mp4"), -5);
  EXPECT_EQ(mediaOf(*row(newestId())).duration_ms(), 0u);
}

// One file to send and what its message should say. The content is a function pointer, so it is
// built only when the file is written. Width and height are 0 where no picture size is expected.
struct KindCase {
  const char* name;
  QByteArray (*content)();
  int type;
  unsigned width;
  unsigned height;
};

QByteArray pngBytes() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray out;
  QBuffer buffer(&out);
  // The buffer must be open for writing before the image is saved into it.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}
QByteArray gif() { return MediaSendTest::gifBytes(); }
// Sent under a .gif name, this must become a plain file: the content decides the type, not the
// extension.
QByteArray notAPicture() { return "this is plain text, whatever the name says"; }
QByteArray mp4() { return QByteArray::fromHex("000000186674797069736f6d0000020069736f6d6d703432") + QByteArray(256, '\0'); }
QByteArray pdf() { return "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"; }
// An empty file is still sent, as MSG_FILE with size 0.
QByteArray empty() { return {}; }

TEST_F(MediaSendTest, MessageTypeFollowsTheContentTypeAndPictureHeader) {
  // The order matters, because the stored rows are compared with this array by index.
  const KindCase cases[] = {
      {"anim.gif", gif, v1::MSG_GIF, 3, 2},          {"photo.png", pngBytes, v1::MSG_IMAGE, 40, 30},
      {"fake.gif", notAPicture, v1::MSG_FILE, 0, 0}, {"clip.mp4", mp4, v1::MSG_VIDEO, 0, 0},
      {"paper.pdf", pdf, v1::MSG_FILE, 0, 0},        {"empty.dat", empty, v1::MSG_FILE, 0, 0},
  };
  QStringList paths;
  for (const KindCase& c : cases) paths << writeFile(scratch, QString::fromLatin1(c.name), c.content());
  // The spy and the reload count start after the files are written, so only the send is measured.
  QSignalSpy notices(host.get(), &EngineHost::conversationChanged);
  const quint64 reloads = binder->reloadCount();
  binder->sendFiles(nullptr, kChat, paths);
  // One change notice and one rebuild of the rows for the whole batch.
  EXPECT_EQ(notices.size(), 1);
  EXPECT_EQ(binder->reloadCount(), reloads + 1);
  const std::vector<StoredMessage> all = rows();
  // The sizes must agree before the loop, which uses one index for both the rows and the cases.
  ASSERT_EQ(all.size(), std::size(cases));
  for (size_t i = 0; i < all.size(); ++i) {
    const v1::MediaContent media = mediaOf(all[i]);
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(media.name(), cases[i].name);
    // On failure the detected content type is printed, since the message type follows from it.
    EXPECT_EQ(all[i].type, cases[i].type) << media.mime();
    EXPECT_EQ(media.width(), cases[i].width);
    EXPECT_EQ(media.height(), cases[i].height);
    // The size in the message is compared with the file on disk, so the empty file is covered as
    // well.
    EXPECT_EQ(media.size(), quint64(QFileInfo(paths[int(i)]).size()));
  }
  EXPECT_EQ(mediaOf(all[0]).mime(), "image/gif");
  EXPECT_EQ(mediaOf(all[1]).mime(), "image/png");
  EXPECT_EQ(mediaOf(all[3]).mime(), "video/mp4");
  EXPECT_EQ(mediaOf(all[4]).mime(), "application/pdf");
  // A null panel shows no toast.
  EXPECT_TRUE(panel->toastText().isEmpty());
}

// The limit is counted in MiB. No hook, 0 and -7 give the default 2048, 5000 is cut to 4096, and
// 100 is taken as it is. The toast names whole multiples of 1024 in GB, so 2048 reads "2 GB" while
// 1536 stays "1536 MB".
TEST_F(MediaSendTest, LimitFromTheHookIsClampedAndNamedInTheToast) {
  struct Case {
    std::optional<qint64> hook;
    qint64 limit;
    const char* text;
  };
  const Case cases[] = {{std::nullopt, 2048, "Files over 2 GB can't be sent"},
                        {5000, 4096, "Files over 4 GB can't be sent"},
                        {0, 2048, "Files over 2 GB can't be sent"},
                        {-7, 2048, "Files over 2 GB can't be sent"},
                        {100, 100, "Files over 100 MB can't be sent"},
                        {1536, 1536, "Files over 1536 MB can't be sent"}};
  const QString sparse = scratch + QStringLiteral("/huge.bin");
  {
    QFile file(sparse);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4097 MiB is one more than the highest possible limit, so this one file is too big in every
    // case.
    ASSERT_TRUE(file.resize(qint64(4097) * 1048576));  // sparse: no disk space taken
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // An unset case gives an empty function, which is how the binder sees that there is no hook.
    // Otherwise the value is copied into the lambda.
    binder->fileLimitMb = c.hook ? std::function<qint64()>([v = *c.hook] { return v; }) : std::function<qint64()>();
    EXPECT_EQ(binder->fileLimitMiB(), c.limit);
    binder->sendFiles(panel.get(), kChat, {sparse});
    EXPECT_EQ(panel->toastText(), QString::fromUtf8(c.text));
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(MediaSendTest, FilesOverTheLimitAreSkippedWithOneToast) {
  binder->fileLimitMb = [] { return qint64(1); };
  // Exactly 1 MiB is still accepted, since only files over the limit are skipped; the others are
  // one byte larger.
  const QString exact = writeFile(scratch, QStringLiteral("exact.bin"), QByteArray(1048576, 'a'));
  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    paths << writeFile(scratch, QStringLiteral("big%1.bin").arg(i), QByteArray(1048576 + 1, 'b'));
  }
  // The accepted file sits between the refused ones, so a refusal must not end the batch.
  paths.insert(1, exact);
  binder->sendFiles(panel.get(), kChat, paths);
  const std::vector<StoredMessage> all = rows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(mediaOf(all[0]).name(), "exact.bin");
  EXPECT_EQ(panel->toastText(), QStringLiteral("Files over 1 MB can't be sent"));
  // The accepted file shows in the panel.
  EXPECT_EQ(keys().size(), 1);
  // The file is 256 chunks of 4096 bytes, hence the longer timeout.
  EXPECT_TRUE(waitStatus(all[0].clientMsgId, kMessageStored, 15000));
}

TEST_F(MediaSendTest, ChosenAndRecordedFilesOfAPanelAreSent) {
  const QString path = writeFile(scratch, QStringLiteral("notes.txt"), "some notes");
  // The panel's signals are emitted by hand, which tests that the binder is connected to them. The
  // rows are read without waiting, so the connection has to act at once.
  emit panel->filesChosen(kChat, {path});
  const QString voice = writeFile(filesDir, QStringLiteral("voice-4.m4a"), randomBytes(500, 6));
  emit panel->voiceRecorded(kChat, voice, QStringLiteral("audio/mp4"), 1500);
  const std::vector<StoredMessage> all = rows();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].type, v1::MSG_FILE);
  EXPECT_EQ(all[1].type, v1::MSG_VOICE);
  EXPECT_EQ(keys().size(), 2);
}

// The panel's confirmation runs the send-files dialog with the panel's title.
TEST_F(MediaSendTest, ConfirmationRunsTheSendFilesDialog) {
  ASSERT_TRUE(static_cast<bool>(panel->sendConfirmHook));
  const QString path = writeFile(scratch, QStringLiteral("a.txt"), "a");
  for (const bool accept : {true, false}) {
    QString seen;
    // The hook blocks in the dialog's own event loop. The timer is queued first and fires inside
    // that loop, where the dialog is the active modal widget. Capturing by reference works because
    // the hook returns only after the dialog has closed.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<SendFilesDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = dialog->objectName();
      accept ? dialog->accept() : dialog->reject();
    });
    // The hook's answer is the dialog's result: true when accepted, false when rejected.
    EXPECT_EQ(panel->sendConfirmHook({path}, QImage()), accept);
    EXPECT_EQ(seen, QStringLiteral("sendFilesDialog"));
  }
  // The panel closing while the dialog runs: no send, no crash.
  QTimer::singleShot(0, [&] { panel.reset(); });
  // The hook is copied out of the panel, because the timer destroys the panel while the hook is
  // still running and the member would go with it.
  const auto hook = panel->sendConfirmHook;
  EXPECT_FALSE(hook({path}, QImage()));
}

TEST_F(MediaSendTest, EditedImageGoesToThePickedConversationWithItsNote) {
  const QString edited = writeFile(scratch, QStringLiteral("edited.png"), pngBytes());
  const QString other = QStringLiteral("s_100_300");
  binder->forwardTargetsProvider = [other] { return QList<ForwardTarget>{{other, QStringLiteral("Carol")}}; };
  // The cancelled round comes first, while the target conversation is still empty, so any row
  // found then would come from the cancelled dialog.
  for (const bool choose : {false, true}) {
    // The timer is set before the call because sendEditedImage blocks while the dialog is open.
    QTimer::singleShot(0, [choose] {
      auto* dialog = qobject_cast<ForwardDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (!choose) {
        dialog->reject();
        return;
      }
      // The note is set before a row is chosen, since choosing completes the dialog. The
      // surrounding spaces check that the note is trimmed.
      dialog->setNote(QStringLiteral("  look at this "));
      dialog->chooseRow(0);
    });
    binder->sendEditedImage(edited);
    // Cancelled: nothing is sent.
    if (!choose) {
      EXPECT_TRUE(store().history(other.toStdString(), 0, 10).empty());
    }
  }
  const std::vector<StoredMessage> there = store().history(other.toStdString(), 0, 10);
  // The edited image and its note are two separate messages, the picture first and the text after
  // it.
  ASSERT_EQ(there.size(), 2u);
  EXPECT_EQ(there[0].type, v1::MSG_IMAGE);
  EXPECT_EQ(mediaOf(there[0]).name(), "edited.png");
  EXPECT_EQ(there[1].type, v1::MSG_TEXT);
  EXPECT_EQ(there[1].text, "look at this");
  // The conversation on screen gets nothing, because only the picked target is sent to.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(panel->toastText().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
