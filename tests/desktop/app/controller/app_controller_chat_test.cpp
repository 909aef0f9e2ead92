// The controller's chat side with the real main window: the chat binder fills the open chat panel,
// clearing history waits for the server, and due reminders reach the user without a tray icon.
#include <QDBusConnection>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/shell/desktop_notifications.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/groups/group_pins.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/app/shell/fake_notification_server.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;


class AppControllerChat : public ControllerTest {
 protected:
  // The service lists these conversations, Ann's session is stored and its tokens renew; false
  // when the session could not be stored.
  [[nodiscard]] bool signInReady(const QByteArray& conversations) {
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, conversations));
    const bool saved = saveSession(store, makeSession("10001", "Ann", "a", "r"));
    routeRefresh(tokensJson("a2", "r2"));
    return saved;
  }

  AppController& signedIn() {
    EXPECT_TRUE(signInReady(R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                            R"("has_more":false})"));
    return startOnline();
  }

  // Signed in and online with one channel, c_9 (channel 9), in the list.
  void signedInWithChannel() {
    ASSERT_TRUE(signInReady(R"({"conversations":[{"conv_id":"c_9","conv_type":3,"version":1}],"has_more":false})"));
    startOnline();
  }

  // Shows the chat and pushes one message into it; the panel showing it.
  ChatPanel* chatWithMessage(const QString& text) {
    mainWindow()->showConversation(kChat);
    ChatPanel* panel = mainWindow()->chatPanel();
    EXPECT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", text.toStdString())));
    EXPECT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() == 1; }, 8000));
    return panel;
  }

  // A reminder of the chat's third message, due in a moment.
  static MessageReminder dueReminder() {
    MessageReminder reminder;
    reminder.convId = kChat;
    reminder.seq = 3;
    reminder.text = QStringLiteral("call the bank");
    reminder.dueMs = QDateTime::currentMSecsSinceEpoch() + 100;
    return reminder;
  }
};

// Joining a channel's discussion group from a post in the channel, as from the channel's
// information panel: the list and titles are fetched again, then the group shows.
TEST_F(AppControllerChat, JoiningTheDiscussionFromTheChannelRefreshesTheListAndTitles) {
  ASSERT_NO_FATAL_FAILURE(signedInWithChannel());
  peer.route("GET", "/v1/channels/9",
             PeerResponse::envelope(0, R"({"id":9,"name":"News","discussion_group_id":77,)"
                                       R"("discussion_group_name":"Talk","my_role":0})"));
  peer.route("POST", "/v1/channels/9/discussion/join", PeerResponse::envelope(0, R"({"status":"joined","group_id":77})"));
  MainWindow* window = mainWindow();
  window->showConversation(QStringLiteral("c_9"));
  ChatPanel* panel = window->chatPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/channels/9").isEmpty(); }));

  // The server's list and groups hold the joined group from now on.
  peer.route("GET", "/v1/conversations",
             PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"c_9","conv_type":3,"version":1},)"
                                       R"({"conv_id":"g_77","conv_type":2,"version":2}],"has_more":false})"));
  peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, R"({"groups":[{"id":77,"name":"Talk"}]})"));
  const auto groupLists = peer.requestsTo("/v1/groups/mine").size();
  emit panel->messageList()->discussionRequested(1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->currentConversationId() == QStringLiteral("g_77"); }));
  EXPECT_TRUE(TestPeer::waitFor([&] { return window->listedConversationIds().contains(QStringLiteral("g_77")); }));
  // The titles' fetch goes out beside the list's and may reach the server after the list came back.
  EXPECT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/groups/mine").size() > groupLists; }));
  EXPECT_EQ(peer.requestsTo("/v1/channels/9/discussion/join").size(), 1);
}

