// The one-to-one call signalling against the local test peer: REST over real sockets, pushes through
// the chat connection, media faked.
#include "desktop/calls/call_controller.h"

#include <QJsonArray>

#include "tests/desktop/calls/call_test_support.h"
#include "tests/desktop/calls/fake_call_media.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::delayed;
using pellumo::testing::jsonBody;

// Builds the call object that replies and pushes share. An end_reason goes in only when the string
// is not empty, so a ringing or active call carries no such field at all; the pointer is
// dereferenced and must not be null.
QByteArray callJson(const char* id, const char* caller, const char* callee, const char* media, const char* state,
                    const char* endReason = "") {
  QJsonObject call;
  call.insert(QStringLiteral("call_id"), QString::fromLatin1(id));
  call.insert(QStringLiteral("caller_id"), QString::fromLatin1(caller));
  call.insert(QStringLiteral("callee_id"), QString::fromLatin1(callee));
  call.insert(QStringLiteral("media"), QString::fromLatin1(media));
  call.insert(QStringLiteral("state"), QString::fromLatin1(state));
  if (*endReason) call.insert(QStringLiteral("end_reason"), QString::fromLatin1(endReason));
  return compactJson(call);
}

// Splices the call's bytes in as they are, so the argument has to be one complete JSON object such
// as callJson returns.
QByteArray startReply(const QByteArray& call) {
  return "{\"call\":" + call + ",\"ice\":[{\"urls\":\"stun:127.0.0.1:3478\"}]}";
}

// One controller under test with fake media. Tests set the server's answers first, then act on the
// controller, deliver pushes, or emit the fake's signals in place of real media. What a push or a
// reply causes comes later and has to be waited for; what a direct call or an emitted signal
// causes is mostly checked on the next line.
class CallControllerTest : public CallPeerFixture {
 protected:
  void SetUp() override {
    CallPeerFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // controller would be built on a fixture that is not ready.
    if (HasFatalFailure()) return;
    controller = makeController(userId);
    // This is how the tests' push calls reach the controller: through the host's notification
    // signal, not by a direct call. The controller is the receiver, so the connection ends when it
    // is destroyed.
    QObject::connect(host.get(), &EngineHost::notifiedPayload, controller.get(), &CallController::handlePush);
  }
  void TearDown() override {
    // The controller was built on the base fixture's api and listens to its host, so it goes
    // before the base takes its own parts down.
    controller.reset();
    CallPeerFixture::TearDown();
  }

  // The factory runs when the controller needs media, not here, so videoReady is read at that
  // moment and medias grows by one with each call that gets as far as media.
  std::unique_ptr<CallController> makeController(const QString& self) {
    auto c = std::make_unique<CallController>(*api, self, [this](QObject* parent) {
      auto* media = new FakeCallMedia(parent);
      media->ready = videoReady;
      medias.append(media);
      return media;
    });
    // Short delays let an ended call leave current() soon, so a test can see the removal or go on
    // to a second call; the waits for it allow 2000 ms or more.
    c->setClearDelays(300, 400);
    return c;
  }

  // Reads through current() without a check, so a call must exist. waitState does check, and fits
  // where the call may not be there yet or may already be gone.
  [[nodiscard]] CallState state() const { return controller->current()->state; }
  [[nodiscard]] bool waitState(CallState s, int ms = 5000) const {
    return TestPeer::waitFor([&] { return controller->current() && controller->current()->state == s; }, ms);
  }

  // An outgoing video call to 2002, accepted, media created.
  void connectOutgoing(bool video = true, const char* callId = "c1") {
    const char* media = video ? "video" : "voice";
    // The route has to be in place before startCall sends its request.
    answer("/v1/calls", PeerResponse::envelope(0, startReply(callJson(callId, "1001", "2002", media, "ringing"))));
    controller->startCall(QStringLiteral("2002"), video);
    // A dialling call has no id until the start reply brings one. Waiting for it here means the
    // accept below meets a call whose id is known and is not held back.
    ASSERT_TRUE(TestPeer::waitFor([&] { return controller->current() && !controller->current()->callId.isEmpty(); }));
    push("call_accepted", callJson(callId, "1001", "2002", media, "active"));
    ASSERT_TRUE(waitState(CallState::Connecting));
    ASSERT_NE(controller->media(), nullptr);
  }

