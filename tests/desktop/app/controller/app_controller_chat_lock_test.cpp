// The per-chat lock through the signed-in controller: gates over locked chats, the passcode, the
// unlocks of this run and when they are forgotten, and turning a chat's lock on and off.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <deque>

#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/history/chat_history_dialog.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/security/chat_lock_gate.h"
#include "desktop/security/monotonic_clock.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// These two ids must match entries of kList that carry chat_lock. signedIn() waits for the first
// of them to be reported locked and would time out otherwise.
const QString kLockedChat = QStringLiteral("s_10001_30003");
const QString kLockGroup = QStringLiteral("g_7");

// One chat without a chat_lock field and two with it, a one-to-one chat and a group, so gated and
// open chats can be compared within one sign-in.
constexpr char kList[] = R"({"conversations":[)"
                         R"({"conv_id":"s_10001_20002","conv_type":1,"version":1},)"
                         R"({"conv_id":"s_10001_30003","conv_type":1,"version":1,"chat_lock":true},)"
                         R"({"conv_id":"g_7","conv_type":2,"version":1,"chat_lock":true}],"has_more":false})";

// Fixture that scripts both sides of the lock: the peer's answers decide whether a passcode or a
// lock change is accepted, and a replaced asker supplies what the user would type into a password
// prompt. Tests call signedIn() first, show a chat, type into its gate or toggle its lock, and
// then check the requests sent, the labels asked and the gate left on the panel.
class AppControllerChatLock : public ControllerTest {
 protected:
  void TearDown() override { setMonotonicClockForTesting({}); }

  // Returns only once the conversation list has arrived and the password asker is replaced. Tests
  // may override the verify route or the asker afterwards.
  AppController& signedIn() {
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, kList));
    peer.route("POST", "/v1/chat-lock/verify", PeerResponse::envelope(0));
    // Each PATCH takes the next code from patchCodes, and once the queue is empty it gets 0. With
    // {2014, 0} the first PATCH is answered 2014 and the second 0.
    peer.setHandler([this](const PeerRequest& request) {
      if (request.method == "PATCH" && !patchCodes.empty()) {
        const int code = patchCodes.front();
        patchCodes.pop_front();
        return PeerResponse::envelope(code);
      }
      return PeerResponse::envelope(0);
    });
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = startOnline();
    // Locks come with the list, so a chat shown before it arrives could open without a gate.
    EXPECT_TRUE(TestPeer::waitFor([&] { return ofAccount(&Account::conversationSync)->isChatLocked(kLockedChat); }, 8000));
    seams().chatLockPasswordAsker = [this](QWidget*, const QString&, const QString& label) {
      askedLabels.append(label);
      // An exhausted queue gives a null string, which stands for a prompt closed without an
      // answer.
      return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    return app;
  }

  // Tests keep the returned panel across calls, since the main window reuses it when it shows
  // another chat.
  ChatPanel* show(const QString& convId) {
    mainWindow()->showConversation(convId);
    return mainWindow()->chatPanel();
  }

  // Types the passcode into the panel's gate; the sixth digit submits.
  static void typeInto(ChatPanel* panel, const QString& passcode) {
    // A failed assertion here leaves only this helper, not the test, so callers check the outcome
    // themselves, mostly with waitOpen().
    ChatLockGate* gate = findChatLockGate(panel);
    ASSERT_NE(gate, nullptr);
    QTest::keyClicks(gate->passwordField(), passcode);
  }

  // Waits until the panel's gate is gone (taken down on a verified passcode).
  static bool waitOpen(ChatPanel* panel) {
    return TestPeer::waitFor([panel] { return findChatLockGate(panel) == nullptr; }, 8000);
  }

  // Password writes; the security page reads the status on its own.
  QList<PeerRequest> passwordSets() const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : peer.requestsTo("/v1/chat-lock"))
      if (r.method == "PUT") out.append(r);
    return out;
  }

  // Matches any conversation, so a change sent for the wrong chat is counted too.
  QList<PeerRequest> patches() const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : peer.requests())
      if (r.method == "PATCH" && r.path.startsWith("/v1/conversations/")) out.append(r);
    return out;
  }

  // Result codes for coming PATCH requests, used up from the front.
  std::deque<int> patchCodes;
  // What the asker returns, one entry per prompt, in the order the prompts appear.
  QStringList answers;
  // Labels of the prompts shown so far. Tests clear it to look at one round alone.
  QStringList askedLabels;
};

