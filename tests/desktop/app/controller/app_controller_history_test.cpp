// The controller's chat history browser, message jumps, favourites from chats and providers.
#include <QApplication>
#include <QJsonArray>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "core/engine/chat_engine.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/history/chat_history_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/favorites.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// These ids repeat the ones in signedIn()'s conversation answer, so each stands for a row with
// known flags: kOther is muted, kHistoryLocked has chat_lock set, kHistoryGroup is archived and
// kChannel carries no flag. An id or flag changed here or there has to change in both places.
const QString kOther = QStringLiteral("s_10001_40004");
const QString kHistoryLocked = QStringLiteral("s_10001_30003");
const QString kHistoryGroup = QStringLiteral("g_7");
const QString kChannel = QStringLiteral("c_9");

// Signs an account in against scripted peer answers, then lets a test write messages straight into
// that account's store and watch the panel and browser react. signedIn() comes first in a test,
// because messages() and showChat() use the engine host and the main window without a null check.
// storeText() fills the store, showChat() puts a conversation on the main panel, and browsersOf()
// and rowInView() read back what is on screen.
class AppControllerHistory : public ControllerTest {
 protected:
  // The routes and the saved session have to be in place before startOnline(), which signs in with
  // them. The checks are EXPECT and not ASSERT because a fatal assertion returns without a value
  // and this method returns a reference; after a failure here the test still runs on.
  AppController& signedIn() {
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[)"
                                         R"({"conv_id":"s_10001_20002","conv_type":1,"version":1},)"
                                         R"({"conv_id":"s_10001_40004","conv_type":1,"version":1,"muted":true},)"
                                         R"({"conv_id":"s_10001_30003","conv_type":1,"version":1,"chat_lock":true},)"
                                         R"({"conv_id":"g_7","conv_type":2,"version":1,"archived":true},)"
                                         R"({"conv_id":"c_9","conv_type":3,"version":1}],"has_more":false})"));
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = startOnline();
    // The lock flag comes with the conversation answer, so seeing it tells that the list has been
    // taken in. Without this wait a test could ask about a locked chat before the client knows
    // that it is locked.
    EXPECT_TRUE(TestPeer::waitFor([&] { return ofAccount(&Account::conversationSync)->isChatLocked(kHistoryLocked); }, 8000));
    return app;
  }

  MessageStore& messages() { return *engineHost()->store(); }

  // A stored text message as the server would deliver it.
  void storeText(const QString& convId, quint64 seq, const QString& text, qint64 timeMs,
                 const QString& sender = QStringLiteral("20002")) {
    // The facts are written twice, once in the serialized message kept as the body and once in the
    // row's own columns. The columns are mostly copied back from the message so that the two
    // cannot differ; a new field belongs in both.
    v1::Message message;
    message.set_conv_id(convId.toStdString());
    // Only the "g_" prefix is told apart and every other id is stored as one-to-one, so the helper
    // fits the "s_" and "g_" ids.
    message.set_conv_type(convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id(sender.toStdString());
    // The id joins conversation and sequence, so sequence 5 of kHistoryGroup becomes "cg_7-5".
    // Equal sequences in two conversations therefore keep different client ids, which the tests
    // that fill both kChat and kOther need.
    message.set_client_msg_id("c" + convId.toStdString() + "-" + std::to_string(seq));
    message.set_send_time_ms(timeMs);
    message.set_type(v1::MSG_TEXT);
    message.mutable_text()->set_text(text.toStdString());
    StoredMessage row;
    row.convId = message.conv_id();
    row.seq = seq;
    row.clientMsgId = message.client_msg_id();
    row.senderId = message.sender_id();
    row.type = v1::MSG_TEXT;
    row.sendTimeMs = timeMs;
    row.body = message.SerializeAsString();
    row.text = message.text().text();
    // A fatal assertion ends this helper only; the calling test goes on with the row unstored.
    ASSERT_TRUE(messages().upsert(row)) << messages().lastError();
  }

  // The main window reuses one panel for the conversations it shows, so a pointer kept from an
  // earlier call refers to the same panel, now with another chat in it.
  ChatPanel* showChat(const QString& convId) {
    mainWindow()->showConversation(convId);
    return mainWindow()->chatPanel();
  }

  // A browser is a direct child of the panel it was opened for. Looking no deeper keeps the count
  // to this panel, so the main panel and a chat window's panel can be checked apart.
  static QList<ChatHistoryDialog*> browsersOf(ChatPanel* panel) {
    return panel->findChildren<ChatHistoryDialog*>(QString(), Qt::FindDirectChildrenOnly);
  }

  // The key of the list row showing the message, empty while there is none.
  static QString keyOfSeq(ChatPanel* panel, quint64 seq) {
    // Only loaded rows have keys, so an empty result also means that the message has not been
    // loaded back yet. The jump tests use it that way.
    for (const QString& key : panel->messageList()->rowKeys()) {
      if (panel->messageList()->seqOfKey(key) == seq) return key;
    }
    return {};
  }

  static bool rowInView(ChatPanel* panel, quint64 seq) {
    const QString key = keyOfSeq(panel, seq);
    if (key.isEmpty()) return false;
    // Only the row's top edge counts: with a viewport 400 pixels high a top of 0 or 399 is in
    // view, while -1 and 400 are not. The lower part of the row may be cut off.
    const int top = panel->messageList()->rowTop(key);
    return top >= 0 && top < panel->messageList()->viewport()->height();
  }

  // The two bases lie 100,000,000,000 ms apart. The largest offset added to kOld is 300 * 1000 =
  // 300,000 ms, so a message based on kOld is older than one based on kNew.
  static constexpr qint64 kOld = 1'600'000'000'000;
  static constexpr qint64 kNew = 1'700'000'000'000;
};