  // An incoming voice call from 3003, accepted, media created.
  void connectIncoming(bool video = false) {
    push("call_invite", callJson("in1", "3003", "1001", video ? "video" : "voice", "ringing"));
    // The invite must have been handled before accept is called, since there is no call to accept
    // until then.
    ASSERT_TRUE(waitState(CallState::Ringing));
    controller->accept(false);
    // accept moves the call to Connecting at once, but the media is created after the server has
    // answered, so the state alone would not show that fake() can be used.
    ASSERT_TRUE(TestPeer::waitFor([&] { return controller->media() != nullptr; }));
  }

  // The cast holds because makeController's factory creates nothing but FakeCallMedia. Before
  // media exists the result is null, which tests compare against.
  FakeCallMedia* fake() const { return static_cast<FakeCallMedia*>(controller->media()); }

  std::unique_ptr<CallController> controller;
  // Each media the factory made, oldest first. The pointers turn null when the media is deleted,
  // so a test can still ask about one its controller has let go.
  QList<QPointer<FakeCallMedia>> medias;
  // The ready value a new media starts with. Media that already exists is changed through its own
  // ready field instead.
  bool videoReady = false;
};

TEST_F(CallControllerTest, StartPostsTheRequestAndAnEarlyAcceptIsHeldUntilTheReply) {
  // The 400 ms delay keeps the call without an id long enough for the accept to arrive before the
  // reply.
  answer("/v1/calls", delayed(PeerResponse::envelope(0, startReply(callJson("c1", "1001", "2002", "video", "ringing"))), 400));
  controller->startCall(QStringLiteral("2002"), true);
  ASSERT_TRUE(controller->current());
  EXPECT_EQ(state(), CallState::Dialling);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls").isEmpty(); }));
  const QJsonObject body = jsonBody(requestsEndingIn("/v1/calls").first());
  EXPECT_EQ(body.value(QStringLiteral("peer_id")).toString(), QStringLiteral("2002"));
  EXPECT_EQ(body.value(QStringLiteral("media")).toString(), QStringLiteral("video"));
  EXPECT_EQ(body.value(QStringLiteral("client_call_id")).toString().size(), 36);

  push("call_accepted", callJson("c1", "1001", "2002", "video", "active"));
  settle();
  // The controller cannot yet tell that c1 is its own call, so the accept must neither move the
  // state nor create media.
  EXPECT_EQ(state(), CallState::Dialling);
  EXPECT_EQ(controller->media(), nullptr);

  // The accept is not pushed a second time: this change comes from the held one, applied once the
  // reply names c1.
  ASSERT_TRUE(waitState(CallState::Connecting));
  EXPECT_EQ(controller->current()->callId, QStringLiteral("c1"));
  ASSERT_NE(fake(), nullptr);
  // The order matters: the camera choice is set before start, and the offer is asked for after it.
  // Only the first three entries are compared, so later ones do not disturb the test.
  EXPECT_EQ(fake()->log.mid(0, 3),
            (QStringList{QStringLiteral("camera:1"), QStringLiteral("start:1:1"), QStringLiteral("createOffer")}));
}

TEST_F(CallControllerTest, AnEarlyEndIsHeldAndEndsTheCallWithItsReason) {
  answer("/v1/calls", delayed(PeerResponse::envelope(0, startReply(callJson("c1", "1001", "2002", "voice", "ringing"))), 300));
  controller->startCall(QStringLiteral("2002"), false);
  push("call_ended", callJson("c1", "1001", "2002", "voice", "ended", "busy"));
  settle();
  EXPECT_EQ(state(), CallState::Dialling);
  ASSERT_TRUE(waitState(CallState::Ended));
  // The reason "busy" came with the held push alone, as the start reply says "ringing", so this
  // key shows that the push was kept whole and not just noted as an end.
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.record_peer_busy"));
  // Removed after the ended delay.
  EXPECT_TRUE(TestPeer::waitFor([&] { return !controller->current(); }, 2000));
}

TEST_F(CallControllerTest, HangingUpWhileDiallingHangsUpTheCallTheReplyCreated) {
  answer("/v1/calls", delayed(PeerResponse::envelope(0, startReply(callJson("c1", "1001", "2002", "voice", "ringing"))), 300));
  controller->startCall(QStringLiteral("2002"), false);
  controller->hangup();
  // The call ends locally at once, though the server cannot be told yet: the hang-up's path needs
  // the id that comes with the reply 300 ms later.
  EXPECT_EQ(state(), CallState::Ended);
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.record_canceled"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/c1/hangup").isEmpty(); }));
  // An empty object, not a failure: the call was canceled before anyone accepted it. After an
  // accept without connected media the body would be {"failed":true}.
  EXPECT_EQ(requestsEndingIn("/v1/calls/c1/hangup").first().body, QByteArray("{}"));
}