TEST_F(AppControllerChatLock, ALockedChatIsGatedUntilTheServerAcceptsThePasscode) {
  signedIn();
  ChatPanel* open = show(kChat);
  EXPECT_EQ(findChatLockGate(open), nullptr);

  ChatPanel* panel = show(kLockedChat);
  ChatLockGate* gate = findChatLockGate(panel);
  ASSERT_NE(gate, nullptr);
  // No reads, no history, no information panel over it.
  EXPECT_FALSE(chatBinder()->readGate(panel));
  chats()->history()->openChatHistory(panel, kLockedChat);
  EXPECT_TRUE(panel->findChildren<ChatHistoryDialog*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
  chats()->openConversationInfo(panel, kLockedChat);
  EXPECT_EQ(panel->sidePanel(), nullptr);

  // Replaces the success answer from signedIn(), so the first try is refused with 2012.
  peer.route("POST", "/v1/chat-lock/verify", PeerResponse::envelope(2012));
  typeInto(panel, QStringLiteral("111111"));
  ASSERT_TRUE(TestPeer::waitFor([gate] { return !gate->shownError().isEmpty(); }, 8000));
  EXPECT_EQ(gate->shownError(), i18n.errorText(2012));
  // The field must be empty after a refusal, because the sixth digit submits and leftover digits
  // would spoil the next try.
  EXPECT_TRUE(gate->passwordField()->text().isEmpty());
  EXPECT_EQ(findChatLockGate(panel), gate);

  peer.route("POST", "/v1/chat-lock/verify", PeerResponse::envelope(0));
  typeInto(panel, QStringLiteral("123456"));
  ASSERT_TRUE(waitOpen(panel));
  // Compares parsed objects, so key order and spacing do not matter, but an extra field would
  // fail.
  EXPECT_EQ(QJsonDocument::fromJson(peer.requestsTo("/v1/chat-lock/verify").last().body).object(),
            QJsonObject({{"password", "123456"}}));
  EXPECT_TRUE(locks()->unlockedChats().contains(kLockedChat));
  EXPECT_FALSE(locks()->isChatGated(kLockedChat));
  // The same two calls that opened nothing above now succeed, which shows that the gate was what
  // stopped them.
  chats()->history()->openChatHistory(panel, kLockedChat);
  EXPECT_EQ(panel->findChildren<ChatHistoryDialog*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  chats()->openConversationInfo(panel, kLockedChat);
  EXPECT_NE(panel->sidePanel(), nullptr);
}

TEST_F(AppControllerChatLock, APanelStillCarryingItsGateOpensNoHistoryNorInformation) {
  signedIn();
  ChatPanel* panel = show(kLockedChat);
  typeInto(panel, QStringLiteral("123456"));
  ASSERT_TRUE(waitOpen(panel));
  // The chat itself counts as unlocked here, so the refusals below can come only from the gate
  // still on the panel.
  ASSERT_FALSE(locks()->isChatGated(kLockedChat));
  // As over a second panel of the chat, gated before the user unlocked it in another one: that gate
  // stands and keeps the chat hidden.
  locks()->showChatLockGate(panel, kLockedChat);
  ASSERT_NE(findChatLockGate(panel), nullptr);

  chats()->history()->openChatHistory(panel, kLockedChat);
  EXPECT_TRUE(panel->findChildren<ChatHistoryDialog*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
  chats()->openConversationInfo(panel, kLockedChat);
  EXPECT_EQ(panel->sidePanel(), nullptr);
}

TEST_F(AppControllerChatLock, AnUnchangedListUpdateKeepsTheSameGate) {
  signedIn();
  ChatPanel* panel = show(kLockedChat);
  ChatLockGate* gate = findChatLockGate(panel);
  ASSERT_NE(gate, nullptr);
  // Counted as well as compared by pointer, because a second gate stacked on the panel could go
  // unnoticed if only the found one were checked.
  const int gates = panel->findChildren<ChatLockGate*>().size();
  const int lists = static_cast<int>(peer.requestsTo("/v1/conversations").size());
  ofAccount(&Account::conversationSync)->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/conversations").size() > lists; }, 8000));
  // The peer logs the request before the client has handled the reply, so the reply gets a moment
  // to take effect.
  QTest::qWait(50);
  locks()->relockChatPanels();
  EXPECT_EQ(findChatLockGate(panel), gate);
  EXPECT_EQ(panel->findChildren<ChatLockGate*>().size(), gates);
}

TEST_F(AppControllerChatLock, ShowingAnotherChatForgetsTheUnlockSoASwitchBackIsGated) {
  signedIn();
  ChatPanel* panel = show(kLockGroup);
  typeInto(panel, QStringLiteral("123456"));
  ASSERT_TRUE(waitOpen(panel));
  // The same chat shown again stays open.
  show(kLockGroup);
  EXPECT_EQ(findChatLockGate(panel), nullptr);

  show(kChat);
  // The unlock is dropped on leaving the chat, not on coming back. The panel has no gate at this
  // point because it now shows an open chat.
  EXPECT_FALSE(locks()->unlockedChats().contains(kLockGroup));
  EXPECT_EQ(findChatLockGate(panel), nullptr);
  show(kLockGroup);
  EXPECT_NE(findChatLockGate(panel), nullptr);
}

TEST_F(AppControllerChatLock, FiveMinutesAwayOnTheMonotonicClockGatesOpenedChatsAgain) {
  qint64 now = 5'000'000;
  // Installed before sign-in, so times noted from then on come from this variable. The lambda
  // holds a reference to it, and the test moves time by changing it.
  setMonotonicClockForTesting([&now] { return now; });
  signedIn();
  ChatPanel* panel = show(kLockedChat);
  typeInto(panel, QStringLiteral("123456"));
  ASSERT_TRUE(waitOpen(panel));

  // Whatever the offscreen platform reported so far ends here, with no time away.
  locks()->noteChatLockAppState(Qt::ApplicationActive);
  locks()->noteChatLockAppState(Qt::ApplicationInactive);
  now += 100;
  locks()->noteChatLockAppState(Qt::ApplicationHidden);  // the first departure counts
  // Brings the absence to 299,999 ms since the Inactive report: the clock goes from 5,000,000 to
  // 5,000,100 and then to 5,299,999. That is one millisecond short of the limit, so the chat stays
  // open.
  now += 299'999 - 100;
  locks()->noteChatLockAppState(Qt::ApplicationActive);
  EXPECT_EQ(findChatLockGate(panel), nullptr);
  EXPECT_TRUE(locks()->unlockedChats().contains(kLockedChat));

  locks()->noteChatLockAppState(Qt::ApplicationInactive);
  // Exactly 300,000 ms, from 5,299,999 to 5,599,999, is already enough to gate the chat, so the
  // limit is inclusive.
  now += 300'000;
  locks()->noteChatLockAppState(Qt::ApplicationActive);
  EXPECT_NE(findChatLockGate(panel), nullptr);
  EXPECT_TRUE(locks()->unlockedChats().isEmpty());
}

TEST_F(AppControllerChatLock, TurningALockOffAsksForThePasswordAndSendsNothingWithoutOne) {
  signedIn();
  show(kChat);
  // A null answer and one of only spaces must both count as no password.
  for (const QString& answer : {QString(), QStringLiteral("   ")}) {
    answers = {answer};
    locks()->toggleChatLock(kLockedChat, false);
    EXPECT_EQ(askedLabels.last(), i18n.tr("chatlock.unlock_prompt"));
  }
  // Gives a wrongly sent PATCH time to reach the peer before its absence is checked.
  QTest::qWait(50);
  EXPECT_TRUE(patches().isEmpty());

  // The spaces around the digits must be trimmed, as the body below carries plain 654321.
  answers = {QStringLiteral(" 654321 ")};
  locks()->toggleChatLock(kLockedChat, false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !patches().isEmpty(); }, 8000));
  EXPECT_EQ(patches().last().path, QByteArray("/v1/conversations/s_10001_30003"));
  EXPECT_EQ(QJsonDocument::fromJson(patches().last().body).object(),
            QJsonObject({{"chat_lock", false}, {"chat_lock_password", "654321"}}));
  // The result is reported on the panel on show, though that panel holds a different chat from the
  // one unlocked.
  ChatPanel* main = mainWindow()->chatPanel();
  ASSERT_TRUE(TestPeer::waitFor([&] { return main->toastText() == i18n.tr("chatlock.unlocked_done"); }, 8000));
}

TEST_F(AppControllerChatLock, LockingWithoutAPasswordSetsOneFirstThenLocks) {
  signedIn();
  ChatPanel* main = show(kChat);
  struct Round {
    QStringList entries;
    QString toast;
  };
  // Five digits, a letter among six characters, and two valid entries that differ. The first two
  // fail on format, the third on the confirmation.
  const Round refused[] = {
      {{QStringLiteral("12345"), QStringLiteral("12345")}, i18n.tr("chatlock.format_error")},
      {{QStringLiteral("12a456"), QStringLiteral("12a456")}, i18n.tr("chatlock.format_error")},
      {{QStringLiteral("123456"), QStringLiteral("123457")}, i18n.tr("chatlock.mismatch")},
  };
  for (const Round& round : refused) {
    // The lock is tried first, and the 2014 answer is what starts the prompts. Only one code is
    // queued, and the count below shows that no second PATCH follows a refused entry.
    patchCodes = {2014};
    answers = round.entries;
    const int before = static_cast<int>(patches().size());
    locks()->toggleChatLock(kChat, true);
    ASSERT_TRUE(TestPeer::waitFor([&] { return main->toastText() == round.toast; }, 8000)) << round.entries.join(',').toStdString();
    EXPECT_EQ(patches().size(), before + 1);
    // The first two rounds expect the same text, so without clearing it the second wait would end
    // at once on the old toast.
    main->showToast(QString());
  }
  EXPECT_TRUE(passwordSets().isEmpty());

  // The full path: the first PATCH gets 2014, the two prompts return 123456, a PUT stores it, and
  // the repeated PATCH gets 0.
  patchCodes = {2014, 0};
  answers = {QStringLiteral("123456"), QStringLiteral("123456")};
  askedLabels.clear();
  locks()->toggleChatLock(kChat, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return main->toastText() == i18n.tr("chatlock.locked_done"); }, 8000));
  EXPECT_EQ(askedLabels, QStringList({i18n.tr("chatlock.first_set_prompt"), i18n.tr("chatlock.confirm_placeholder")}));
  ASSERT_EQ(passwordSets().size(), 1);
  EXPECT_EQ(passwordSets().first().body, QByteArray(R"({"password":"123456"})"));
  // The repeated request asks only for the lock. The new password went in the PUT and is not sent
  // again here.
  EXPECT_EQ(QJsonDocument::fromJson(patches().last().body).object(), QJsonObject({{"chat_lock", true}}));
}