// The comment counts and the discussion group of a channel answer after its posts showed: the
// links they bring under a post are clicked as a user clicks them, and each does its part.
TEST_F(AppControllerChat, PostLinksThatCameAfterThePostsShowedOpenCommentsAndTheDiscussion) {
  ASSERT_NO_FATAL_FAILURE(signedInWithChannel());
  PeerResponse info = PeerResponse::envelope(0, R"({"id":9,"name":"News","discussion_group_id":77,)"
                                                R"("discussion_group_name":"Talk","my_role":0})");
  info.delayMs = 1500;
  peer.route("GET", "/v1/channels/9", info);
  PeerResponse counts = PeerResponse::envelope(0, R"({"counts":[{"seq":1,"count":2}]})");
  counts.delayMs = 1500;
  peer.route("GET", "/v1/channels/9/comment-counts", counts);
  peer.route("GET", "/v1/channels/9/posts/1/comments", PeerResponse::envelope(0, R"({"comments":[],"has_more":false})"));
  peer.route("POST", "/v1/channels/9/discussion/join", PeerResponse::envelope(0, R"({"status":"pending"})"));
  MainWindow* window = mainWindow();
  window->show();
  window->showConversation(QStringLiteral("c_9"));
  ChatPanel* panel = window->chatPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming("c_9", "20002", "first post")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() == 1; }, 8000));
  QWidget* row = panel->messageList()->rowBySeq(1);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return row->isVisible(); }));
  EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("msgComments")), nullptr);

  const auto shownLabel = [&](const char* name) -> QLabel* {
    QLabel* label = nullptr;
    TestPeer::waitFor([&] {
      label = row->findChild<QLabel*>(QLatin1String(name));
      return label && label->isVisible();
    }, 8000);
    return label;
  };
  QLabel* comments = shownLabel("msgComments");
  ASSERT_NE(comments, nullptr);
  QTest::mouseClick(comments, Qt::LeftButton, Qt::NoModifier, comments->rect().center());
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/channels/9/posts/1/comments").isEmpty(); }));
  if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();

  QLabel* discuss = shownLabel("msgDiscuss");
  ASSERT_NE(discuss, nullptr);
  QTest::mouseClick(discuss, Qt::LeftButton, Qt::NoModifier, discuss->rect().center());
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/channels/9/discussion/join").isEmpty(); }));
  EXPECT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == i18n.tr(QStringLiteral("channel.discussion_pending")); }));
}

// The server's list still has the chat below another one: once the server took the message sent
// here, the chat keeps the first place the send gave it, through the list reload that follows.
TEST_F(AppControllerChat, ASentMessageKeepsItsChatOnTopAfterTheServerTookIt) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString list = QStringLiteral(
      R"({"conversations":[)"
      R"({"conv_id":"s_10001_20002","conv_type":1,"version":1,"last_message":{"sender_id":"20002","send_time_ms":%1,"text":{"text":"old"}}},)"
      R"({"conv_id":"s_10001_30003","conv_type":1,"version":2,"last_message":{"sender_id":"30003","send_time_ms":%2,"text":{"text":"newer"}}}],)"
      R"("has_more":false})").arg(now - 60'000).arg(now - 10'000);
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, list.toUtf8()));
  EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  ConversationSync* sync = ofAccount(&Account::conversationSync);
  ASSERT_TRUE(TestPeer::waitFor([&] { return sync->items().size() == 2; }, 8000));
  ASSERT_EQ(sync->items()[0].id, QStringLiteral("s_10001_30003"));

  mainWindow()->showConversation(kChat);
  const qsizetype lists = peer.requestsTo("/v1/conversations").size();
  emit mainWindow()->chatPanel()->input()->sendRequested(kChat, QStringLiteral("mine"), QString(), {});
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.acksSent() == 1; }, 8000));
  // The change the answer made reloads the list, which still knows nothing of the message: wait
  // until that reload has been applied.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/conversations").size() > lists; }, 8000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !sync->isSyncing(); }, 8000));
  const QList<ConversationItem> rows = sync->items();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].id, kChat);
  EXPECT_EQ(rows[0].preview, QStringLiteral("mine"));
  EXPECT_EQ(rows[0].send_state, 1);
}