// Dropping the call (the program's end) tells the server as hanging up does and reports its answer:
// a ringing call is refused, one still dialling hung up once its start is answered.
TEST_F(CallControllerTest, DroppingTheCallReportsTheServersAnswer) {
  // Counts the callbacks over the whole test, so the expected value grows from 1 to 4, one for
  // each drop.
  int answered = 0;
  auto count = [&answered] { ++answered; };
  controller->dropCurrentCall(count);
  EXPECT_EQ(answered, 1) << "nothing to tell";

  answer("/v1/calls", delayed(PeerResponse::envelope(0, startReply(callJson("c1", "1001", "2002", "voice", "ringing"))), 300));
  // The 200 ms answer opens a gap between the hang-up reaching the server and its reply. In that
  // gap the count must still be 1, which shows that the callback waits for the answer and not
  // merely for the sending.
  answer("/hangup", delayed(PeerResponse::envelope(0, "{}"), 200));
  controller->startCall(QStringLiteral("2002"), false);
  controller->dropCurrentCall(count);
  // Unlike hangup, which leaves an ended call with a notice to show, a drop removes the call at
  // once while its request is still to be sent.
  EXPECT_FALSE(controller->current());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/c1/hangup").isEmpty(); }));
  EXPECT_EQ(answered, 1) << "before the hang-up's answer";
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered == 2; }));

  // Takes away the delayed c1 routes, so the next call gets its own start reply for c2.
  answers.clear();
  connectOutgoing(false, "c2");
  controller->dropCurrentCall(count);
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered == 3; }));
  EXPECT_EQ(requestsEndingIn("/v1/calls/c2/hangup").first().body, QByteArray(R"({"failed":true})"))
      << "never connected";

  push("call_invite", callJson("in1", "3003", "1001", "voice", "ringing"));
  ASSERT_TRUE(waitState(CallState::Ringing));
  controller->dropCurrentCall(count);
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered == 4; }));
  // A call that is still ringing here is refused through reject; hangup is for calls this side
  // started or accepted.
  EXPECT_EQ(requestsEndingIn("/v1/calls/in1/reject").size(), 1);
  EXPECT_TRUE(requestsEndingIn("/v1/calls/in1/hangup").isEmpty());
}

TEST_F(CallControllerTest, StartFailuresEndWithTheirKey) {
  // The four ways a start can fail: an error code shown under its own number, a code with a key of
  // its own, a success reply that holds no call, and a connection dropped without a reply.
  const struct {
    PeerResponse reply;
    const char* key;
  } cases[] = {
      {PeerResponse::envelope(7002), "error.7002"},
      {PeerResponse::envelope(3002), "call.blocked"},
      {PeerResponse::envelope(0, "{}"), "call.start_failed"},
      {pellumo::testing::dropped(), "call.network_error"},
  };
  for (const auto& c : cases) {
    answers.clear();
    answer("/v1/calls", c.reply);
    controller->startCall(QStringLiteral("2002"), false);
    ASSERT_TRUE(waitState(CallState::Ended)) << c.key;
    EXPECT_EQ(controller->current()->endNoticeKey, QString::fromLatin1(c.key));
    // Waits for the removal, so each case starts from no call and not on top of the last one's
    // ended call.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current(); }, 3000));
  }
}