// A chat locked while the account has no chat passcode (another device locked it, or the passcode
// was reset): the gate's check answers that none exists, and the gate leads to setting one up,
// which then opens the chat. Until one is set the gate says what is missing and stays usable.
TEST_F(AppControllerChatLock, AGateWithoutAnyPasscodeLeadsToSettingOneThatOpensTheChat) {
  signedIn();
  peer.route("POST", "/v1/chat-lock/verify", PeerResponse::envelope(2014));
  // Once a passcode is set, the server knows it.
  seams().chatLockPasswordAsker = [this](QWidget*, const QString&, const QString& label) {
    askedLabels.append(label);
    if (label == i18n.tr("chatlock.confirm_placeholder"))
      peer.route("POST", "/v1/chat-lock/verify", PeerResponse::envelope(0));
    return answers.isEmpty() ? QString() : answers.takeFirst();
  };
  ChatPanel* panel = show(kLockedChat);
  ChatLockGate* gate = findChatLockGate(panel);
  ASSERT_NE(gate, nullptr);

  // Set aside without an answer: the gate tells what is missing and takes the next try.
  typeInto(panel, QStringLiteral("111111"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return askedLabels.size() == 1; }, 8000));
  EXPECT_EQ(askedLabels.first(), i18n.tr("chatlock.first_set_prompt"));
  EXPECT_EQ(gate->shownError(), i18n.tr("chatlock.first_set_prompt"));
  EXPECT_FALSE(gate->isBusy());
  EXPECT_TRUE(passwordSets().isEmpty());

  answers = {QStringLiteral("654321"), QStringLiteral("654321")};
  askedLabels.clear();
  // These digits only trigger the check that answers 2014. The passcode being set comes from the
  // asker.
  typeInto(panel, QStringLiteral("111111"));
  ASSERT_TRUE(waitOpen(panel));
  EXPECT_EQ(askedLabels, QStringList({i18n.tr("chatlock.first_set_prompt"), i18n.tr("chatlock.confirm_placeholder")}));
  ASSERT_EQ(passwordSets().size(), 1);
  EXPECT_EQ(passwordSets().first().body, QByteArray(R"({"password":"654321"})"));
  // The last check carries the newly set 654321 and not the 111111 typed into the gate.
  EXPECT_EQ(QJsonDocument::fromJson(peer.requestsTo("/v1/chat-lock/verify").last().body).object(),
            QJsonObject({{"password", "654321"}}));
  EXPECT_TRUE(locks()->unlockedChats().contains(kLockedChat));
}