TEST_F(AppControllerHistory, BrowserOpensOncePerPanelAndNeverOverALockedChat) {
  signedIn();
  ChatPanel* panel = showChat(kChat);

  // The signal and the direct call ask for the same chat one after the other. A count of one shows
  // both that the signal is wired and that the second request makes no second browser.
  emit panel->historySearchRequested(kChat);
  chats()->history()->openChatHistory(panel, kChat);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  ChatHistoryDialog* browser = browsersOf(panel).first();
  EXPECT_TRUE(browser->windowTitle().contains(panel->title()));
  EXPECT_TRUE(browser->isVisible());
  // A one-to-one chat has no member tab.
  EXPECT_EQ(browser->tabTitles().size(), 5);

  // Closed, it is gone, and the next request opens a new one.
  QPointer<ChatHistoryDialog> closed(browser);
  browser->close();
  // The dialog is destroyed in a later turn of the event loop, not inside close(). Counting
  // browsers before the pointer is null could still find the old one.
  ASSERT_TRUE(TestPeer::waitFor([&] { return closed.isNull(); }));
  chats()->history()->openChatHistory(panel, kChat);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  QPointer<ChatHistoryDialog> chatBrowser(browsersOf(panel).first());

  // A locked chat, an empty id and a missing panel open nothing.
  ChatPanel* lockedPanel = showChat(kHistoryLocked);
  // The panel is the one whose kChat browser was just reopened, so that browser is still its child
  // while the locked chat is shown. The refused requests below must leave it alone.
  ASSERT_EQ(lockedPanel, panel);
  ASSERT_EQ(lockedPanel->conversationId(), kHistoryLocked);
  chats()->history()->openChatHistory(lockedPanel, kHistoryLocked);
  emit lockedPanel->historySearchRequested(kHistoryLocked);
  chats()->history()->openChatHistory(lockedPanel, QString());
  chats()->history()->openChatHistory(nullptr, kChat);
  // Comparing with the earlier browser itself, and not just the count, also catches a request that
  // closes it and puts another in its place.
  EXPECT_EQ(browsersOf(panel), (QList<ChatHistoryDialog*>{chatBrowser.data()}));

  // The main window's panel moved on to another chat: its browser takes the place of the old one.
  showChat(kOther);
  emit panel->historySearchRequested(kOther);
  // The replaced browser goes away in a later turn, so the count of one holds only after its
  // pointer has become null.
  ASSERT_TRUE(TestPeer::waitFor([&] { return chatBrowser.isNull(); }));
  ASSERT_EQ(browsersOf(panel).size(), 1);
  EXPECT_TRUE(browsersOf(panel).first()->windowTitle().contains(panel->title()));
}

