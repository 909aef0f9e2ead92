// The controller's chat file actions against the test peer: the files list from the real store,
// opening files (viewer, desktop, download first), download failures and retries, the files page,
// the video window and the poster frames.
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>

#include "core/engine/message_rows.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/favorites/files_page.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moments_page.h"
#include "desktop/viewers/video/video_thumbnailer.h"
#include "desktop/viewers/video/video_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/host/fake_file_service.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// The group and the locked chat of the routed list, next to the plain chat kChat. The ids must
// match those in SetUp, since only conversations in that list are collected from.
const QString kFilesGroup = QStringLiteral("g_30003");
const QString kFilesLocked = QStringLiteral("s_10001_40004");

// Takes every file the binder's opener would hand to the desktop; nothing is launched.
struct Launches {
  QStringList paths;
  // The answer the confirm hook gives; false unless a test sets it.
  bool showFolder = false;
  // Names of the files the opener asked about instead of launching them.
  QStringList asked;
};

// Stands in for the document viewer: takes the files it is told to.
class FakeDocOpener : public DocumentOpenerService {
 public:
  bool open(const DocRequest& request) override {
    requests.append(request);
    return accepts;
  }
  // Set to false to decline the file, so that the caller goes on to its other ways of opening it.
  // The request is recorded either way.
  bool accepts = true;
  QList<DocRequest> requests;
};

// Ann's account with three conversations, a fake file service behind the downloads, and hooks that
// record what would be launched or asked. Tests fill the message store directly instead of
// receiving messages.
class AppControllerFiles : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // A failed ASSERT in the base set-up only leaves that function, so this has to stop here by
    // itself.
    if (HasFatalFailure()) return;
    fileService = std::make_unique<FakeFileService>(peer);
    // Two single chats and a group; the last one is marked with chat_lock, which must keep its
    // files out of the list.
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[)"
                                         R"({"conv_id":"s_10001_20002","conv_type":1,"version":1},)"
                                         R"({"conv_id":"g_30003","conv_type":2,"version":1},)"
                                         R"({"conv_id":"s_10001_40004","conv_type":1,"version":1,"chat_lock":true}],)"
                                         R"("has_more":false})"));
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }

  // Starts the account and then puts the hooks in place. The order matters: the opener belongs to
  // the account's chat binder, which has to exist first. Call it before anything that opens a
  // file, or the opener runs without the hooks.
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    AppController& app = startOnline();
    // Waits for all three conversations, since files are collected chat by chat from this list.
    // The sync object is checked first because it may not exist yet.
    EXPECT_TRUE(TestPeer::waitFor([&] { return ofAccount(&Account::conversationSync) && ofAccount(&Account::conversationSync)->conversationIds().size() == 3; }, 8000));
    FileOpener* opener = chatBinder()->fileOpener();
    // Returning true reports the launch as done, so the opener sees a success while only the path
    // is noted.
    opener->setLaunchHook([this](const QUrl& url) {
      launches.paths.append(url.toLocalFile());
      return true;
    });
    // Notes the question and answers from showFolder, so no dialog blocks the test.
    opener->setConfirmHook([this](QWidget*, const QString& name) {
      launches.asked.append(name);
      return launches.showFolder;
    });
    return app;
  }

  // Gives a reference to the engine's store, so the engine host must be running, as it is after
  // signedIn.
  MessageStore& storeOf() { return *engineHost()->store(); }

  // A stored message of the conversation; file messages carry `fileId` and `name`.
  void addMessage(const QString& convId, quint64 seq, int type, const QString& sender,
                  const QString& fileId = {}, const QString& name = {}, bool sent = true) {
    v1::Message message;
    message.set_conv_id(convId.toStdString());
    message.set_conv_type(convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE);
    // An unsent message has no sequence number yet and is stored with 0. The client id below is
    // made from the seq argument all the same, so unsent rows stay distinct.
    message.set_seq(sent ? seq : 0);
    message.set_sender_id(sender.toStdString());
    message.set_client_msg_id("c" + std::to_string(seq) + convId.toStdString());
    // One second per sequence number, so order by time and order by number agree: 302 gives
    // 1700000302000.
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    message.set_type(v1::MsgType(type));
    if (type == v1::MSG_FILE) {
      message.mutable_media()->set_file_id(fileId.toStdString());
      message.mutable_media()->set_name(name.toStdString());
      message.mutable_media()->set_size(1234);
    } else {
      message.mutable_text()->set_text("hello");
    }
    StoredMessage row = toStoredMessage(message, message.SerializeAsString());
    if (sent) {
      // ASSERT leaves only this helper. The test itself runs on, but is marked as failed with the
      // store's error.
      ASSERT_TRUE(storeOf().upsert(row)) << storeOf().lastError();
    } else {
      // Unsent rows go in through insertPending with the pending status, and sent ones through
      // upsert.
      row.status = kMessagePending;
      ASSERT_TRUE(storeOf().insertPending(row)) << storeOf().lastError();
    }
  }

  // A file of this device, recorded as the local copy of the id.
  QString localCopy(const QString& fileId, const QString& name, const QByteArray& content) {
    const QString path = engineHost()->filesDir() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the path is recorded, so the content is on disk by the time the store names
    // it.
    file.close();
    EXPECT_TRUE(storeOf().setLocalFile(fileId.toStdString(), path.toStdString()));
    return path;
  }

  // Fills in only what opening needs. The conversation id stays empty, which is what the viewer's
  // request is later checked for.
  static ChatFileEntry entry(const QString& fileId, const QString& name, const QString& localPath = {}) {
    ChatFileEntry file;
    file.fileId = fileId;
    file.fileName = name;
    file.localPath = localPath;
    return file;
  }

  QString toastOf() { return mainWindow()->chatPanel()->toastText(); }

  // Made in SetUp with the peer of the base class. As a member of the derived class it is
  // destroyed before that peer.
  std::unique_ptr<FakeFileService> fileService;
  // The hooks write here through the fixture, so a test reads the results after the wait without
  // passing anything along.
  Launches launches;
};