TEST_F(CallControllerTest, InvitesWhileBusyAreRejectedAsBusy) {
  bool groupBusy = false;
  // The hook is asked when an invite comes in, so changing groupBusy between two pushes changes
  // what happens to the next invite.
  controller->setBusyHook([&] { return groupBusy; });
  push("call_invite", callJson("in1", "3003", "1001", "voice", "ringing"));
  ASSERT_TRUE(waitState(CallState::Ringing));
  // The same invite again is ignored.
  push("call_invite", callJson("in1", "3003", "1001", "voice", "ringing"));
  push("call_invite", callJson("in2", "4004", "1001", "video", "ringing"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/in2/reject").isEmpty(); }));
  EXPECT_EQ(requestsEndingIn("/v1/calls/in2/reject").first().body, QByteArray(R"({"busy":true})"));
  // The repeated in1 invite was pushed before in2, so once in2's reject has been seen the repeat
  // has been dealt with as well, and its missing reject means something.
  EXPECT_TRUE(requestsEndingIn("/v1/calls/in1/reject").isEmpty());
  EXPECT_EQ(controller->current()->callId, QStringLiteral("in1"));

  // Declined, then ended: a new invite replaces the ended call unless the group call is busy.
  controller->reject();
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.record_rejected"));
  // The ended in1 does not count as busy by itself. With the hook saying true, in3 is refused;
  // with it saying false, in4 rings.
  groupBusy = true;
  push("call_invite", callJson("in3", "3003", "1001", "voice", "ringing"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/in3/reject").isEmpty(); }));
  groupBusy = false;
  push("call_invite", callJson("in4", "3003", "1001", "voice", "ringing"));
  ASSERT_TRUE(waitState(CallState::Ringing));
  EXPECT_EQ(controller->current()->callId, QStringLiteral("in4"));
  // Invites for someone else, or not ringing, are ignored.
  push("call_invite", callJson("in5", "3003", "9999", "voice", "ringing"));
  // Nothing marks an ignored invite, so the test can only give it time. As in4 is ringing, an
  // invite taken for this user would have been rejected as busy; no reject means it was passed
  // over.
  settle();
  EXPECT_TRUE(requestsEndingIn("/v1/calls/in5/reject").isEmpty());
}

TEST_F(CallControllerTest, VoiceOnlyAcceptAppliesTheOfferThatArrivedFirst) {
  // Holding the accept's answer for 300 ms leaves the controller without media while the offer and
  // the candidate arrive, so both have to be queued.
  answer("/accept", delayed(PeerResponse::envelope(0, R"({"ice":{"ice_servers":[{"urls":"turn:t","username":"u","credential":"c"}]}})"), 300));
  push("call_invite", callJson("in1", "3003", "1001", "video", "ringing"));
  ASSERT_TRUE(waitState(CallState::Ringing));
  EXPECT_TRUE(controller->current()->video);
  controller->accept(true);
  EXPECT_EQ(state(), CallState::Connecting);
  EXPECT_FALSE(controller->current()->video);
  EXPECT_TRUE(controller->current()->switchedToVoice);
  EXPECT_FALSE(controller->current()->cameraOn);
  EXPECT_FALSE(controller->current()->peerCameraOn);
  push("call_signal", R"({"call_id":"in1","kind":"offer","data":{"type":"offer","sdp":"remote-offer"}})");
  push("call_signal", R"({"call_id":"in1","kind":"candidate","data":{"candidate":"cand-1","sdpMid":"0"}})");
  ASSERT_TRUE(TestPeer::waitFor([&] { return controller->media() != nullptr; }));
  EXPECT_EQ(requestsEndingIn("/v1/calls/in1/accept").first().body, QByteArray(R"({"voice":true})"));
  // The whole log is compared: start comes before the queued signals, and the offer before the
  // candidate that belongs to it. The pushed candidate names no sdpMLineIndex, so one of the two
  // closing zeros is the value used when it is missing.
  EXPECT_EQ(fake()->log, (QStringList{QStringLiteral("camera:0"), QStringLiteral("start:1:0"),
                                      QStringLiteral("acceptOffer:remote-offer"), QStringLiteral("candidate:cand-1:0:0")}));
}

TEST_F(CallControllerTest, OneSignalIsInFlightAtATimeInOrder) {
  // Each signal is answered after 200 ms, so three sent one after another need at least 400 ms
  // before the last goes out.
  answer("/signal", delayed(PeerResponse::envelope(0, "{}"), 200));
  connectOutgoing();
  for (int i = 0; i < 3; ++i) emit fake()->localCandidate(QStringLiteral("cand-%1").arg(i), QStringLiteral("0"), i);
  // 100 ms is less than one answer takes: the first signal is still in flight, and a second
  // request here would mean they overlap.
  settle(100);
  EXPECT_EQ(requestsEndingIn("/v1/calls/c1/signal").size(), 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestsEndingIn("/v1/calls/c1/signal").size() == 3; }, 3000));
  const QList<PeerRequest> sent = requestsEndingIn("/v1/calls/c1/signal");
  for (int i = 0; i < 3; ++i) {
    const QJsonObject body = jsonBody(sent[i]);
    EXPECT_EQ(body.value(QStringLiteral("kind")).toString(), QStringLiteral("candidate"));
    // The index was set to the loop counter when the candidate was emitted, so 0, 1, 2 in the
    // received order proves that the queue kept the order.
    EXPECT_EQ(body.value(QStringLiteral("data")).toObject().value(QStringLiteral("sdpMLineIndex")).toInt(), i);
  }
}

TEST_F(CallControllerTest, MediaStatesTravelBothWays) {
  connectOutgoing();
  push("call_signal", R"({"call_id":"c1","kind":"media","data":{"mic":false}})");
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current()->peerMicOn; }));
  // A string is not a boolean, so "true" must leave the peer's microphone as it was, off, while
  // the camera field of the same signal is applied. Waiting for the camera shows that the signal
  // has been handled before the microphone is checked.
  push("call_signal", R"({"call_id":"c1","kind":"media","data":{"mic":"true","camera":false}})");
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current()->peerCameraOn; }));
  EXPECT_FALSE(controller->current()->peerMicOn);
  // Another call's signals are not applied.
  push("call_signal", R"({"call_id":"other","kind":"media","data":{"mic":true}})");
  settle();
  EXPECT_FALSE(controller->current()->peerMicOn);

  // The camera is reported on only while the media can send video.
  controller->toggleMic();
  // The first toggle reported while ready was false, so it sent camera false although the camera
  // was not switched off. The second turns the microphone back on and, with ready true, sends
  // camera true.
  fake()->ready = true;
  controller->toggleMic();
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestsEndingIn("/v1/calls/c1/signal").size() == 2; }));
  const QList<PeerRequest> sent = requestsEndingIn("/v1/calls/c1/signal");
  EXPECT_EQ(compactJson(jsonBody(sent[0]).value(QStringLiteral("data")).toObject()), QByteArray(R"({"camera":false,"mic":false})"));
  EXPECT_EQ(compactJson(jsonBody(sent[1]).value(QStringLiteral("data")).toObject()), QByteArray(R"({"camera":true,"mic":true})"));
  EXPECT_TRUE(fake()->log.contains(QStringLiteral("mic:0")));

  emit fake()->cameraUnavailable();
  EXPECT_TRUE(controller->current()->cameraUnavailable);
  EXPECT_FALSE(controller->current()->cameraOn);
}