TEST_F(AppControllerHistory, SearchFindsThisConversationsMatchesWhileNewerOnesFillAnother) {
  signedIn();
  {
    MessageStore::BatchScope batch(&messages());
    for (quint64 seq = 1; seq <= 3; ++seq) storeText(kChat, seq, QStringLiteral("old needle %1").arg(seq), kOld + qint64(seq));
    // The 600 newer matches are more than the limit of 500 used below, so they fill the whole
    // store-wide result. A conversation search made by filtering that result would find nothing
    // for kChat, although three matches are stored.
    for (quint64 seq = 1; seq <= 600; ++seq) storeText(kOther, seq, QStringLiteral("needle again %1").arg(seq), kNew + qint64(seq));
  }
  // The store-wide top 500 holds none of this conversation's matches.
  for (const StoredMessage& hit : messages().search("needle", 500)) ASSERT_NE(QString::fromStdString(hit.convId), kChat);

  const QList<HistorySearchHit> hits = chats()->history()->historySearch(kChat, QStringLiteral("needle"));
  ASSERT_EQ(hits.size(), 3);
  // Sequences count down as the index goes up: index 0 is sequence 3 with the text "old needle 3"
  // and the time kOld + 3, index 2 is sequence 1.
  for (int i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].convId, kChat);
    EXPECT_EQ(hits[i].seq, quint64(3 - i)) << "newest first";
    EXPECT_EQ(hits[i].text, QStringLiteral("old needle %1").arg(3 - i));
    EXPECT_EQ(hits[i].sendTimeMs, kOld + 3 - i);
  }
  // A locked chat's own search still finds its messages; the browser decides whether it opens.
  storeText(kHistoryLocked, 1, QStringLiteral("locked needle"), kOld);
  EXPECT_EQ(chats()->history()->historySearch(kHistoryLocked, QStringLiteral("needle")).size(), 1);

  // The browser shows them.
  ChatPanel* panel = showChat(kChat);
  chats()->history()->openChatHistory(panel, kChat);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  ChatHistoryDialog* browser = browsersOf(panel).first();
  browser->setQuery(QStringLiteral("needle"));
  // The browser's answer may come in a later turn, so the rows are waited for and not read right
  // after setQuery().
  ASSERT_TRUE(TestPeer::waitFor([&] { return browser->rowTexts().size() == 3; }));
  EXPECT_TRUE(browser->rowTexts().first().contains(QStringLiteral("old needle 3")));
}