TEST_F(AppControllerFiles, CollectsFileRowsOfUnlockedChatsAmongTheNewest300) {
  signedIn();
  // Numbered 1 with more than 300 later messages in the same chat, so it falls outside the newest
  // 300.
  addMessage(kChat, 1, v1::MSG_FILE, QStringLiteral("20002"), QStringLiteral("f-old"), QStringLiteral("old.zip"));
  // Numbers 2 to 301 are 300 text messages. They use up the limit without adding files, which
  // shows that it counts messages and not files.
  for (quint64 seq = 2; seq <= 301; ++seq) addMessage(kChat, seq, v1::MSG_TEXT, QStringLiteral("20002"));
  addMessage(kChat, 302, v1::MSG_FILE, QStringLiteral("10001"), QStringLiteral("f-mine"), QStringLiteral("mine.pdf"));
  addMessage(kChat, 303, v1::MSG_FILE, QStringLiteral("20002"), QStringLiteral("f-gone"), QStringLiteral("gone.zip"));
  // The recalled file is among the newest, so only the recall can keep it out.
  ASSERT_TRUE(storeOf().recall(kChat.toStdString(), 303, "20002"));
  addMessage(kChat, 304, v1::MSG_FILE, QStringLiteral("10001"), QStringLiteral("f-unsent"), QStringLiteral("u.zip"),
             false);
  addMessage(kFilesGroup, 5, v1::MSG_FILE, QStringLiteral("77777"), QStringLiteral("f-group"), QStringLiteral("g.zip"));
  // Without a file id there is nothing to download, so this row must be skipped.
  addMessage(kFilesGroup, 6, v1::MSG_FILE, QStringLiteral("77777"), QString(), QStringLiteral("no-id.zip"));
  addMessage(kFilesLocked, 7, v1::MSG_FILE, QStringLiteral("40004"), QStringLiteral("f-locked"), QStringLiteral("l.zip"));
  const QString local = localCopy(QStringLiteral("f-group"), QStringLiteral("g.zip"), "zip");
  // A recorded copy that is gone counts as absent.
  ASSERT_TRUE(storeOf().setLocalFile("f-mine", (engineHost()->filesDir() + QStringLiteral("/gone.pdf")).toStdString()));

  const QList<ChatFileEntry> listed = files()->collectChatFiles();
  // Seven file messages were stored and five drop out: f-old is too far back, f-gone was recalled,
  // f-unsent was not sent, one has no id and f-locked is in the locked chat. That leaves f-mine
  // and f-group.
  ASSERT_EQ(listed.size(), 2);
  // Chats in the list's order.
  const QStringList order = ofAccount(&Account::conversationSync)->conversationIds();
  EXPECT_LT(order.indexOf(listed[0].convId), order.indexOf(listed[1].convId));
  // The test does not fix which chat comes first, so it finds out here and names the two entries
  // accordingly.
  const bool chatFirst = listed[0].convId == kChat;
  const ChatFileEntry& mine = listed[chatFirst ? 0 : 1];
  const ChatFileEntry& group = listed[chatFirst ? 1 : 0];
  EXPECT_EQ(mine.convId, kChat);
  EXPECT_EQ(mine.fileId, QStringLiteral("f-mine"));
  EXPECT_EQ(mine.fileName, QStringLiteral("mine.pdf"));
  EXPECT_EQ(mine.seq, 302u);
  EXPECT_EQ(mine.fileSize, 1234);
  EXPECT_TRUE(mine.isMine);
  // The store has a path for f-mine, but no file exists there, so the entry must come without one.
  EXPECT_TRUE(mine.localPath.isEmpty());
  EXPECT_EQ(group.convId, kFilesGroup);
  EXPECT_EQ(group.fileId, QStringLiteral("f-group"));
  EXPECT_FALSE(group.isMine);
  EXPECT_EQ(group.senderId, QStringLiteral("77777"));
  // No name is known for this sender, so the general title for a user is shown.
  EXPECT_EQ(group.senderName, i18n.tr(QStringLiteral("conv.title.user")));
  EXPECT_EQ(group.localPath, local);
}

