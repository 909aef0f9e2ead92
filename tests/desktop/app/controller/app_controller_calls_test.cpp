// Calls as the controller wires them: the group call service lives with the main window and
// receives the pushes; the one-to-one and group call objects and their windows come with the
// account, serve the chats and the contact card, keep each other out and end with the account.
#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_bar.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/group_calls.h"
#include "desktop/calls/media/call_audio_io.h"
#include "desktop/calls/media/media_permissions.h"
#include "desktop/calls/media/rtc/call_media_rtc.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/controller/self_screenshots.h"
#include "desktop/app/controller/shell_wiring.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/calls/fake_call_media.h"
#include "tests/desktop/calls/rtc_fakes.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

// Call windows of either kind that exist now.
int callWindowsAlive() {
  int alive = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<CallWindow*>(top) || qobject_cast<GroupCallWindow*>(top)) ++alive;
  }
  return alive;
}

// Every permission the call actions ask about is recorded, and each is granted.
void recordPermissionAsks(QList<PermissionKind>& asked) {
  MediaPermissionHooks hooks;
  hooks.status = [&asked](PermissionKind kind) {
    asked.append(kind);
    return 0;
  };
  setMediaPermissionHooks(hooks);
}

using testing::TestPeer;

struct MicrophoneCounts {
  int made = 0;
  int destroyed = 0;
};

// A microphone whose destructor runs the event loop, as Qt 6.4's PulseAudio source does.
class SpinningMicrophone : public QObject {
 public:
  SpinningMicrophone(std::shared_ptr<MicrophoneCounts> counts, QObject* parent)
      : QObject(parent), counts_(std::move(counts)) {
    ++counts_->made;
    stream.open(QIODevice::ReadOnly);
  }
  ~SpinningMicrophone() override {
    if (++counts_->destroyed > 1) ADD_FAILURE() << "the microphone is destroyed a second time";
    QCoreApplication::processEvents();
  }
  QBuffer stream;

 private:
  std::shared_ptr<MicrophoneCounts> counts_;
};

// The call's audio with that microphone, made as the audio object's own child.
class SpinningMicrophoneIo : public CallAudioIo {
 public:
  explicit SpinningMicrophoneIo(std::shared_ptr<MicrophoneCounts> counts) : counts_(std::move(counts)) {}

 protected:
  Capture openCapture() override {
    auto* microphone = new SpinningMicrophone(counts_, this);
    return {microphone, &microphone->stream};
  }

 private:
  std::shared_ptr<MicrophoneCounts> counts_;
};

// Sends an event to a receiver that runs `action`: the action runs two event deliveries deep, as a
// click on a window's button does (the window system's event, then the widget's).
class NestedDelivery : public QObject {
 public:
  explicit NestedDelivery(std::function<void()> action) : action_(std::move(action)) {}
  static void run(const std::function<void()>& action) {
    NestedDelivery inner(action);
    NestedDelivery outer([&inner] {
      QEvent event(QEvent::User);
      QCoreApplication::sendEvent(&inner, &event);
    });
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&outer, &event);
  }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    action_();
    return true;
  }

 private:
  std::function<void()> action_;
};

// Runs the event loop as the program does, until the condition holds or the time is up.
bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  poll.start(10);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return condition();
}

// The visible call button whose caption is this text.
QToolButton* callButton(QWidget* window, const QString& caption) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text() != caption || !label->isVisible()) continue;
    if (auto* button = label->parentWidget()->findChild<QToolButton*>()) return button;
  }
  return nullptr;
}

class AppControllerCalls : public ControllerTest {
 protected:
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = startOnline();
    return app;
  }
};