TEST_F(AppControllerChatLock, NoUnlockOutlivesItsAccount) {
  // The second account needs a stored session before the switch further down can go to it.
  ASSERT_TRUE(saveSession(store, makeSession("10002", "Bob", "b", "rb")));
  signedIn();
  answers.clear();
  ChatPanel* shown = show(kChat);
  // No code is queued, so the PATCH succeeds at once and no passcode has to be set up.
  locks()->toggleChatLock(kChat, true);
  // Who locked the chat on show keeps seeing it.
  ASSERT_TRUE(TestPeer::waitFor([&] { return locks()->unlockedChats().contains(kChat); }, 8000));
  // Locked and yet without a gate: locking the chat on show also records it as unlocked for this
  // run.
  EXPECT_TRUE(ofAccount(&Account::conversationSync)->isChatLocked(kChat));
  EXPECT_EQ(findChatLockGate(shown), nullptr);
  // Leaves an unlock from a typed passcode in place at the moment of the switch, so the empty set
  // afterwards means something.
  ChatPanel* panel = show(kLockedChat);
  typeInto(panel, QStringLiteral("123456"));
  ASSERT_TRUE(waitOpen(panel));

  switchAccount(QStringLiteral("10002"));
  ASSERT_TRUE(waitMain(2));
  EXPECT_TRUE(locks()->unlockedChats().isEmpty());
  // The account now in use loads its own list, so its locks have to be awaited again before the
  // gate is checked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return ofAccount(&Account::conversationSync)->isChatLocked(kLockGroup); }, 8000));
  EXPECT_TRUE(locks()->isChatGated(kLockGroup));
  EXPECT_NE(findChatLockGate(show(kLockGroup)), nullptr);
}