TEST_F(CallControllerTest, InterruptionRestartsIceOnTheCallersSideAndTheWatchdogEndsIt) {
  // The first value is the watchdog that ends an interrupted call, the second the pause between
  // ICE restarts: at 60 ms several restarts fit into the 600 ms before the call would fail.
  controller->setRecoveryIntervals(600, 60);
  connectOutgoing();
  emit fake()->connected();
  ASSERT_EQ(state(), CallState::Active);
  EXPECT_GT(controller->current()->connectedAtMs, 0);
  emit fake()->disconnected();
  EXPECT_TRUE(controller->current()->interrupted);
  // Two restarts, not one, show that the controller repeats them while the interruption lasts.
  ASSERT_TRUE(TestPeer::waitFor([&] { return fake()->count(QStringLiteral("restartIce")) >= 2; }, 2000));
  emit fake()->connected();
  EXPECT_FALSE(controller->current()->interrupted);
  const int restarts = fake()->count(QStringLiteral("restartIce"));
  // 800 ms is longer than the 600 ms watchdog and many restart pauses, so a timer left running
  // after the recovery would show in one of the next two checks.
  settle(800);
  EXPECT_EQ(state(), CallState::Active);  // the watchdog stopped with the recovery
  EXPECT_EQ(fake()->count(QStringLiteral("restartIce")), restarts);

  // A failure while active counts as an interruption; without recovery the watchdog fails the call.
  emit fake()->failed();
  EXPECT_TRUE(controller->current()->interrupted);
  ASSERT_TRUE(waitState(CallState::Ended, 3000));
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_failed"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/c1/hangup").isEmpty(); }));
  EXPECT_EQ(requestsEndingIn("/v1/calls/c1/hangup").first().body, QByteArray(R"({"failed":true})"));
  ASSERT_FALSE(medias.isEmpty());
  // The controller may have deleted the media by now or only stopped it; either way it no longer
  // runs.
  EXPECT_TRUE(medias.first().isNull() || medias.first()->stopped);
}