TEST_F(AppControllerFiles, OpensThroughTheViewerTheDesktopOrADownload) {
  signedIn();
  auto* viewer = new FakeDocOpener;
  // The binder becomes the viewer's parent, so Qt deletes it along with the binder and the test
  // must not.
  viewer->setParent(chatBinder());
  chatBinder()->setDocOpener(viewer);
  // The viewer takes it: nothing else happens.
  files()->openFile(entry(QStringLiteral("f-pdf"), QStringLiteral("a.pdf")));
  ASSERT_EQ(viewer->requests.size(), 1);
  EXPECT_EQ(viewer->requests[0].fileId, QStringLiteral("f-pdf"));
  EXPECT_TRUE(viewer->requests[0].convId.isEmpty());
  EXPECT_TRUE(viewer->requests[0].key.isEmpty());
  // A file the viewer took must not be left waiting for a download.
  EXPECT_TRUE(files()->filesToOpen().isEmpty());

  // Declined and on disk: straight to the desktop.
  viewer->accepts = false;
  // The content starts with the ZIP signature to agree with the name, as the opener looks at more
  // than the name before launching.
  const QString zip = localCopy(QStringLiteral("f-zip"), QStringLiteral("b.zip"), "PK\x03\x04");
  files()->openFile(entry(QStringLiteral("f-zip"), QStringLiteral("b.zip"), zip));
  EXPECT_EQ(launches.paths, QStringList{zip});

  // Not on disk: downloaded first, opened once however often it was asked for.
  fileService->addFile(QStringLiteral("f-far"), "PK\x03\x04 far away");
  files()->openFile(entry(QStringLiteral("f-far"), QStringLiteral("far.zip")));
  // The second request comes while the first is under way. It must join that one and not lead to a
  // second launch.
  files()->openFile(entry(QStringLiteral("f-far"), QStringLiteral("far.zip")));
  EXPECT_EQ(toastOf(), QStringLiteral("Downloading…"));
  EXPECT_TRUE(files()->filesToOpen().contains(QStringLiteral("f-far")));
  // The first path is b.zip from the step before, so far.zip makes two.
  ASSERT_TRUE(TestPeer::waitFor([&] { return launches.paths.size() == 2; }, 8000));
  // A second launch would come a moment later, so some time is given for it before the count is
  // checked again.
  QTest::qWait(100);
  EXPECT_EQ(launches.paths.size(), 2);
  EXPECT_TRUE(launches.paths[1].endsWith(QStringLiteral("far.zip")));
  EXPECT_TRUE(files()->filesToOpen().isEmpty());
  // The binder recorded the copy before the open.
  EXPECT_EQ(QString::fromStdString(storeOf().localFile("f-far")), launches.paths[1]);
}