TEST_F(AppControllerHistory, TwoLetterSearchIsAnsweredOffTheGuiThreadWithTheStoresHits) {
  signedIn();
  {
    MessageStore::BatchScope batch(&messages());
    // Equal times among them: the order within a millisecond is the store's too.
    for (quint64 seq = 1; seq <= 40; ++seq) storeText(kChat, seq, QStringLiteral("ok %1").arg(seq), kOld + qint64(seq / 3));
    // These rows contain neither "ok" nor "zq", so they must stay out of the 40 expected hits.
    for (quint64 seq = 41; seq <= 60; ++seq) storeText(kChat, seq, QStringLiteral("no %1").arg(seq), kOld + qint64(seq));
    for (quint64 seq = 1; seq <= 30; ++seq) storeText(kOther, seq, QStringLiteral("ok then %1").arg(seq), kNew + qint64(seq));
  }
  // What the store gives, as the browser shows it on the GUI thread.
  const auto shown = [&](const QString& convId, const QString& query) {
    ChatHistoryDialog reference(QStringLiteral("reference"), [&](const QString& q) { return chats()->history()->historySearch(convId, q); },
                                i18n);
    reference.setQuery(query);
    return reference.rowTexts();
  };
  const QStringList chatRows = shown(kChat, QStringLiteral("ok"));
  ASSERT_EQ(chatRows.size(), 40);
  const QStringList otherRows = shown(kOther, QStringLiteral("ok"));
  ASSERT_EQ(otherRows.size(), 30);

  ChatPanel* panel = showChat(kChat);
  chats()->history()->openChatHistory(panel, kChat);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  ChatHistoryDialog* browser = browsersOf(panel).first();
  // A second browser in a chat window, and the main window's search, asked in the same turn:
  // none of them supersedes another's query.
  ChatWindow* window = mainWindow()->openChatWindow(kOther);
  ASSERT_NE(window, nullptr);
  // The window has a panel of its own, so this browser exists beside the main panel's and neither
  // replaces the other.
  chats()->history()->openChatHistory(window->panel(), kOther);
  ASSERT_EQ(browsersOf(window->panel()).size(), 1);
  ChatHistoryDialog* otherBrowser = browsersOf(window->panel()).first();
  SidePaneSearch* sideSearch = mainWindow()->sidePaneSearch();
  sideSearch->openSearch();
  sideSearch->setSearchText(QStringLiteral("ok"));

  // No stored text contains "zq", and "ok" follows at once in the same browser. Should the answer
  // to the first query be taken for that of the second, the rows would differ from chatRows.
  browser->setQuery(QStringLiteral("zq"));
  browser->setQuery(QStringLiteral("ok"));
  otherBrowser->setQuery(QStringLiteral("ok"));
  sideSearch->runMessageSearch();
  EXPECT_TRUE(browser->rowTexts().isEmpty());  // not answered within the call
  EXPECT_TRUE(otherBrowser->rowTexts().isEmpty());
  // The two answers may come in either order, so the wait ends only when both lists are filled.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !browser->rowTexts().isEmpty() && !otherBrowser->rowTexts().isEmpty(); }, 5000));
  EXPECT_EQ(browser->rowTexts(), chatRows);
  EXPECT_EQ(otherBrowser->rowTexts(), otherRows);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !sideSearch->messageHits().isEmpty(); }, 5000));

  // A browser closed while its query runs leaves nothing behind.
  QPointer<ChatHistoryDialog> closing(otherBrowser);
  // "th" occurs in the "ok then" texts of this conversation, so there are hits on their way when
  // the dialog closes.
  otherBrowser->setQuery(QStringLiteral("th"));
  otherBrowser->close();
  ASSERT_TRUE(TestPeer::waitFor([&] { return closing.isNull(); }));
  // The pause keeps the event loop running after the dialog is destroyed, giving a late answer the
  // chance to arrive while the test can still notice it.
  QTest::qWait(50);
  window->close();
}