// Signed in with fake media, so calls run without a WebRTC stack.
class AppControllerCallWiring : public ControllerTest {
 protected:
  void TearDown() override {
    setMediaPermissionHooks({});
    ControllerTest::TearDown();
  }

  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    const int entries = mainEntries + 1;
    AppController& app = makeController();
    seams().callMedia = [this](QObject* parent) -> CallMedia* {
      if (realMedia) return realMedia(parent);
      auto* media = new test::FakeCallMedia(parent);
      lastMedia = media;
      return media;
    };
    seams().groupCallMedia = [this](QObject* parent) {
      auto* media = new test::FakeGroupCallMedia(parent);
      lastGroupMedia = media;
      return media;
    };
    seams().runCallPicker = [this](MemberPickerDialog& picker) {
      ++pickers;
      return pickerAnswer ? pickerAnswer(picker) : int(QDialog::Rejected);
    };
    start();
    EXPECT_TRUE(waitMain(entries));
    EXPECT_TRUE(TestPeer::waitFor(
        [&] {
          return engineHost() && engineHost()->engine() &&
                 engineHost()->engine()->connectionState() == ConnectionState::online;
        },
        8000));
    return app;
  }

  static QByteArray oneToOne(const char* id, const char* caller, const char* callee, const char* state) {
    QJsonObject call{{"call_id", id}, {"caller_id", caller}, {"callee_id", callee}, {"media", "voice"}, {"state", state}};
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
  }
  static QByteArray groupCall(const char* media, const QStringList& participants, int max = 0) {
    QJsonArray people;
    for (const QString& id : participants) people.append(QJsonObject{{"user_id", id}});
    QJsonObject call{{"call_id", "gc1"}, {"group_id", "77"}, {"media", media}, {"state", "active"}, {"participants", people}};
    if (max > 0) call.insert(QStringLiteral("max_participants"), max);
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
  }
  // The group's running call as the service learns it from a push.
  void knownGroupCall(const char* media, const QStringList& participants, int max = 0) {
    ofAccount(&Account::groupCalls)->handlePush(QStringLiteral("group_call_updated"), groupCall(media, participants, max));
    ASSERT_TRUE(ofAccount(&Account::groupCalls)->callForGroup(QStringLiteral("77")));
  }
  // Joined through the server, with the media the fake factory made.
  void inGroupCall(const char* media, QStringList participants, int max = 0) {
    knownGroupCall(media, participants, max);
    if (HasFatalFailure()) return;
    participants.append(QStringLiteral("10001"));
    peer.route("POST", "/v1/group-calls/gc1/join",
               testing::PeerResponse::envelope(0, "{\"call\":" + groupCall(media, participants, max) +
                                                      ",\"livekit\":{\"url\":\"ws://127.0.0.1:1\",\"token\":\"t\"}}"));
    calls()->joinGroupCall(QStringLiteral("77"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return calls()->groupCallSession()->state() == GroupCallSession::InCall; }, 8000));
  }
  // An outgoing voice call to 20002 that the peer accepted and the media connected.
  void inCall() {
    routeStart("c1");
    calls()->startCallTo(QStringLiteral("20002"), false);
    ASSERT_TRUE(TestPeer::waitFor([&] { return calls()->callController()->current() && !calls()->callController()->current()->callId.isEmpty(); }, 8000));
    ASSERT_TRUE(frames.notify("call_accepted", oneToOne("c1", "10001", "20002", "active").toStdString()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return calls()->callController()->current()->state == CallState::Connecting; }, 8000));
    ASSERT_TRUE(lastMedia);
    emit lastMedia->connected();
    ASSERT_EQ(calls()->callController()->current()->state, CallState::Active);
  }
  void routeMembers(const QByteArray& members, int delayMs = 0) {
    peer.route("GET", "/v1/groups/77", testing::PeerResponse::envelope(0, R"({"id":"77","name":"Hikers","member_count":6})"));
    const testing::PeerResponse reply = testing::PeerResponse::envelope(0, members);
    peer.route("GET", "/v1/groups/77/members", delayMs > 0 ? testing::delayed(reply, delayMs) : reply);
  }

  void routeStart(const char* callId) {
    peer.route("POST", "/v1/calls",
               testing::PeerResponse::envelope(0, "{\"call\":" + oneToOne(callId, "10001", "20002", "ringing") + "}"));
  }

  // When set, the one-to-one calls get this media instead of the fake.
  CallMediaFactory realMedia;
  QPointer<test::FakeCallMedia> lastMedia;
  QPointer<test::FakeGroupCallMedia> lastGroupMedia;
  std::function<int(MemberPickerDialog&)> pickerAnswer;
  int pickers = 0;
};