// A muted peer still sends silence now and then: one that muted and then sends nothing at all is
// gone, and its call is interrupted and ended by the watchdog like any other.
TEST_F(CallControllerTest, APeerThatMutedAndSendsNothingIsInterruptedAndTheWatchdogEndsIt) {
  controller->setMediaStallTimeout(100);
  // The watchdog is far longer than the 100 ms stall limit, so the interruption can be seen before
  // the call ends. The restart pause is longer than the test.
  controller->setRecoveryIntervals(1500, 100000);
  connectIncoming();
  // The fake's answer to how long nothing has been heard. It is set before connecting, so the
  // stall check starts from a peer that is heard.
  fake()->silentMs = 0;
  emit fake()->connected();
  ASSERT_EQ(state(), CallState::Active);
  push("call_signal", R"({"call_id":"in1","kind":"media","data":{"mic":false}})");
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current()->peerMicOn; }));
  // Four times the stall limit, so a controller that took muting for silence would have
  // interrupted the call by now.
  settle(400);
  EXPECT_FALSE(controller->current()->interrupted) << "a muted peer that sends silence";

  // 60000 ms of silence is far above the limit of 100, so the next check interrupts the call even
  // though the peer is known to be muted.
  fake()->silentMs = 60000;
  ASSERT_TRUE(TestPeer::waitFor([&] { return controller->current()->interrupted; }, 3000));
  EXPECT_FALSE(controller->current()->peerMicOn);
  ASSERT_TRUE(waitState(CallState::Ended, 5000));
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_failed"));
}

TEST_F(CallControllerTest, TheCalleeNeverRestartsIce) {
  controller->setRecoveryIntervals(5000, 40);
  connectIncoming();
  emit fake()->connected();
  emit fake()->disconnected();
  // At a pause of 40 ms the caller's side would restart about seven times in 300 ms. The 5000 ms
  // watchdog keeps the call alive meanwhile, so the zero is not due to an ended call.
  settle(300);
  EXPECT_EQ(fake()->count(QStringLiteral("restartIce")), 0);
  EXPECT_TRUE(controller->current()->interrupted);
}

// A call hung up before its media connected tells the server it failed, so its record has no length;
// once connected, a hang-up is an ordinary end.
TEST_F(CallControllerTest, HangingUpBeforeTheMediaConnectedReportsACallThatFailed) {
  connectOutgoing(false);
  controller->hangup();
  EXPECT_EQ(state(), CallState::Ended);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/c1/hangup").isEmpty(); }));
  // The call was accepted and had media, but the fake never emitted connected, and that signal is
  // what decides between this body and the plain one for c2 below.
  EXPECT_EQ(requestsEndingIn("/v1/calls/c1/hangup").first().body, QByteArray(R"({"failed":true})"));

  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current(); }, 2000));
  answers.clear();
  connectOutgoing(false, "c2");
  emit fake()->connected();
  ASSERT_EQ(state(), CallState::Active);
  controller->hangup();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/c2/hangup").isEmpty(); }));
  EXPECT_EQ(requestsEndingIn("/v1/calls/c2/hangup").first().body, QByteArray("{}"));
}

TEST_F(CallControllerTest, ConnectingHasATimeLimit) {
  controller->setConnectTimeout(300);
  connectOutgoing();
  // A third of the 300 ms limit: the call must not be given up early.
  settle(100);
  EXPECT_EQ(state(), CallState::Connecting);
  ASSERT_TRUE(waitState(CallState::Ended, 2000));
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_failed"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/c1/hangup").isEmpty(); }));

  // Connected in time: the limit no longer applies.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current(); }, 2000));
  answers.clear();
  answer("/v1/calls", PeerResponse::envelope(0, startReply(callJson("c2", "1001", "2002", "voice", "ringing"))));
  controller->startCall(QStringLiteral("2002"), false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current()->callId.isEmpty(); }));
  push("call_accepted", callJson("c2", "1001", "2002", "voice", "active"));
  ASSERT_TRUE(waitState(CallState::Connecting));
  emit fake()->connected();
  // Well past the 300 ms limit, so a timer still running after the connection would have ended the
  // call.
  settle(500);
  EXPECT_EQ(state(), CallState::Active);
}

TEST_F(CallControllerTest, MediaFailureBeforeActiveFailsTheCall) {
  connectIncoming();
  emit fake()->failed();
  // No interruption and no watchdog here: those are for a call that was already active. Before
  // that a media failure ends the call within the signal itself.
  EXPECT_EQ(state(), CallState::Ended);
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_failed"));
}

