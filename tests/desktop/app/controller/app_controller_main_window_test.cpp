// The controller with the real main window: the conversation list from the peer, the conversation
// actions and their answers, and the message search over the local store.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/conversation_actions.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

QByteArray conversationList() {
  return R"({"conversations":[)"
         R"({"conv_id":"s_10001_20002","conv_type":1,"version":3,"unread":2,"max_seq":9,)"
         R"("last_message":{"sender_id":"20002","send_time_ms":2000,"text":{"text":"hello"}}},)"
         R"({"conv_id":"g_5","conv_type":2,"version":4,"marked_unread":true,"max_seq":4,"read_seq":4,)"
         R"("last_message":{"sender_id":"20002","send_time_ms":1000,"text":{"text":"team"}}})"
         R"(],"has_more":false})";
}

class AppControllerMainWindow : public ControllerTest {
 protected:
  AppController& signedIn() {
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, conversationList()));
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = makeController();
    app.start();
    EXPECT_TRUE(waitMain());
    EXPECT_TRUE(TestPeer::waitFor([&] { return mainWindow() && mainWindow()->conversationRows().size() == 2; },
                                  8000));
    return app;
  }

  QList<PeerRequest> patches(const QByteArray& path) const {
    QList<PeerRequest> out;
    for (const PeerRequest& request : peer.requests()) {
      if (request.method == "PATCH" && request.path == path) out.append(request);
    }
    return out;
  }

  // Answers the next question box with the given button.
  static void answerNextQuestion(QMessageBox::StandardButton button) {
    QTimer::singleShot(50, [button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      box->button(button)->click();
    });
  }
};

TEST_F(AppControllerMainWindow, ConversationsFromThePeerFillTheWindowAndItsBadge) {
  AppController& app = signedIn();
  MainWindow* window = mainWindow();
  EXPECT_EQ(window->titleOf(QStringLiteral("g_5")), window->conversationRows().at(1).title);
  auto* badge = window->navButton(MainWindow::NavChats)->findChild<QLabel*>(QStringLiteral("navBadge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), QStringLiteral("2"));
  EXPECT_EQ(app.currentConversationId(), QString());

  // Showing a conversation that carries the manual unread mark removes the mark once.
  peer.route("PATCH", "/v1/conversations/g_5", PeerResponse::envelope(0));
  window->showConversation(QStringLiteral("g_5"));
  EXPECT_EQ(app.currentConversationId(), QStringLiteral("g_5"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return patches("/v1/conversations/g_5").size() == 1; }));
  const QJsonObject body = QJsonDocument::fromJson(patches("/v1/conversations/g_5").first().body).object();
  EXPECT_EQ(body.value(QStringLiteral("marked_unread")), QJsonValue(false));
}

TEST_F(AppControllerMainWindow, MenuRequestsBecomeFlagChangesAndTheirOwnActions) {
  signedIn();
  MainWindow* window = mainWindow();
  int lockToggles = 0;

  // A lock request goes to the chat lock, not into a plain flag change.
  ASSERT_TRUE(locks() && static_cast<bool>(locks()->toggleChatLock));
  locks()->toggleChatLock = [&lockToggles](const QString&, bool on) { lockToggles += on ? 1 : 0; };
  emit window->conversationPatchRequested(QStringLiteral("g_5"), QStringLiteral("chat_lock"), true);
  EXPECT_EQ(lockToggles, 1);

  // Marking read a conversation already read up to its newest message removes its manual mark.
  ASSERT_TRUE(engineHost()->store()->saveRead("g_5", "10001", 4));
  peer.route("PATCH", "/v1/conversations/g_5", PeerResponse::envelope(0));
  emit window->conversationPatchRequested(QStringLiteral("g_5"), QStringLiteral("mark_read"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return patches("/v1/conversations/g_5").size() == 1; }));

  // A flag change of the shown conversation: hiding it leaves it.
  peer.route("PATCH", "/v1/conversations/s_10001_20002", PeerResponse::envelope(0));
  window->showConversation(QStringLiteral("s_10001_20002"));
  emit window->conversationPatchRequested(QStringLiteral("s_10001_20002"), QStringLiteral("hidden"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->currentConversationId().isEmpty(); }));
  const QJsonObject body =
      QJsonDocument::fromJson(patches("/v1/conversations/s_10001_20002").last().body).object();
  EXPECT_EQ(body.value(QStringLiteral("hidden")), QJsonValue(true));

  // A refused change toasts on the main panel.
  peer.route("PATCH", "/v1/conversations/s_10001_20002", PeerResponse::envelope(5001));
  emit window->conversationPatchRequested(QStringLiteral("s_10001_20002"), QStringLiteral("muted"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !window->chatPanel()->toastText().isEmpty(); }));
  EXPECT_EQ(window->chatPanel()->toastText(), i18n.errorText(5001));
  for (const PeerRequest& request : peer.requests()) {
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
    EXPECT_FALSE(sent.contains(QStringLiteral("chat_lock")) || sent.contains(QStringLiteral("mark_read")) ||
                 sent.contains(QStringLiteral("delete")));
  }
}