TEST_F(AppControllerHistory, CategoriesAndGroupMembersComeFromTheStoreAndTitleCache) {
  // The three members cover the naming cases: a nickname only, a nickname together with a group
  // nickname, and no name at all.
  peer.route("GET", "/v1/groups/7/members",
             PeerResponse::envelope(0, R"({"members":[{"user_id":"10001","role":2,"nickname":"Ann"},)"
                                       R"({"user_id":"20002","nickname":"Bob","group_nickname":"Bobby"},)"
                                       R"({"user_id":"50005"}]})"));
  signedIn();
  storeText(kChat, 1, QStringLiteral("see https://example.com/a and https://example.org/b"), kOld);
  storeText(kChat, 2, QStringLiteral("no link"), kOld + 1);

  QStringList urls;
  for (const HistoryItem& item : chats()->history()->historyItems(kChat, HistoryCategory::Links)) urls.append(item.text);
  // Within one message the later link comes first, in line with the newest-first order. The second
  // message has no link and adds nothing here, yet the Date category below counts both messages.
  EXPECT_EQ(urls, (QStringList{"https://example.org/b", "https://example.com/a"}));
  EXPECT_EQ(chats()->history()->historyItems(kChat, HistoryCategory::Date).size(), 2);
  EXPECT_TRUE(chats()->history()->historyItems(kOther, HistoryCategory::Links).isEmpty());

  // Not cached yet: no members; the browser asks for them and its tab fills once they are here.
  EXPECT_TRUE(chats()->history()->historyMembers(kHistoryGroup).isEmpty());
  ChatPanel* panel = showChat(kHistoryGroup);
  chats()->history()->openChatHistory(panel, kHistoryGroup);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  ChatHistoryDialog* browser = browsersOf(panel).first();
  // A group has the five tabs of a one-to-one chat and the member tab.
  EXPECT_EQ(browser->tabTitles().size(), 6);
  browser->selectTab(int(HistoryCategory::Members));
  ASSERT_TRUE(TestPeer::waitFor([&] { return chats()->history()->historyMembers(kHistoryGroup).size() == 3; }));
  const LazyNames members = chats()->history()->historyMembers(kHistoryGroup);
  EXPECT_EQ(members.id(0), QStringLiteral("10001"));
  EXPECT_EQ(members.id(1), QStringLiteral("20002"));
  // The expected name is read from the title cache, so the test leaves it to the cache which of
  // the two nicknames wins.
  EXPECT_EQ(members.name(1), titleCache()->memberName(kHistoryGroup, QStringLiteral("20002")));
  EXPECT_FALSE(members.name(1).isEmpty());
  // A member without any name is listed as a user.
  EXPECT_EQ(members.id(2), QStringLiteral("50005"));
  // The cache itself answers with an empty name; the text for a nameless user is put in by the
  // member list.
  EXPECT_EQ(titleCache()->memberName(kHistoryGroup, QStringLiteral("50005")), QString());
  EXPECT_EQ(members.name(2), i18n.tr(QStringLiteral("conv.title.user")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return browser->rowTexts().size() == 3; }));
  EXPECT_TRUE(browser->rowTexts().join(QLatin1Char('|')).contains(members.name(1)));
  // However often historyMembers() was polled above, the peer saw one request, so reading the
  // members does not fetch them again.
  EXPECT_EQ(peer.requestsTo("/v1/groups/7/members").size(), 1);
}

// A group of 100,000 members: the member tab lists them all, names the rows it paints only, and a
// title arriving names no more than those again.
TEST_F(AppControllerHistory, MemberTabOfAHugeGroupNamesTheRowsInViewOnly) {
  constexpr int kMembers = 100000;
  // Ann is written into the opening, so the loop starts at 1 and adds 99,999 more for a total of
  // 100,000. The added ids run from 100001 to 199999 and cannot collide with her 10001.
  QByteArray json = R"({"members":[{"user_id":"10001","role":2,"nickname":"Ann"})";
  for (int i = 1; i < kMembers; ++i) {
    // The bracket after "Member " closes the raw string and is not part of the name. For i = 1 the
    // pieces join to {"user_id":"100001","group_nickname":"Member 1"}.
    json += R"(,{"user_id":")" + QByteArray::number(100000 + i) + R"(","group_nickname":"Member )" +
            QByteArray::number(i) + R"("})";
  }
  json += "]}";
  peer.route("GET", "/v1/groups/7/members", PeerResponse::envelope(0, json));
  signedIn();
  ChatPanel* panel = showChat(kHistoryGroup);
  chats()->history()->openChatHistory(panel, kHistoryGroup);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  ChatHistoryDialog* browser = browsersOf(panel).first();
  // A fixed size keeps the number of rows in view small, and the limits below are worked out from
  // it.
  browser->resize(420, 520);
  browser->selectTab(int(HistoryCategory::Members));
  ASSERT_TRUE(TestPeer::waitFor([&] { return browser->memberRowCount() == kMembers; }, 20000));
  // The row count is known before anything is painted, while names are asked for on painting.
  // Without this wait the upper limit would hold trivially with zero names asked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return browser->memberNamesAsked() > 0; })) << "the rows in view are painted";
  // The 2 allows for rows partly visible at the edges: a viewport of 400 and a row height of 40
  // give 10 + 2 = 12. The lower bound of 1 keeps the division valid when the view reports no row
  // height.
  const int inView = browser->memberView()->viewport()->height() / std::max(1, browser->memberView()->sizeHintForRow(0)) + 2;
  EXPECT_LE(browser->memberNamesAsked(), inView);
  emit titleCache()->changed();
  QTest::qWait(100);
  // The counter is not reset between the two checks, so the limit is one round of visible rows for
  // the first painting and one more for the repaint.
  EXPECT_LE(browser->memberNamesAsked(), 2 * inView);
  // A search is asked for: it looks at every name, and finds its member.
  browser->searchField()->setText(QStringLiteral("Member 99999"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return browser->memberRowCount() == 1; }));
}