TEST_F(AppControllerCallWiring, SignedOutThereAreNoCallObjects) {
  makeController();
  EXPECT_EQ(calls(), nullptr);
  // No group call window to invite from.
  EXPECT_EQ(callWindowsAlive(), 0);
  QList<PermissionKind> asked;
  recordPermissionAsks(asked);
  // The user starts calls from a panel the main window shows, through the controller's hooks;
  // signed out, such a panel's call requests start nothing and it gets no bar to join from.
  ChatPanel panel(i18n, nullptr, false);
  for (const QString& convId : {QStringLiteral("s_10001_20002"), QStringLiteral("g_77")}) {
    if (chats() && chats()->chatBinderShow) chats()->chatBinderShow(convId, &panel);
    if (locks()) locks()->onConversationShown(convId, &panel);
    emit panel.callRequested(convId, false);
    emit panel.callRequested(convId, true);
  }
  EXPECT_TRUE(panel.findChildren<GroupCallBar*>().isEmpty());
  TestPeer::waitFor([] { return false; }, 300);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(pickers, 0);
  EXPECT_EQ(callWindowsAlive(), 0);
  EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(AppControllerCallWiring, SigningInMakesTheCallObjectsAndWiresTheContactCardAndPanels) {
  signedIn();
  ASSERT_NE(calls()->callController(), nullptr);
  ASSERT_NE(calls()->callWindow(), nullptr);
  ASSERT_NE(calls()->groupCallSession(), nullptr);
  ASSERT_NE(calls()->groupCallWindow(), nullptr);
  EXPECT_TRUE(calls()->callWindow()->isHidden());
  EXPECT_TRUE(calls()->groupCallWindow()->isHidden());
  ContactDetail* detail = people()->contactDetail();
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->isCallVisible());
  EXPECT_TRUE(detail->isVideoCallVisible());
  ASSERT_NE(chatBinder()->groupCalls(), nullptr);

  // A pushed invite reaches the call window through the chat connection.
  ASSERT_TRUE(frames.notify("call_invite", oneToOne("in1", "20002", "10001", "ringing").toStdString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return calls()->callWindow()->isVisible(); }, 8000));
  ASSERT_TRUE(frames.notify("call_ended", oneToOne("in1", "20002", "10001", "ended").toStdString()));
  EXPECT_TRUE(TestPeer::waitFor([&] { return calls()->callController()->current()->state == CallState::Ended; }, 8000));

  // The contact card's call button starts a one-to-one call.
  calls()->callController()->dropCurrentCall();
  routeStart("c9");
  emit detail->callRequested(QStringLiteral("20002"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls").isEmpty(); }, 8000));
  EXPECT_EQ(testing::jsonBody(peer.requestsTo("/v1/calls").first()).value(QStringLiteral("peer_id")).toString(),
            QStringLiteral("20002"));
}

TEST_F(AppControllerCallWiring, EveryReturnToOnlineReconcilesOnce) {
  signedIn();
  TestPeer::waitFor([] { return false; }, 200);
  const qsizetype before = peer.requestsTo("/v1/calls/current").size();
  emit engineHost()->connectionStateChanged(2);
  emit engineHost()->connectionStateChanged(4);
  emit engineHost()->connectionStateChanged(3);
  emit engineHost()->connectionStateChanged(4);
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/calls/current").size() >= before + 2; }, 8000));
  TestPeer::waitFor([] { return false; }, 200);
  EXPECT_EQ(peer.requestsTo("/v1/calls/current").size(), before + 2);
}

TEST_F(AppControllerCallWiring, AGroupCallRefusesOneToOneInvitesAsBusy) {
  signedIn();
  inGroupCall("voice", {"20002"});
  ASSERT_TRUE(frames.notify("call_invite", oneToOne("in1", "30003", "10001", "ringing").toStdString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/in1/reject").isEmpty(); }, 8000));
  EXPECT_FALSE(calls()->hasActiveCall());

  // Calling the peer of a chat is refused on the main panel, before any permission is asked.
  QList<PermissionKind> asked;
  recordPermissionAsks(asked);
  calls()->startConversationCall(QStringLiteral("s_10001_20002"), false);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(mainWindow()->chatPanel()->toastText(), i18n.tr(QStringLiteral("call.busy_self")));
  EXPECT_FALSE(calls()->hasActiveCall());
}

TEST_F(AppControllerCallWiring, AOneToOneCallRefusesGroupRingsAndStarts) {
  signedIn();
  inCall();
  const QByteArray invite =
      "{\"call\":" + groupCall("voice", {"20002"}).chopped(1) + ",\"invited\":[\"10001\"]},\"inviter_id\":\"20002\"}";
  ASSERT_TRUE(frames.notify("group_call_invite", invite.toStdString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/reject").isEmpty(); }, 8000));
  EXPECT_NE(calls()->groupCallSession()->state(), GroupCallSession::Ringing);

  // Starting a group call in a group without one is refused on the requesting panel.
  ChatPanel* panel = mainWindow()->chatPanel();
  calls()->startGroupCall(panel, QStringLiteral("g_88"), false);
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("call.busy_self")));
  EXPECT_EQ(pickers, 0);
  EXPECT_TRUE(peer.requestsTo("/v1/groups/88/members").isEmpty());
}

TEST_F(AppControllerCallWiring, ARunningGroupCallIsJoinedWithItsOwnMedia) {
  signedIn();
  knownGroupCall("video", {"20002"});
  QList<PermissionKind> asked;
  recordPermissionAsks(asked);
  peer.route("POST", "/v1/group-calls/gc1/join", testing::PeerResponse::envelope(0, "{}"));
  calls()->startGroupCall(mainWindow()->chatPanel(), QStringLiteral("g_77"), false);
  EXPECT_EQ(asked, (QList<PermissionKind>{PermissionKind::Microphone, PermissionKind::Camera}));
  EXPECT_TRUE(calls()->groupCallSession()->isVideo());
  EXPECT_EQ(pickers, 0);
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/join").isEmpty(); }, 8000));
}

TEST_F(AppControllerCallWiring, TheStartPickerWaitsForTheMembersAndCancellingStartsNothing) {
  signedIn();
  routeMembers(R"({"members":[{"user_id":"10001"},{"user_id":"20002"},{"user_id":"30003"}]})", 400);
  QStringList shown;
  pickerAnswer = [&shown](MemberPickerDialog& picker) {
    shown = picker.shownNames();
    return int(QDialog::Rejected);
  };
  calls()->startGroupCall(mainWindow()->chatPanel(), QStringLiteral("g_77"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return pickers == 1; }, 8000));
  EXPECT_EQ(shown.size(), 2);  // never empty, and never the user themself
  TestPeer::waitFor([] { return false; }, 200);
  EXPECT_TRUE(peer.requestsTo("/v1/group-calls").isEmpty());

  // Picked members are rung with the new call.
  pickerAnswer = [](MemberPickerDialog& picker) {
    picker.setPicked(QStringLiteral("30003"), true);
    return int(QDialog::Accepted);
  };
  peer.route("POST", "/v1/group-calls", testing::PeerResponse::envelope(0, "{}"));
  calls()->startGroupCall(mainWindow()->chatPanel(), QStringLiteral("g_77"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls").isEmpty(); }, 8000));
  const QJsonObject body = testing::jsonBody(peer.requestsTo("/v1/group-calls").first());
  EXPECT_EQ(body.value(QStringLiteral("invitee_ids")).toArray(), QJsonArray{QStringLiteral("30003")});
  EXPECT_EQ(body.value(QStringLiteral("media")).toString(), QStringLiteral("video"));
}

// A group of 100,000: the picker lists every member but the user, names the rows it shows, and the
// pick reaches the call.
TEST_F(AppControllerCallWiring, TheStartPickerOfAHugeGroupNamesTheRowsItShows) {
  signedIn();
  constexpr int kMembers = 100000;
  QByteArray members = R"({"members":[{"user_id":"10001"})";
  for (int i = 1; i < kMembers; ++i) members += R"(,{"user_id":")" + QByteArray::number(200000 + i) + R"("})";
  members += "]}";
  routeMembers(members);
  int rows = 0;
  qsizetype namedWhenShown = -1;
  int inView = 0;
  pickerAnswer = [&](MemberPickerDialog& picker) {
    rows = picker.candidateView()->model()->rowCount();
    picker.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&picker));
    EXPECT_TRUE(QTest::qWaitFor([&picker] { return picker.namesAsked() > 0; }));
    QTest::qWait(50);
    namedWhenShown = picker.namesAsked();
    inView = picker.candidateView()->viewport()->height() / std::max(1, picker.candidateView()->sizeHintForRow(0)) + 2;
    picker.setPicked(QStringLiteral("299999"), true);
    return int(QDialog::Accepted);
  };
  peer.route("POST", "/v1/group-calls", testing::PeerResponse::envelope(0, "{}"));
  calls()->startGroupCall(mainWindow()->chatPanel(), QStringLiteral("g_77"), false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls").isEmpty(); }, 20000));
  EXPECT_EQ(rows, kMembers - 1) << "every member but the user, in the group's order";
  EXPECT_GT(namedWhenShown, 0) << "named as painted";
  EXPECT_LE(namedWhenShown, inView);
  EXPECT_EQ(testing::jsonBody(peer.requestsTo("/v1/group-calls").first()).value(QStringLiteral("invitee_ids")).toArray(),
            QJsonArray{QStringLiteral("299999")});
}

TEST_F(AppControllerCallWiring, InvitingFillsOnlyThePlacesLeft) {
  signedIn();
  inGroupCall("voice", {"20002"}, 8);
  QStringList listed{"10001", "20002", "30003", "40004", "50005"};
  routeMembers(R"({"members":[{"user_id":"10001"},{"user_id":"20002"},{"user_id":"30003"},{"user_id":"40004"},)"
               R"({"user_id":"50005"},{"user_id":"60006"},{"user_id":"70007"},{"user_id":"80008"},{"user_id":"90009"}]})");
  QStringList picked;
  pickerAnswer = [&picked](MemberPickerDialog& picker) {
    for (const char* id : {"60006", "70007", "80008", "90009"}) picker.setPicked(QString::fromLatin1(id), true);
    picked = picker.pickedIds();
    return int(QDialog::Accepted);
  };
  peer.route("POST", "/v1/group-calls/gc1/invite", testing::PeerResponse::envelope(0, "{}"));
  emit calls()->groupCallWindow()->addMemberRequested(QStringLiteral("77"), listed);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/invite").isEmpty(); }, 8000));
  EXPECT_EQ(picked, (QStringList{"60006", "70007", "80008"}));
  EXPECT_EQ(testing::jsonBody(peer.requestsTo("/v1/group-calls/gc1/invite").first()).value(QStringLiteral("user_ids")).toArray().size(), 3);

  // A full call shows the tip with its own size and opens no picker.
  for (int i = 0; i < 3; ++i) listed.append(QString::number(60006 + i * 10001));
  calls()->inviteToGroupCall(QStringLiteral("77"), listed);
  EXPECT_EQ(pickers, 1);
  EXPECT_EQ(calls()->groupCallWindow()->noticeText(), i18n.tr(QStringLiteral("call.group_full_tip"), {{"max", "8"}}));
}

TEST_F(AppControllerCallWiring, SixteenListedWithoutAServerMaximumIsFull) {
  signedIn();
  inGroupCall("voice", {"20002"});
  QStringList listed;
  for (int i = 0; i < 16; ++i) listed.append(QString::number(10001 + i));
  calls()->inviteToGroupCall(QStringLiteral("77"), listed);
  EXPECT_EQ(pickers, 0);
  EXPECT_EQ(calls()->groupCallWindow()->noticeText(), i18n.tr(QStringLiteral("call.group_full_tip"), {{"max", "16"}}));
}

TEST_F(AppControllerCallWiring, GroupNoticesToastTheKeyOrTheCodesText) {
  signedIn();
  ChatPanel* panel = mainWindow()->chatPanel();
  emit calls()->groupCallSession()->notice(QStringLiteral("call.busy_self"), 0);
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("call.busy_self")));
  emit calls()->groupCallSession()->notice(QStringLiteral("call.busy_self"), 5013);
  EXPECT_EQ(panel->toastText(), i18n.errorText(5013));
}

// Runs the program's event loop until something quits it; 7 when nothing did.
int runUntilQuit(int guardMs = 8000) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(guardMs);
  return QApplication::exec();
}