TEST_F(CallControllerTest, KeepalivesAndServerEnds) {
  controller->setKeepaliveInterval(80);
  // The keepalive's answer is itself a source of ends: a call returned as ended closes the local
  // one with the reason it carries, here without any push.
  answer("/keepalive", PeerResponse::envelope(0, "{\"call\":" + callJson("c1", "1001", "2002", "video", "ended", "busy") + "}"));
  connectOutgoing();
  ASSERT_TRUE(waitState(CallState::Ended, 3000));
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.record_peer_busy"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current(); }, 2000));

  answers.clear();
  // This answer is an error with no call in it, so there is no reason to show and the call closes
  // with the general notice.
  answer("/keepalive", PeerResponse::envelope(7003));
  connectIncoming();
  ASSERT_TRUE(waitState(CallState::Ended, 3000));
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_done"));
}

TEST_F(CallControllerTest, HandledElsewhereRemovesOnlyARingingCall) {
  push("call_invite", callJson("in1", "3003", "1001", "voice", "ringing"));
  ASSERT_TRUE(waitState(CallState::Ringing));
  push("call_handled", R"({"call_id":"in1"})");
  ASSERT_TRUE(TestPeer::waitFor([&] { return !controller->current(); }));

  connectIncoming();
  // The same id again, but this side has accepted the call by now, so the notice must leave it
  // alone.
  push("call_handled", R"({"call_id":"in1"})");
  settle();
  ASSERT_TRUE(controller->current());
  EXPECT_EQ(state(), CallState::Connecting);
}

TEST_F(CallControllerTest, ReconcileRingsOrHangsUpAStaleServerCall) {
  // After a reconcile the server's current call is compared with having none here: one that still
  // rings for this user can be taken up as if its invite had just come.
  answer("/v1/calls/current", PeerResponse::envelope(0, "{\"call\":" + callJson("s1", "3003", "1001", "voice", "ringing") + "}"));
  controller->reconcile();
  ASSERT_TRUE(waitState(CallState::Ringing));
  EXPECT_EQ(controller->current()->callId, QStringLiteral("s1"));

  controller->dropCurrentCall();
  EXPECT_FALSE(controller->current());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/s1/reject").isEmpty(); }));
  answers.clear();
  // An active call cannot be resumed without its media, so the controller tells the server that it
  // failed instead of showing it.
  answer("/v1/calls/current", PeerResponse::envelope(0, "{\"call\":" + callJson("s2", "1001", "3003", "voice", "active") + "}"));
  controller->reconcile();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/calls/s2/hangup").isEmpty(); }));
  EXPECT_EQ(requestsEndingIn("/v1/calls/s2/hangup").first().body, QByteArray(R"({"failed":true})"));
}

TEST_F(CallControllerTest, StartCallOnlyFromNoCallOrEnded) {
  connectIncoming();
  controller->startCall(QStringLiteral("2002"), false);
  // A new outgoing call would have no id yet, so finding in1 shows that the request to start was
  // ignored.
  EXPECT_EQ(controller->current()->callId, QStringLiteral("in1"));
  controller->hangup();
  EXPECT_EQ(controller->current()->endNoticeKey, QStringLiteral("call.end_done"));
  // An empty peer starts nothing, and the ended call stays in place with its notice.
  controller->startCall(QString(), false);
  EXPECT_EQ(state(), CallState::Ended);
  controller->startCall(QStringLiteral("2002"), false);
  EXPECT_EQ(state(), CallState::Dialling);
}

// Qt folds "%2E%2E" back into a dot segment, so the REST client refuses such paths: a call id ".."
// never sends an action to another resource.
TEST_F(CallControllerTest, DotCallIdsNeverReachAnotherResource) {
  push("call_invite", R"({"call_id":"..","caller_id":"3003","callee_id":"1001","media":"voice","state":"ringing"})");
  ASSERT_TRUE(waitState(CallState::Ringing));
  controller->reject();
  // Clears the rejected call, so the next invite meets a controller without one.
  controller->dropCurrentCall();
  push("call_invite", R"({"call_id":"a/b c","caller_id":"3003","callee_id":"1001","media":"voice","state":"ringing"})");
  ASSERT_TRUE(waitState(CallState::Ringing));
  controller->reject();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/reject").isEmpty(); }));
  settle();
  const QList<PeerRequest> rejects = requestsEndingIn("/reject");
  // The search matches the ending alone, so it would also find a request for ".." that had folded
  // into /v1/reject. One result means that the second call's reject was the only one sent.
  ASSERT_EQ(rejects.size(), 1);
  // The slash and the space are encoded, which keeps the id within one path segment.
  EXPECT_EQ(rejects.first().path, QByteArray("/v1/calls/a%2Fb%20c/reject"));
}