TEST_F(AppControllerHistory, JumpingToAnOldMessageLoadsItBackAndScrollsToIt) {
  signedIn();
  {
    MessageStore::BatchScope batch(&messages());
    for (quint64 seq = 1; seq <= 300; ++seq) storeText(kChat, seq, QStringLiteral("message %1").arg(seq), kOld + qint64(seq) * 1000);
  }
  // Sequence 0 only shows the conversation.
  chats()->history()->showConversationAt(kChat, 0);
  ChatPanel* panel = mainWindow()->chatPanel();
  EXPECT_EQ(mainWindow()->currentConversationId(), kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() > 0; }));
  // This is the condition that gives the jump something to do: with message 5 already loaded, the
  // test would show scrolling but no loading back.
  EXPECT_TRUE(keyOfSeq(panel, 5).isEmpty()) << "only the newest page is loaded";

  // The jump waits for the next turn, then loads back to the message and scrolls it into view.
  chats()->history()->showConversationAt(kChat, 5);
  EXPECT_TRUE(keyOfSeq(panel, 5).isEmpty());
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowInView(panel, 5); }));
  EXPECT_NE(panel->toastText(), i18n.tr(QStringLiteral("chat.quote_not_loaded")));

  // The browser's entries jump the same way.
  chats()->history()->showConversationAt(kOther, 0);
  // Leaving for kOther and coming back with sequence 0 asks for no jump, so the scroll to message
  // 2 has to come from the browser's signal.
  chats()->history()->showConversationAt(kChat, 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->conversationId() == kChat && panel->messageList()->rowCount() > 0; }));
  chats()->history()->openChatHistory(panel, kChat);
  ASSERT_EQ(browsersOf(panel).size(), 1);
  emit browsersOf(panel).first()->messageRequested(2);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowInView(panel, 2); }));

  // An entry picked after the panel moved on brings its own conversation back first.
  chats()->history()->showConversationAt(kOther, 0);
  ASSERT_EQ(panel->conversationId(), kOther);
  // The signal carries only a sequence, and the panel now shows kOther. The jump must therefore
  // use the conversation the browser was opened for; the chat changes back within the call, while
  // loading and scrolling follow later.
  emit browsersOf(panel).first()->messageRequested(7);
  EXPECT_EQ(panel->conversationId(), kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowInView(panel, 7); }));
  EXPECT_NE(panel->toastText(), i18n.tr(QStringLiteral("chat.quote_not_loaded")));
}

TEST_F(AppControllerHistory, NoJumpWhenThePanelSwitchedConversationsBeforeTheNextTurn) {
  signedIn();
  {
    MessageStore::BatchScope batch(&messages());
    for (quint64 seq = 1; seq <= 120; ++seq) storeText(kChat, seq, QStringLiteral("message %1").arg(seq), kOld + qint64(seq) * 1000);
  }
  ChatPanel* panel = mainWindow()->chatPanel();
  // The jump is put off to the next turn, so the switch to kOther on the following line takes
  // place before it runs.
  chats()->history()->showConversationAt(kChat, 5);
  mainWindow()->showConversation(kOther);
  // The event loop has to run here so that the postponed jump gets its turn. Without the wait the
  // checks below would pass merely because nothing had happened yet.
  QTest::qWait(100);
  EXPECT_EQ(panel->conversationId(), kOther);
  EXPECT_NE(panel->toastText(), i18n.tr(QStringLiteral("chat.quote_not_loaded")));
  EXPECT_TRUE(keyOfSeq(panel, 5).isEmpty());
}