// Every way of quitting during a call ends it first: the hang-up of a one-to-one call, or the leave
// of a group call, reaches the service while the event loop still runs, and the program then quits.
// Left to the account's teardown after the event loop, neither would ever leave.
TEST_F(AppControllerCallWiring, EveryWayOfQuittingEndsTheCallFirst) {
  struct Way {
    const char* name;
    std::function<void(AppController&)> quit;
  };
  const std::vector<Way> ways = {
      {"the main window closed without a tray", [this](AppController&) { mainWindow()->close(); }},
      {"the tray's Quit", [](AppController& app) { emit app.shell().trayIcon()->quitRequested(); }},
      {"a relaunch", [this](AppController&) { emit mainWindow()->relaunchRequested(); }},
      // As the program's end on a termination signal does.
      {"the session's end", [](AppController& app) {
         app.whenCallsEnded([] {
           QCoreApplication::quit();
           QCoreApplication::exit(0);
         });
       }},
  };
  for (const bool group : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (group ? ", group call" : ", one-to-one call"));
      AppController& app = signedIn();
      const QByteArray path = group ? "/v1/group-calls/gc1/leave" : "/v1/calls/c1/hangup";
      peer.route("POST", path, testing::delayed(testing::PeerResponse::envelope(0, "{}"), 300));
      if (group) {
        inGroupCall("voice", {"20002"});
      } else {
        inCall();
      }
      if (HasFatalFailure()) return;
      ASSERT_TRUE(peer.requestsTo(path).isEmpty());
      QTimer::singleShot(0, &app, [&app, &way] { way.quit(app); });
      EXPECT_EQ(runUntilQuit(), 0);
      EXPECT_EQ(peer.requestsTo(path).size(), 1) << "told the service before the event loop ended";
      resetController();
      peer.clearRequests();
    }
  }
}