TEST_F(AppControllerMainWindow, DeletingAsksFirstThenClearsAndLeavesTheConversation) {
  signedIn();
  MainWindow* window = mainWindow();
  window->showConversation(QStringLiteral("s_10001_20002"));

  answerNextQuestion(QMessageBox::Cancel);
  chats()->actions()->deleteConversation(QStringLiteral("s_10001_20002"));
  EXPECT_TRUE(peer.requestsTo("/v1/conversations/s_10001_20002").isEmpty());

  peer.route("DELETE", "/v1/conversations/s_10001_20002",
             PeerResponse::envelope(0, R"({"clear_seq":9,"self_op_ver":2})"));
  answerNextQuestion(QMessageBox::Ok);
  emit window->conversationPatchRequested(QStringLiteral("s_10001_20002"), QStringLiteral("delete"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->currentConversationId().isEmpty(); }));
  const QList<PeerRequest> sent = peer.requestsTo("/v1/conversations/s_10001_20002");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.first().method, "DELETE");
  EXPECT_TRUE(sent.first().query.startsWith("client_op_id="));
  EXPECT_EQ(window->placeholderText(), i18n.tr(QStringLiteral("chat.select_hint")));
}

TEST_F(AppControllerMainWindow, MessageSearchFindsStoredMessagesOutsideLockedChats) {
  signedIn();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming("p_20002", "20002", "needle in the hay")));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return engineHost()->store()->latestMessage("p_20002").has_value(); }, 8000));
  SidePaneSearch* search = mainWindow()->sidePaneSearch();
  search->openSearch();
  search->setSearchText(QStringLiteral("needle"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !search->messageHits().isEmpty(); }, 3000));
  EXPECT_EQ(search->messageHits().first().convId, QStringLiteral("p_20002"));
  EXPECT_FALSE(search->messageHits().first().isFile);
}

// A group name of bidirectional controls and a pile of combining marks: the list and the chat
// header show what is left of it, or the fallback name when nothing visible is left.
TEST_F(AppControllerMainWindow, NamesShowWithBoundedMarksOrTheFallbackName) {
  QByteArray piled = "a";
  for (int i = 0; i < 1000; ++i) piled += "\\u0301";
  QByteArray controls;
  for (int i = 0; i < 20; ++i) controls += "\\u202e";
  peer.route("GET", "/v1/groups/mine",
             PeerResponse::envelope(0, R"({"groups":[{"id":5,"name":")" + controls + piled + R"("},)"
                                       R"({"id":6,"name":")" + controls + R"("}]})"));
  peer.route("GET", "/v1/conversations",
             PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"g_5","conv_type":2,"version":1},)"
                                       R"({"conv_id":"g_6","conv_type":2,"version":1}],"has_more":false})"));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  MainWindow* window = mainWindow();
  const auto titleOf = [window](const char* id) {
    for (const ConversationItem& row : window->conversationRows())
      if (row.id == QLatin1String(id)) return row.title;
    return QString();
  };
  const QString shown = QStringLiteral("a") + QString(8, QChar(0x0301));
  ASSERT_TRUE(TestPeer::waitFor([&] { return titleOf("g_5").startsWith(QLatin1Char('a')); }, 8000)) << titleOf("g_5").size();
  EXPECT_EQ(titleOf("g_5"), shown);
  const QString fallback = i18n.tr(QStringLiteral("conv.title.group"));
  EXPECT_EQ(titleOf("g_6"), fallback);
  window->showConversation(QStringLiteral("g_5"));
  EXPECT_EQ(window->chatPanel()->title(), shown);
  window->showConversation(QStringLiteral("g_6"));
  EXPECT_EQ(window->chatPanel()->title(), fallback);
}

// Rows of unchanged conversations are kept between updates; a name that arrives later still
// reaches the row, and a later pass changes only its own row.
TEST_F(AppControllerMainWindow, ALaterPeerNameReachesTheKeptRow) {
  peer.route("GET", "/v1/users/20002", testing::delayed(PeerResponse::envelope(0, R"({"id":"20002","nickname":"Bob"})"), 300));
  signedIn();
  MainWindow* window = mainWindow();
  const auto titleOf = [window](const char* id) {
    for (const ConversationItem& row : window->conversationRows())
      if (row.id == QLatin1String(id)) return row.title;
    return QString();
  };
  ASSERT_TRUE(TestPeer::waitFor([&] { return titleOf("s_10001_20002") == QStringLiteral("Bob"); }, 8000));
  EXPECT_EQ(window->conversationRows(), ofAccount(&Account::conversationSync)->items());
}