TEST_F(AppControllerHistory, JumpGoesToTheSeparateWindowShowingTheConversation) {
  signedIn();
  {
    MessageStore::BatchScope batch(&messages());
    for (quint64 seq = 1; seq <= 200; ++seq) storeText(kOther, seq, QStringLiteral("message %1").arg(seq), kOld + qint64(seq) * 1000);
  }
  showChat(kChat);
  ChatWindow* window = mainWindow()->openChatWindow(kOther);
  ASSERT_NE(window, nullptr);
  ChatPanel* windowPanel = window->panel();
  // The window loads its first rows in a later turn; the jump is asked for once they are there.
  ASSERT_TRUE(TestPeer::waitFor([&] { return windowPanel->messageList()->rowCount() > 0; }));

  chats()->history()->showConversationAt(kOther, 3);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowInView(windowPanel, 3); }));
  // The main panel keeps its own chat.
  EXPECT_EQ(mainWindow()->chatPanel()->conversationId(), kChat);
  window->close();
}

TEST_F(AppControllerHistory, ForwardTargetsAreTheConversationListRowsEachOnce) {
  signedIn();
  // Calling an empty std::function throws, so the hook is checked before it is used.
  ASSERT_TRUE(chatBinder()->forwardTargetsProvider);
  // Rows and targets are read in the same turn, one right after the other, which is why they can
  // be compared index by index.
  const QList<ConversationItem> rows = ofAccount(&Account::conversationSync)->items();
  const QList<ForwardTarget> targets = chatBinder()->forwardTargetsProvider();
  ASSERT_EQ(targets.size(), rows.size());
  QStringList ids;
  for (int i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].convId, rows[i].id);
    EXPECT_EQ(targets[i].title, rows[i].title);
    ids.append(targets[i].convId);
  }
  // One-to-one chats, groups and channels, archived, muted and locked ones included.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{kChannel, kHistoryGroup, kChat, kHistoryLocked, kOther}));

  // The binder's forward dialog offers them.
  ChatPanel* panel = showChat(kChat);
  QStringList offered;
  // chooseForwardTargets() does not return until its modal dialog is done, so the timer has to be
  // set first; it fires inside the dialog's own event loop. The assertion in the lambda leaves
  // only the lambda.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ForwardDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    offered = dialog->shownTitles();
    // Taking the second row and comparing it with targets[1] shows that the dialog keeps the
    // provider's order, and that the result is the picked row and not simply the first.
    dialog->chooseRow(1);
  });
  const ForwardChoice choice = chatBinder()->chooseForwardTargets(panel, 2);
  EXPECT_EQ(offered.size(), targets.size());
  EXPECT_EQ(choice.target, targets[1].convId);

  // The list's own entries and empty ids are no targets; a repeated id is offered once.
  auto row = [](const QString& id, const QString& title) {
    ConversationItem item;
    item.id = id;
    item.title = title;
    return item;
  };
  // Six rows shrink to two: the empty id and both ids starting with "#" are dropped, and the
  // second kChat row is skipped, so the first title, "Bob", stays.
  const QList<ForwardTarget> picked = HistoryWiring::forwardTargetsOf(
      {row(kChat, "Bob"), row(QString(), "nobody"), row(QStringLiteral("#archive"), "Archive"), row(kHistoryGroup, "Team"),
       row(kChat, "Bob again"), row(QStringLiteral("#archive-back"), "Back")});
  ASSERT_EQ(picked.size(), 2);
  EXPECT_EQ(picked[0].convId, kChat);
  EXPECT_EQ(picked[0].title, QStringLiteral("Bob"));
  EXPECT_EQ(picked[1].convId, kHistoryGroup);
}

// Replaces the favourites calls with ones that only record what was asked and keep the answer
// callback, so a test decides when and with what result an answer arrives. The replacement works
// only in a test that runs installFakeFavorites(), and it has to do so before the main window is
// entered; otherwise the account's own service is used.
class AppControllerFavorites : public AppControllerHistory {
 protected:
  // A single favourite is recorded with one sequence and an empty title and names; a merged record
  // fills all the fields. The service counts as still busy until the test calls done.
  struct Call {
    QString convId;
    QList<quint64> seqs;
    QString title;
    QJsonObject senderNames;
    FavoritesCalls::Done done;
  };