TEST_F(AppControllerFiles, FailedDownloadSaysSoAndIsRetriedOnTheNextOpen) {
  signedIn();
  // The file service does not have f-late yet, so this download fails.
  files()->downloadAndOpenFile(QStringLiteral("f-late"), QStringLiteral("late.zip"), QString());
  ASSERT_TRUE(TestPeer::waitFor([&] { return toastOf() == i18n.tr(QStringLiteral("file.download_failed")); }, 8000));
  // A failed file must leave the waiting list, or a later download of the same id could open it
  // unasked.
  EXPECT_TRUE(files()->filesToOpen().isEmpty());
  EXPECT_TRUE(launches.paths.isEmpty());
  // A failure of a file nobody asked to open says nothing.
  mainWindow()->chatPanel()->showToast(QStringLiteral("-"));
  (void)downloader()->download(QStringLiteral("f-other"), QStringLiteral("other.zip"));
  // Long enough for the failure to come in; the marker toast must then be unchanged.
  QTest::qWait(300);
  EXPECT_EQ(toastOf(), QStringLiteral("-"));

  // Now the file exists, and asking again has to start a new download instead of repeating the
  // earlier failure.
  fileService->addFile(QStringLiteral("f-late"), "PK\x03\x04 now here");
  files()->downloadAndOpenFile(QStringLiteral("f-late"), QStringLiteral("late.zip"), QString());
  ASSERT_TRUE(TestPeer::waitFor([&] { return launches.paths.size() == 1; }, 8000));
  EXPECT_TRUE(launches.paths[0].endsWith(QStringLiteral("late.zip")));
}

TEST_F(AppControllerFiles, FileWithA150CharacterChineseNameDownloadsAndOpens) {
  signedIn();
  // Each of these characters takes 3 bytes in UTF-8, so the name is 150 * 3 + 4 = 454 bytes long,
  // well over what a file system takes, and has to be shortened.
  const QString name = QString(150, QChar(0x6587)) + QStringLiteral(".txt");
  fileService->addFile(QStringLiteral("f-long"), "plain words");
  files()->downloadAndOpenFile(QStringLiteral("f-long"), name, QString());
  // Ends on either outcome. If the opener asks instead of launching, the next check fails at once
  // and not after the full wait.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !launches.paths.isEmpty() || !launches.asked.isEmpty(); }, 8000))
      << toastOf().toStdString();
  ASSERT_EQ(launches.paths.size(), 1);
  const QString path = launches.paths[0];
  // Within the file system's 255 bytes even while it was still a ".part" file; the type kept.
  EXPECT_LE(QFileInfo(path).fileName().toUtf8().size() + 5, 255);
  // Ten whole characters right before the extension show that the cut neither split a character
  // there nor touched the type.
  EXPECT_TRUE(path.endsWith(QString(10, QChar(0x6587)) + QStringLiteral(".txt")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "plain words");
  EXPECT_EQ(QString::fromStdString(storeOf().localFile("f-long")), path);
}

TEST_F(AppControllerFiles, DownloadedProgramIsNotRun) {
  signedIn();
  // The name says text but the content starts as a script. The decision must therefore rest on the
  // content, since the name alone would let it be launched.
  fileService->addFile(QStringLiteral("f-run"), "#!/bin/sh\nrm -rf ~\n");
  files()->downloadAndOpenFile(QStringLiteral("f-run"), QStringLiteral("notes.txt"), QString());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !launches.asked.isEmpty(); }, 8000));
  // The hook answered no, so nothing may reach the desktop, and the file must not stay on the
  // waiting list either.
  EXPECT_TRUE(launches.paths.isEmpty());
  EXPECT_TRUE(files()->filesToOpen().isEmpty());
}