// A call still dialling when the program quits: the start's answer names the call, which is hung
// up before the program ends.
TEST_F(AppControllerCallWiring, QuittingWhileDiallingHangsUpTheCallTheStartMakes) {
  AppController& app = signedIn();
  peer.route("POST", "/v1/calls",
             testing::delayed(testing::PeerResponse::envelope(
                                  0, "{\"call\":" + oneToOne("c1", "10001", "20002", "ringing") + "}"),
                              400));
  calls()->startCallTo(QStringLiteral("20002"), false);
  ASSERT_TRUE(calls()->callController()->isBusy());
  QTimer::singleShot(0, &app, [this] { mainWindow()->close(); });
  EXPECT_EQ(runUntilQuit(), 0);
  EXPECT_EQ(peer.requestsTo("/v1/calls/c1/hangup").size(), 1);
}

// A service that never answers the hang-up keeps the program only a short while.
TEST_F(AppControllerCallWiring, QuittingWaitsForTheHangUpsAnswerOnlyAShortWhile) {
  AppController& app = signedIn();
  peer.route("POST", "/v1/calls/c1/hangup", testing::delayed(testing::PeerResponse::envelope(0, "{}"), 60000));
  inCall();
  QTimer::singleShot(0, &app, [this] { mainWindow()->close(); });
  EXPECT_EQ(runUntilQuit(), 0);
  EXPECT_EQ(peer.requestsTo("/v1/calls/c1/hangup").size(), 1);
}