// Two clients whose "signal" requests the relay turns into the other's "call_signal" pushes.
TEST_F(CallControllerTest, TwoControllersConnectThroughARelay) {
  // Declared before the callee that uses it, so it is destroyed after it. Its own token lets the
  // relay tell the two sides apart.
  ApiClient calleeApi(QUrl(peer.httpUrl()), 5000);
  calleeApi.setBearerToken(QStringLiteral("token-2"));
  auto callee = std::make_unique<CallController>(calleeApi, QStringLiteral("2002"), [](QObject* parent) {
    auto* m = new FakeCallMedia(parent);
    // Plays the callee's whole media side in one step: the answer, one candidate, then the
    // connection.
    m->onAcceptOffer = [](FakeCallMedia& self, const QString& sdp) {
      emit self.localDescription(QStringLiteral("answer"), QStringLiteral("answer-to-") + sdp);
      emit self.localCandidate(QStringLiteral("callee-cand"), QStringLiteral("0"), 0);
      emit self.connected();
    };
    return m;
  });
  auto relay = [&](CallController* to, const char* type, const QByteArray& payload) {
    // The push runs later, from the receiver's event loop, and not inside the route that caused
    // it. With the receiver as context it is dropped if that controller is gone by then.
    QTimer::singleShot(0, to, [to, type, payload] { to->handlePush(QString::fromLatin1(type), payload); });
  };
  answer("/v1/calls", [&](const PeerRequest&) {
    const QByteArray call = callJson("r1", "1001", "2002", "video", "ringing");
    relay(callee.get(), "call_invite", call);
    return PeerResponse::envelope(0, startReply(call));
  });
  answer("/accept", [&](const PeerRequest&) {
    relay(controller.get(), "call_accepted", callJson("r1", "1001", "2002", "video", "active"));
    return PeerResponse::envelope(0, "{}");
  });
  answer("/signal", [&](const PeerRequest& request) {
    CallController* to = request.header("authorization") == "Bearer token-1" ? callee.get() : controller.get();
    QJsonObject push = jsonBody(request);
    // The sender's body has no call id, as the request names it in its path, but the receiving
    // controller needs one to match the signal to its call.
    push.insert(QStringLiteral("call_id"), QStringLiteral("r1"));
    relay(to, "call_signal", compactJson(push));
    return PeerResponse::envelope(0, "{}");
  });

  controller->startCall(QStringLiteral("2002"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return callee->current() && callee->current()->state == CallState::Ringing; }));
  callee->accept(false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return controller->media() != nullptr; }));
  FakeCallMedia* caller = fake();
  // Set before the offer is emitted, because the answer that triggers it comes back through the
  // relay as soon as the event loop runs.
  caller->onApplyAnswer = [](FakeCallMedia& self, const QString&) { emit self.connected(); };
  emit caller->localDescription(QStringLiteral("offer"), QStringLiteral("offer-1"));
  emit caller->localCandidate(QStringLiteral("caller-cand"), QStringLiteral("0"), 0);

  ASSERT_TRUE(TestPeer::waitFor([&] { return state() == CallState::Active; }, 5000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return callee->current()->state == CallState::Active; }, 5000));
  auto* calleeMedia = static_cast<FakeCallMedia*>(callee->media());
  EXPECT_TRUE(calleeMedia->log.contains(QStringLiteral("acceptOffer:offer-1")));
  // Signals go one at a time, so the candidate follows the offer and may still be on its way when
  // both sides are active.
  EXPECT_TRUE(TestPeer::waitFor([&] { return calleeMedia->log.contains(QStringLiteral("candidate:caller-cand:0:0")); }));
  // No wait is needed: applying this answer is what made the caller's media report connected, and
  // the caller has been seen as active.
  EXPECT_TRUE(caller->log.contains(QStringLiteral("applyAnswer:answer-to-offer-1")));
  EXPECT_TRUE(TestPeer::waitFor([&] { return caller->log.contains(QStringLiteral("candidate:callee-cand:0:0")); }));

  callee->hangup();
  // The routes refer to this test's locals.
  answers.clear();
  callee.reset();
}

}  // namespace
}  // namespace pellumo::desktop::test