TEST_F(AppControllerFiles, FilesPageListsAndOpensAndRefreshesWhileShown) {
  signedIn();
  // Stored before the tab is opened, so the page's first read finds it.
  addMessage(kChat, 1, v1::MSG_FILE, QStringLiteral("20002"), QStringLiteral("f-a"), QStringLiteral("report.zip"));
  MainWindow* window = mainWindow();
  FilesPage* page = files()->filesPage();
  ASSERT_NE(page, nullptr);
  window->showFilesTab();
  ASSERT_TRUE(page->isVisible());
  // Read off the GUI thread: the rows come a moment later.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->isReading(); }, 8000));
  ASSERT_EQ(page->rowTexts().size(), 1);
  EXPECT_TRUE(page->rowTexts()[0].contains(QStringLiteral("report.zip")));
  // There is no local copy yet, so the row must not carry the downloaded mark; it appears after
  // the download below.
  EXPECT_FALSE(page->rowTexts()[0].contains(i18n.tr(QStringLiteral("files.downloaded"))));

  fileService->addFile(QStringLiteral("f-a"), "PK\x03\x04 report");
  // Opening the row goes the same way as a file that is not on disk: download first, then launch.
  page->openRow(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return launches.paths.size() == 1; }, 8000));
  // The page shows the new copy without being asked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->rowTexts().value(0).contains(i18n.tr(QStringLiteral("files.downloaded"))); }, 3000));
}