  void installFakeFavorites() {
    // The lambda holds a pointer to the fixture and appends to its list, so it may run only while
    // the fixture exists.
    seams().favorites.add = [this](const QString& convId, quint64 seq, FavoritesCalls::Done done) {
      calls.append(Call{convId, {seq}, {}, {}, std::move(done)});
    };
    seams().favorites.addMerged = [this](const QString& convId, const QList<quint64>& seqs, const QString& title,
                                             const QJsonObject& names, FavoritesCalls::Done done) {
      calls.append(Call{convId, seqs, title, names, std::move(done)});
    };
  }

  // Tests clear this before each request, so calls[0] is the request just made.
  QList<Call> calls;
};

TEST_F(AppControllerFavorites, AnswersOfTheFavouritesServiceShowOnThePanel) {
  // The hooks have to be there before the main window is entered.
  peer.route("GET", "/v1/conversations",
             PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                       R"("has_more":false})"));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  // Creating and starting the controller are separate steps here, in place of signedIn(), because
  // the fake calls have to go in between the two.
  makeController();
  installFakeFavorites();
  start();
  ASSERT_TRUE(waitMain());
  ChatPanel* panel = showChat(kChat);
  EXPECT_TRUE(panel->messageList()->favoritesEnabled);

  struct Case {
    int code;
    bool added;
    QString toast;
  };
  // Code 0 is split by the added flag into "added" and "already there"; -1 gives the general
  // network text, and 3005 is looked up by its code.
  const QList<Case> cases = {
      {0, true, i18n.tr(QStringLiteral("fav.added"))},
      {0, false, i18n.tr(QStringLiteral("fav.already"))},
      {-1, false, i18n.tr(QStringLiteral("common.network_error"))},
      {3005, false, i18n.errorText(3005)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    calls.clear();
    emit chatBinder()->favoriteRequested(panel, kChat, 5);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].convId, kChat);
    EXPECT_EQ(calls[0].seqs, (QList<quint64>{5}));
    // The placeholder wipes the toast of the round before, so the text checked below must come
    // from this answer.
    panel->showToast(QStringLiteral("-"));
    calls[0].done(c.code, c.added);
    EXPECT_EQ(panel->toastText(), c.toast);
  }

  // A merged record goes with its title and sender names, and answers the same way.
  calls.clear();
  QJsonObject names;
  names.insert(QStringLiteral("20002"), QStringLiteral("Bob"));
  emit chatBinder()->mergedFavoriteRequested(panel, kChat, {3, 4}, QStringLiteral("Chat history"), names);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].seqs, (QList<quint64>{3, 4}));
  EXPECT_EQ(calls[0].title, QStringLiteral("Chat history"));
  EXPECT_EQ(calls[0].senderNames, names);
  calls[0].done(0, true);
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("fav.added")));

  // A panel closed before the answer shows nothing.
  calls.clear();
  // This panel has no parent, so the test owns it and can delete it while its request is still
  // unanswered.
  auto* gone = new ChatPanel(i18n, nullptr, false);
  emit chatBinder()->favoriteRequested(gone, kChat, 6);
  ASSERT_EQ(calls.size(), 1);
  delete gone;
  panel->showToast(QStringLiteral("-"));
  // The callback outlives the panel it was made for. Calling it must neither touch the deleted
  // panel nor put the text on the main one, which is why the placeholder is expected to stay.
  calls[0].done(0, true);
  EXPECT_EQ(panel->toastText(), QStringLiteral("-"));

  // An unsent message (no sequence) is not offered.
  calls.clear();
  emit chatBinder()->favoriteRequested(panel, kChat, 0);
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AppControllerFavorites, WithoutInstalledCallsChatsUseTheAccountsFavouritesService) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  ASSERT_NE(favorites(), nullptr);
  ASSERT_NE(favorites()->favoritesService(), nullptr);
  EXPECT_TRUE(panel->messageList()->favoritesEnabled);
  // The service's answer (the peer knows no favourites here) reaches the panel as the error text.
  panel->showToast(QStringLiteral("-"));
  emit chatBinder()->favoriteRequested(panel, kChat, 5);
  // A real service answers in a later turn, unlike the recorded calls, so the test waits for the
  // placeholder to be replaced.
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() != QStringLiteral("-"); }));
  EXPECT_FALSE(panel->toastText().isEmpty());
  EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