// The list leaves out the draft of the conversation on show; showing another one brings it back,
// as the composer saved it, and leaves out the new one's.
TEST_F(AppControllerMainWindow, TheShownConversationsDraftIsLeftOutUntilAnotherIsShown) {
  signedIn();
  MainWindow* window = mainWindow();
  const auto draftOf = [window](const char* id) {
    for (const ConversationItem& row : window->conversationRows())
      if (row.id == QLatin1String(id)) return row.draft;
    return QStringLiteral("(no row)");
  };
  window->showConversation(QStringLiteral("g_5"));
  window->chatPanel()->input()->setPlainText(QStringLiteral("see you at ten"));
  EXPECT_TRUE(draftOf("g_5").isEmpty());
  window->showConversation(QStringLiteral("s_10001_20002"));
  EXPECT_EQ(draftOf("g_5"), QStringLiteral("see you at ten"));
  window->chatPanel()->input()->setPlainText(QStringLiteral("and you"));
  window->showConversation(QStringLiteral("g_5"));
  EXPECT_TRUE(draftOf("g_5").isEmpty()) << "on show: left out";
  EXPECT_EQ(draftOf("s_10001_20002"), QStringLiteral("and you"));
}

// After a list update only the conversations that changed are looked after again, yet every
// unnamed peer is still asked for: the title cache starts twenty look-ups per call, and an update
// after one that left peers waiting hands every conversation over again.
TEST_F(AppControllerMainWindow, PeersBeyondOneCallOfLookUpsAreAskedAtLaterUpdates) {
  constexpr int kPeers = 90;
  const auto conversation = [](int i, int version, qint64 timeMs) {
    return QStringLiteral(R"({"conv_id":"s_10001_%1","conv_type":1,"version":%2,"max_seq":1,)"
                          R"("last_message":{"sender_id":"10001","send_time_ms":%3,"text":{"text":"hi"}}})")
        .arg(30000 + i)
        .arg(version)
        .arg(timeMs)
        .toUtf8();
  };
  QByteArray list = R"({"conversations":[)";
  for (int i = 0; i < kPeers; ++i) list += (i > 0 ? "," : "") + conversation(i, i + 1, 1000 + i);
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, list + R"(],"has_more":false})"));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());
  const auto peersAsked = [this] {
    QSet<QByteArray> asked;
    for (const PeerRequest& request : peer.requests())
      if (request.path.startsWith("/v1/users/300")) asked.insert(request.path);
    return int(asked.size());
  };
  // Unknown users: every look-up fails, so no new names make the rows anew. Each pass in which one
  // conversation gets a message asks for more of the peers left waiting, until every one was asked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peersAsked() >= 20; }, 8000));
  int version = 1000;
  for (int pass = 0; pass < 6 && peersAsked() < kPeers; ++pass) {
    int settled = -1;
    while (settled != peersAsked()) {
      settled = peersAsked();
      TestPeer::waitFor([] { return false; }, 200);
    }
    if (settled == kPeers) break;
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[)" + conversation(pass, ++version, 9000 + pass) +
                                             R"(],"has_more":false})"));
    ofAccount(&Account::conversationSync)->refresh();
    ASSERT_TRUE(TestPeer::waitFor([&] { return peersAsked() > settled; }, 8000)) << "pass " << pass;
  }
  EXPECT_EQ(peersAsked(), kPeers);
}

TEST_F(AppControllerMainWindow, TwoLetterMessageSearchIsAnsweredOffTheGuiThread) {
  signedIn();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming("p_20002", "20002", "ok, see you at noon")));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return engineHost()->store()->latestMessage("p_20002").has_value(); }, 8000));
  SidePaneSearch* search = mainWindow()->sidePaneSearch();
  search->openSearch();
  search->setSearchText(QStringLiteral("zq"));
  search->runMessageSearch();
  search->setSearchText(QStringLiteral("ok"));
  search->runMessageSearch();
  EXPECT_TRUE(search->messageHits().isEmpty());  // not answered within the call
  ASSERT_TRUE(TestPeer::waitFor([&] { return !search->messageHits().isEmpty(); }, 5000));
  EXPECT_EQ(search->messageHits().first().convId, QStringLiteral("p_20002"));
  EXPECT_EQ(search->messageHits().first().text, QStringLiteral("ok, see you at noon"));
}

}  // namespace
}  // namespace pellumo::desktop::test