// The page's read runs on the worker: the same files, in the same order, with the same titles and
// names as the read on the GUI thread; a page closed while it reads takes nothing.
TEST_F(AppControllerFiles, FilesAreReadOffTheGuiThreadAsTheyAreOnIt) {
  signedIn();
  // Spreads 40 messages over two chats and two senders. Every fourth is a text and every third
  // goes to the group, so files of both senders are found in both chats.
  for (quint64 seq = 1; seq <= 40; ++seq) {
    const QString conv = seq % 3 == 0 ? kFilesGroup : kChat;
    const QString sender = seq % 2 ? QStringLiteral("10001") : QStringLiteral("20002");
    addMessage(conv, seq, seq % 4 == 0 ? v1::MSG_TEXT : v1::MSG_FILE, sender, QStringLiteral("f%1").arg(seq),
               QStringLiteral("file %1.zip").arg(seq));
  }
  addMessage(kFilesLocked, 7, v1::MSG_FILE, QStringLiteral("40004"), QStringLiteral("f-locked"), QStringLiteral("l.zip"));
  const QString local = localCopy(QStringLiteral("f5"), QStringLiteral("file 5.zip"), "zip");
  const QList<ChatFileEntry> onGui = files()->collectChatFiles();
  // Of the 40, the 10 with numbers divisible by 4 are texts, which leaves 30. The file in the
  // locked chat is not counted.
  ASSERT_EQ(onGui.size(), 30);

  const auto lane = MessageSearchWorker::newLane();
  std::optional<QList<ChatFileEntry>> read;
  files()->collectChatFilesLater(lane, [&](const QList<ChatFileEntry>& files) { read = files; });
  // The callback must not run inside the call itself; the result comes later through the event
  // loop.
  EXPECT_FALSE(read.has_value());
  ASSERT_TRUE(TestPeer::waitFor([&] { return read.has_value(); }, 8000));
  ASSERT_EQ(read->size(), onGui.size());
  for (int i = 0; i < onGui.size(); ++i) {
    const ChatFileEntry& a = onGui[i];
    const ChatFileEntry& b = read->at(i);
    // Compares eleven fields at once without copying them. The index printed on failure tells
    // which entry differs.
    EXPECT_EQ(std::tie(a.convId, a.convTitle, a.seq, a.fileId, a.fileName, a.fileSize, a.sendTimeMs, a.localPath,
                       a.isMine, a.senderId, a.senderName),
              std::tie(b.convId, b.convTitle, b.seq, b.fileId, b.fileName, b.fileSize, b.sendTimeMs, b.localPath,
                       b.isMine, b.senderId, b.senderName))
        << i;
  }
  // Makes sure that the comparison covered an entry with a local path, and not only empty ones on
  // both sides.
  EXPECT_TRUE(std::any_of(read->begin(), read->end(), [&](const ChatFileEntry& e) { return e.localPath == local; }));

  // The page shows what a page fed on the GUI thread shows.
  FilesPage* page = files()->filesPage();
  mainWindow()->showFilesTab();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->isReading(); }, 8000));
  // This page gets its list from a plain function, so its rows are ready as soon as reload returns
  // and no wait is needed.
  FilesPage reference([&] { return onGui; }, i18n, nullptr);
  reference.reload();
  EXPECT_EQ(page->rowTexts(), reference.rowTexts());
  EXPECT_EQ(page->chatFilterTexts(), reference.chatFilterTexts());
  EXPECT_EQ(page->senderFilterTexts(), reference.senderFilterTexts());

  // Closed while it reads: nothing arrives, nothing breaks.
  QPointer<FilesPage> closing(page);
  page->reload();
  // The read has to be under way when the page is deleted, otherwise the rest would prove nothing.
  ASSERT_TRUE(page->isReading());
  delete page;
  // The condition is never true, so this waits the full 300 ms and gives the worker's result time
  // to arrive for a page that is gone.
  TestPeer::waitFor([] { return false; }, 300);
  EXPECT_TRUE(closing.isNull());
  // The wiring must forget the deleted page and return null, not a dangling pointer.
  EXPECT_EQ(files()->filesPage(), nullptr);
}

TEST_F(AppControllerFiles, VideoWindowAndPosterFramesLiveWithTheAccount) {
  signedIn();
  ChatBinder* binder = chatBinder();
  ASSERT_NE(files()->videoThumbnailer(), nullptr);
  EXPECT_EQ(binder->thumbnailer(), files()->videoThumbnailer());
  ASSERT_TRUE(binder->videoWindowFactory);
  // The factory hands over a plain pointer without a parent, so the test takes ownership of the
  // window.
  std::unique_ptr<VideoPlayerWindow> window(binder->videoWindowFactory(i18n, nullptr));
  EXPECT_NE(dynamic_cast<VideoWindow*>(window.get()), nullptr);
  // Closed here so that the window does not outlive the account, which is logged out below.
  window.reset();
  // The moments page needs poster frames as well and has a thumbnailer among its own children.
  EXPECT_NE(mainWindow()->momentsPage()->findChild<VideoThumbnailer*>(), nullptr);

  files()->downloadAndOpenFile(QStringLiteral("f-wait"), QStringLiteral("wait.zip"), QString());
  // Checked straight after the call, before the answer for this unknown file can come in and clear
  // the list.
  EXPECT_FALSE(files()->filesToOpen().isEmpty());
  // Turns null when the object is deleted, so it can be checked after the logout, when files() no
  // longer leads there.
  QPointer<VideoThumbnailer> thumbnailer(files()->videoThumbnailer());
  logout(QString());
  ASSERT_TRUE(waitLogin());
  // The thumbnailer and the files waiting to be opened go with the account's files wiring.
  EXPECT_TRUE(thumbnailer.isNull());
  EXPECT_EQ(files(), nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::test