// A chat locked from the list while another is shown: the lock holds from the service's answer,
// before the list's refresh, so its first open asks for the passcode and reports nothing read.
TEST_F(AppControllerChatLock, AChatLockedFromTheListAsksForThePasscodeAtItsFirstOpen) {
  signedIn();
  MainWindow* window = mainWindow();
  // With the window shown and active, reads held back later cannot be put down to a window in the
  // background.
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "unread till unlocked")));
  // Waits until the message is stored with sequence 1, so the chat has something unread when it is
  // opened.
  ASSERT_TRUE(TestPeer::waitFor([&] { return engineHost()->store()->maxSeqOf(kChat.toStdString()) == 1; }, 8000));
  ChatPanel* main = show(kLockedChat);
  // The list's refresh after the lock comes late.
  peer.route("GET", "/v1/conversations", testing::delayed(PeerResponse::envelope(0, kList), 4000));
  locks()->toggleChatLock(kChat, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return main->toastText() == i18n.tr("chatlock.locked_done"); }, 8000));
  // Unlike a chat locked while on show, this one gets no unlock, because another chat was on the
  // panel.
  EXPECT_FALSE(locks()->unlockedChats().contains(kChat));
  EXPECT_TRUE(locks()->isChatGated(kChat));

  // Taken before the chat opens, so that reports sent earlier do not count against it.
  const int reports = frames.count(v1::CMD_READ_REPORT);
  ChatPanel* panel = show(kChat);
  ASSERT_NE(findChatLockGate(panel), nullptr);
  EXPECT_FALSE(chatBinder()->readGate(panel));
  // Time for a wrongly sent report to arrive, and still well within the delay of the list.
  QTest::qWait(300);
  EXPECT_EQ(engineHost()->store()->readSeq(kChat.toStdString(), "10001"), 0u);
  EXPECT_EQ(frames.count(v1::CMD_READ_REPORT), reports);

  // The passcode opens it, and then what it shows is read.
  typeInto(panel, QStringLiteral("123456"));
  ASSERT_TRUE(waitOpen(panel));
  // The read position moves from 0 to 1, the sequence of the one stored message, only after the
  // gate is gone.
  EXPECT_TRUE(TestPeer::waitFor([&] { return engineHost()->store()->readSeq(kChat.toStdString(), "10001") == 1; }, 8000));
}

TEST_F(AppControllerChatLock, TheSecurityPushReloadsTheDeviceLock) {
  signedIn();
  // The security page, which loads the device lock, comes with the Me pages when they are first shown.
  mainWindow()->showMePages();
  // Without this hook the push would have nothing to call, so it is checked before the push is
  // sent.
  ASSERT_TRUE(static_cast<bool>(pushDispatcher()->hooks.reloadDeviceLock));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/users/me/device-lock").isEmpty(); }, 8000));
  // Showing the page already loads the device lock, so the push is judged by growth over this
  // count.
  const qsizetype loads = peer.requestsTo("/v1/users/me/device-lock").size();
  ASSERT_TRUE(frames.notify("security_changed", "{}"));
  EXPECT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/users/me/device-lock").size() > loads; }, 8000));
}

}  // namespace
}  // namespace pellumo::desktop::test