TEST_F(AppControllerChat, PushedMessageShowsInTheOpenChatThroughTheBinder) {
  signedIn();
  ASSERT_NE(chatBinder(), nullptr);
  ASSERT_NE(chats()->groupPins(), nullptr);
  ChatPanel* panel = chatWithMessage(QStringLiteral("ping"));
  EXPECT_TRUE(chatBinder()->boundPanels().contains(panel));
  EXPECT_TRUE(panel->property("groupInfoWired").toBool());

  // Showing the chat again wires the panel once: one pat request per click.
  mainWindow()->showConversation(kChat);
  peer.route("POST", "/v1/conversations/s_10001_20002/pat", PeerResponse::envelope(0));
  emit panel->patRequested(kChat, QStringLiteral("20002"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/conversations/s_10001_20002/pat").size() == 1; }));
  QTest::qWait(100);
  EXPECT_EQ(peer.requestsTo("/v1/conversations/s_10001_20002/pat").size(), 1);

  // Leaving the account deletes the binder with the window.
  QPointer<GroupPins> pins(chats()->groupPins());
  ASSERT_FALSE(pins.isNull());
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(chatBinder(), nullptr);
  // The group pins go with the account's chats.
  EXPECT_TRUE(pins.isNull());
  EXPECT_EQ(chats(), nullptr);
}

TEST_F(AppControllerChat, ClearingHistorySaysClearedOnlyAfterTheServerConfirmed) {
  signedIn();
  ChatPanel* panel = chatWithMessage(QStringLiteral("to be cleared"));
  const QString cleared = i18n.tr(QStringLiteral("chatinfo.cleared"));

  // A refusal shows the code's own text.
  chats()->clearChatHistory(panel, kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_MSG_OP) == 1; }));
  QTest::qWait(50);
  EXPECT_NE(panel->toastText(), cleared);
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_MSG_OP).back(), 3005, std::string()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == i18n.errorText(3005); }));

  // Confirmed: now it says so.
  chats()->clearChatHistory(panel, kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_MSG_OP) == 2; }));
  QTest::qWait(50);
  EXPECT_NE(panel->toastText(), cleared);
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_MSG_OP).back(), 0, std::string()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == cleared; }));
}

TEST_F(AppControllerChat, DueReminderWithoutTrayGoesToDesktopNotificationsAndItsClickOpensTheChat) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  FakeNotificationServer server;
  ASSERT_TRUE(server.start());
  signedIn();
  ASSERT_NE(chats()->messageReminders(), nullptr);
  ASSERT_EQ(mainWindow()->currentConversationId(), QString());

  const MessageReminder reminder = dueReminder();
  ASSERT_TRUE(chats()->messageReminders()->add(reminder));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !server.calls.isEmpty(); }, 8000));
  EXPECT_TRUE(server.calls.first().summary.startsWith(i18n.tr(QStringLiteral("remind.notify_title"))));
  EXPECT_EQ(server.calls.first().body, reminder.text);

  ASSERT_NE(chats()->reminderNotifications(), nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return chats()->reminderNotifications()->currentId() != 0; }));
  ASSERT_TRUE(server.click(chats()->reminderNotifications()->currentId()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->currentConversationId() == kChat; }));
}

TEST_F(AppControllerChat, TrayBalloonOfADueReminderOpensItsChatOnce) {
  signedIn();
  ASSERT_NE(trayIcon(), nullptr);
  setTrayIconVisible([] { return true; });
  const MessageReminder reminder = dueReminder();
  ASSERT_TRUE(chats()->messageReminders()->add(reminder));
  ASSERT_TRUE(TestPeer::waitFor([&] { return trayIcon()->lastConvId() == kChat; }, 8000));
  // Another conversation's balloon is no reminder's.
  EXPECT_FALSE(chats()->openRemindedConversation(QStringLiteral("s_10001_30003")));

  emit trayIcon()->conversationRequested(kChat);
  EXPECT_EQ(mainWindow()->currentConversationId(), kChat);
  // The click used the reminder up: a later one is a plain click.
  EXPECT_FALSE(chats()->openRemindedConversation(kChat));
}

}  // namespace
}  // namespace pellumo::desktop::test