TEST_F(AppControllerCallWiring, LoggingOutMidCallHangsUpOnce) {
  signedIn();
  inCall();
  const QPointer<CallController> controller(calls()->callController());
  const QPointer<CallWindow> window(calls()->callWindow());
  const QPointer<GroupCallSession> groupSession(calls()->groupCallSession());
  const QPointer<GroupCallWindow> groupWindow(calls()->groupCallWindow());
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(calls(), nullptr);
  EXPECT_EQ(controller, nullptr);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(groupSession, nullptr);
  EXPECT_EQ(groupWindow, nullptr);
  EXPECT_EQ(callWindowsAlive(), 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/c1/hangup").isEmpty(); }, 8000));
  TestPeer::waitFor([] { return false; }, 300);
  EXPECT_EQ(peer.requestsTo("/v1/calls/c1/hangup").size(), 1);
  // While the session still let it through: before the logout.
  QStringList order;
  for (const testing::PeerRequest& request : peer.requests()) {
    if (request.path == "/v1/calls/c1/hangup" || request.path == "/v1/auth/logout")
      order.append(QString::fromLatin1(request.path));
  }
  EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(), "/v1/calls/c1/hangup, /v1/auth/logout");
}

// Hang Up pressed while an accepted call still connects: the microphone's destructor runs the event
// loop, where the deferred deletion of the call's media comes due. The microphone goes once, the
// program goes on, and the hang-up reaches the service.
TEST_F(AppControllerCallWiring, HangingUpWhileConnectingDestroysTheMicrophoneOnceAndSendsTheHangUp) {
  if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
  auto counts = std::make_shared<MicrophoneCounts>();
  realMedia = [counts](QObject* parent) { return new CallMediaRtc(parent, new SpinningMicrophoneIo(counts)); };
  signedIn();
  peer.route("POST", "/v1/calls/in1/accept", testing::PeerResponse::envelope(0, R"({"ice":[]})"));
  ASSERT_TRUE(frames.notify("call_invite", oneToOne("in1", "20002", "10001", "ringing").toStdString()));
  CallWindow* window = calls()->callWindow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->isVisible(); }, 8000));
  QToolButton* accept = callButton(window, i18n.tr(QStringLiteral("call.accept")));
  ASSERT_NE(accept, nullptr);
  QTest::mouseClick(accept, Qt::LeftButton);
  ASSERT_TRUE(TestPeer::waitFor([&] { return counts->made == 1; }, 8000));
  ASSERT_EQ(calls()->callController()->current()->state, CallState::Connecting);

  QToolButton* hangup = callButton(window, i18n.tr(QStringLiteral("call.hangup")));
  ASSERT_NE(hangup, nullptr);
  QTimer::singleShot(0, [hangup] { NestedDelivery::run([hangup] { QTest::mouseClick(hangup, Qt::LeftButton); }); });
  EXPECT_TRUE(runLoopUntil([&] { return counts->destroyed >= 1 && !calls()->callController()->media(); }, 8000));
  runLoopUntil([] { return false; }, 300);
  EXPECT_EQ(counts->destroyed, 1);
  EXPECT_EQ(calls()->callController()->current()->state, CallState::Ended);
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/in1/hangup").isEmpty(); }, 8000));
  EXPECT_EQ(peer.requestsTo("/v1/calls/in1/hangup").size(), 1);
}

// The connection does not notice a peer that vanished: media that stop arriving from the peer
// count as an interruption, with its notice and its watchdog; a muted peer still sends silence, so
// one that muted and then vanished is noticed as well.
TEST_F(AppControllerCallWiring, APeerWhoseMediaStopInterruptsTheCallAndItsWatchdogEndsIt) {
  signedIn();
  CallController* controller = calls()->callController();
  controller->setMediaStallTimeout(200);
  controller->setRecoveryIntervals(1500, 100000);
  inCall();
  const CallWindow* window = calls()->callWindow();
  auto interrupted = [&] { return controller->current() && controller->current()->interrupted; };
  auto peerSays = [&](const char* data) {
    ASSERT_TRUE(frames.notify("call_signal", std::string(R"({"call_id":"c1","kind":"media","data":)") + data + "}"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return controller->current()->peerMicOn == !QByteArray(data).contains("false"); }, 8000));
  };
  lastMedia->silentMs = 0;
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_FALSE(interrupted());

  // Muted, the peer still sends its silence: no interruption.
  peerSays(R"({"mic":false})");
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_FALSE(interrupted());

  // Muted and then nothing at all: the peer is gone, muted or not.
  lastMedia->silentMs = 60000;
  ASSERT_TRUE(TestPeer::waitFor(interrupted, 8000));
  EXPECT_EQ(window->noticeText(), i18n.tr(QStringLiteral("call.weak_network")));
  EXPECT_EQ(controller->current()->state, CallState::Active);
  lastMedia->silentMs = 0;
  ASSERT_TRUE(TestPeer::waitFor([&] { return !interrupted(); }, 8000));
  peerSays(R"({"mic":true})");

  // Unmuted and silent, the same.
  lastMedia->silentMs = 60000;
  ASSERT_TRUE(TestPeer::waitFor(interrupted, 8000));
  EXPECT_EQ(window->noticeText(), i18n.tr(QStringLiteral("call.weak_network")));

  // Media arriving again end the interruption.
  lastMedia->silentMs = 0;
  ASSERT_TRUE(TestPeer::waitFor([&] { return !interrupted(); }, 8000));
  EXPECT_TRUE(window->noticeText().isEmpty());

  // Silent for good, the call fails once the watchdog runs out, and the service hears of it.
  lastMedia->silentMs = 60000;
  ASSERT_TRUE(TestPeer::waitFor(interrupted, 8000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return controller->current()->state == CallState::Ended; }, 8000));
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_failed"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/c1/hangup").isEmpty(); }, 8000));
  EXPECT_TRUE(testing::jsonBody(peer.requestsTo("/v1/calls/c1/hangup").first()).value(QStringLiteral("failed")).toBool());
}

// There is no camera permission on this platform: a video call on a machine without a camera says
// the camera is missing, not that access was refused, and the peer's muting shows beside it. A
// microphone that goes is named before the camera: without it the peer hears nothing at all.
TEST_F(AppControllerCallWiring, AVideoCallWithoutACameraSaysSoAndTheMutedNoticeStillShows) {
  if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
  QPointer<test::FakeAudioIo> microphone;
  realMedia = [&microphone](QObject* parent) {
    auto* camera = new test::FakeVideoSource;
    camera->available = false;
    microphone = new test::FakeAudioIo(440);
    return new CallMediaRtc(parent, microphone, camera);
  };
  signedIn();
  const QByteArray video = R"({"call_id":"c1","caller_id":"10001","callee_id":"20002","media":"video","state":"%1"})";
  peer.route("POST", "/v1/calls", testing::PeerResponse::envelope(0, "{\"call\":" + QByteArray(video).replace("%1", "ringing") + "}"));
  calls()->startCallTo(QStringLiteral("20002"), true);
  CallController* controller = calls()->callController();
  ASSERT_TRUE(TestPeer::waitFor([&] { return controller->current() && !controller->current()->callId.isEmpty(); }, 8000));
  ASSERT_TRUE(frames.notify("call_accepted", QByteArray(video).replace("%1", "active").toStdString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return controller->current()->cameraUnavailable; }, 8000));
  const CallWindow* window = calls()->callWindow();
  EXPECT_TRUE(window->remoteVideoVisible());
  EXPECT_EQ(window->noticeText(), i18n.tr(QStringLiteral("scan.no_camera")));
  EXPECT_NE(window->noticeText(), i18n.tr(QStringLiteral("call.need_camera")));

  ASSERT_NE(controller->media(), nullptr);
  emit controller->media()->connected();
  ASSERT_EQ(controller->current()->state, CallState::Active);
  ASSERT_TRUE(frames.notify("call_signal", R"({"call_id":"c1","kind":"media","data":{"mic":false}})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current()->peerMicOn; }, 8000));
  EXPECT_EQ(window->peerMutedText(), i18n.tr(QStringLiteral("call.peer_muted")));
  EXPECT_EQ(window->noticeText(), i18n.tr(QStringLiteral("scan.no_camera")));
  ASSERT_TRUE(microphone);
  microphone->setMicrophone(false);
  EXPECT_EQ(window->noticeText(), i18n.tr(QStringLiteral("chat.voice_unavailable_app")));
  microphone->setMicrophone(true);
  EXPECT_EQ(window->noticeText(), i18n.tr(QStringLiteral("scan.no_camera")));
  controller->hangup();
}

// A voice call on a machine without a microphone: the window says so from the answer on, while the
// call runs and the peer is heard; a microphone that comes later is used and the notice goes.
TEST_F(AppControllerCallWiring, AVoiceCallWithoutAMicrophoneSaysSoUntilOneComes) {
  if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
  QPointer<test::FakeAudioIo> microphone;
  realMedia = [&microphone](QObject* parent) {
    microphone = new test::FakeAudioIo(440);
    microphone->microphone = false;
    return new CallMediaRtc(parent, microphone, new test::FakeVideoSource);
  };
  signedIn();
  peer.route("POST", "/v1/calls/in1/accept", testing::PeerResponse::envelope(0, R"({"ice":[]})"));
  ASSERT_TRUE(frames.notify("call_invite", oneToOne("in1", "20002", "10001", "ringing").toStdString()));
  CallWindow* window = calls()->callWindow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->isVisible(); }, 8000));
  EXPECT_TRUE(window->noticeText().isEmpty());
  QToolButton* accept = callButton(window, i18n.tr(QStringLiteral("call.accept")));
  ASSERT_NE(accept, nullptr);
  QTest::mouseClick(accept, Qt::LeftButton);
  const QString noMicrophone = i18n.tr(QStringLiteral("chat.voice_unavailable_app"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->noticeText() == noMicrophone; }, 8000));
  CallController* controller = calls()->callController();
  ASSERT_NE(controller->media(), nullptr);
  emit controller->media()->connected();
  ASSERT_EQ(controller->current()->state, CallState::Active);
  EXPECT_EQ(window->noticeText(), noMicrophone);
  ASSERT_TRUE(microphone);
  microphone->setMicrophone(true);
  EXPECT_TRUE(window->noticeText().isEmpty());
  controller->hangup();
}

TEST_F(AppControllerCallWiring, AGroupChatsBarShowsItsCallAndJoinsIt) {
  signedIn();
  peer.route("GET", "/v1/groups/77/call",
             testing::PeerResponse::envelope(0, "{\"call\":" + groupCall("voice", {"20002", "30003"}) + "}"));
  peer.route("POST", "/v1/group-calls/gc1/join", testing::PeerResponse::envelope(0, "{}"));
  mainWindow()->showConversation(QStringLiteral("g_77"));
  ChatPanel* panel = mainWindow()->chatPanel();
  auto* bar = panel->findChild<GroupCallBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !bar->isHidden(); }, 8000));
  EXPECT_EQ(bar->text(), i18n.tr(QStringLiteral("call.group_ongoing"), {{"count", "2"}}));
  EXPECT_TRUE(bar->joinVisible());
  bar->joinButton()->click();
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/join").isEmpty(); }, 8000));

  // A one-to-one chat offers the voice call, and its call button starts a call to the peer.
  mainWindow()->showConversation(QStringLiteral("s_10001_20002"));
  EXPECT_TRUE(panel->isVoiceCallButtonVisible());
  EXPECT_TRUE(bar->isHidden());
}

TEST(CallWindowWatch, EachAppearanceIsShotOnceUnderTheNextNumber) {
  qtApp();
  QTemporaryDir dir;
  const QString first = dir.path() + QStringLiteral("/实机_通话窗口_1.png");
  const QString second = dir.path() + QStringLiteral("/实机_通话窗口_2.png");
  QWidget window;
  window.setObjectName(QStringLiteral("callWindow"));
  window.resize(120, 90);
  CallWindowWatch watch;
  watchCallWindows(dir.path(), watch);
  EXPECT_EQ(watch.count, 0);
  window.show();
  watchCallWindows(dir.path(), watch);
  watchCallWindows(dir.path(), watch);
  EXPECT_EQ(watch.count, 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return QFile::exists(first); }, 5000));
  window.hide();
  watchCallWindows(dir.path(), watch);
  EXPECT_FALSE(watch.shown);
  // Shown again, it is shot under the next number; hidden before its shot, nothing is written.
  window.show();
  watchCallWindows(dir.path(), watch);
  EXPECT_EQ(watch.count, 2);
  window.hide();
  TestPeer::waitFor([] { return false; }, 1500);
  EXPECT_FALSE(QFile::exists(second));
}

}  // namespace
}  // namespace pellumo::desktop::test
