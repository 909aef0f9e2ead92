// The group call session over the group call service (against the local test peer) and faked media.
#include "desktop/calls/group_call_session.h"

#include <QJsonArray>
#include <QSignalSpy>

#include "tests/desktop/calls/call_test_support.h"
#include "tests/desktop/calls/fake_call_media.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::delayed;
using State = GroupCallSession::State;

// Drives a GroupCallSession on top of a GroupCalls service, with scripted server answers below and
// fake media beside it. The JSON builders make the bodies for answers and pushes. The fixture
// wires service, session and media factory together; a test then calls the session or pushes an
// event, waits for a state, and looks at the requests sent, the notices collected and the media
// log. Answers must be set before the action that sends the request. Many results arrive
// asynchronously, so they are waited for and not read at once.
QJsonObject sessionGroupCall(const QString& callId, const QString& groupId, const QString& media, const QStringList& participants,
                      const QStringList& invited = {}, const QString& state = QStringLiteral("active")) {
  QJsonArray people;
  for (const QString& id : participants) people.append(QJsonObject{{QStringLiteral("user_id"), id}});
  return QJsonObject{{QStringLiteral("call_id"), callId},   {QStringLiteral("group_id"), groupId},
                     {QStringLiteral("media"), media},      {QStringLiteral("state"), state},
                     {QStringLiteral("participants"), people}, {QStringLiteral("invited"), QJsonArray::fromStringList(invited)}};
}

// The body that answers a start or a join: the call itself plus the url and token that the session
// passes on to the media's join.
QByteArray entered(const QJsonObject& call) {
  return compactJson(QJsonObject{
      {QStringLiteral("call"), call},
      {QStringLiteral("livekit"), QJsonObject{{QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:9")},
                                              {QStringLiteral("token"), QStringLiteral("tok")}}}});
}

// The members are public because the lambdas in the transition table receive the fixture as an
// argument and work on it from outside.
class GroupCallSessionTest : public CallPeerFixture {
 public:  // the table rows of the session test drive the fixture
  void SetUp() override {
    CallPeerFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check
    // makeSession would go on with a fixture that is only half set up.
    if (HasFatalFailure()) return;
    makeSession();
  }

  // A fresh service and session with the default answers.
  void makeSession() {
    // The session holds a plain pointer to the service, so it has to be destroyed first. The rest
    // is put back to its defaults here because the transition table calls this once per row.
    session.reset();
    calls.reset();
    answers.clear();
    notices.clear();
    makeMedia = true;
    calls = std::make_unique<GroupCalls>(*api, userId);
    // The service is the receiver, so Qt drops this connection when the service is destroyed, and
    // a rebuilt one does not leave a second handler behind.
    QObject::connect(host.get(), &EngineHost::notifiedPayload, calls.get(), &GroupCalls::handlePush);
    // The session calls this when it needs media. Returning null plays the case where media cannot
    // be made. The test keeps only a QPointer, which turns null by itself once the object is
    // deleted.
    session = std::make_unique<GroupCallSession>(calls.get(), [this](QObject* parent) -> GroupCallMedia* {
      if (!makeMedia) return nullptr;
      media = new FakeGroupCallMedia(parent);
      return media.data();
    });
    // Keeps the Ended state short, so tests can wait for Idle, or for a ring that follows it,
    // without slowing the run.
    session->setEndDelay(150);
    // A notice carries either a key or a code, and both land in one list: a refusal with 4002 and
    // no key is stored as "4002".
    QObject::connect(session.get(), &GroupCallSession::notice, [this](const QString& key, int code) {
      notices.append(key.isEmpty() ? QString::number(code) : key);
    });
    // By default a start yields video call "new" in g1 and a join yields voice call "j1" in g2.
    // Tests that need other ids set their own answer.
    answer("/v1/group-calls", PeerResponse::envelope(0, entered(sessionGroupCall("new", "g1", "video", {userId}))));
    answer("/join", PeerResponse::envelope(0, entered(sessionGroupCall("j1", "g2", "voice", {userId}))));
  }
  void TearDown() override {
    // Both objects use what the base fixture owns, so they go before the base is torn down.
    session.reset();
    calls.reset();
    CallPeerFixture::TearDown();
  }

  [[nodiscard]] bool waitState(State s, int ms = 5000) const {
    return TestPeer::waitFor([&] { return session->state() == s; }, ms);
  }
  // User 7 is in the call and is also the inviter, while this user is only invited. Tests read the
  // state right after this returns, so the push has to be handled within the call.
  void ring(const char* callId = "r1", const char* groupId = "g3", const char* mediaKind = "video") {
    push("group_call_invite",
         compactJson(QJsonObject{{QStringLiteral("call"), sessionGroupCall(callId, groupId, mediaKind, {"7"}, {userId})},
                                 {QStringLiteral("inviter_id"), QStringLiteral("7")}}));
  }
  void knowGroup(const char* callId, const char* groupId) {
    answer(std::string("/v1/groups/") + groupId + "/call",
           PeerResponse::envelope(0, compactJson(QJsonObject{{QStringLiteral("call"), sessionGroupCall(callId, groupId, "voice", {"7"})}})));
    // joinGroup needs a call the service already knows for the group. Watching the group makes the
    // service fetch the answer set above, and the wait ends once that call is stored.
    calls->watchGroup(QString::fromLatin1(groupId), false, true);
    ASSERT_TRUE(TestPeer::waitFor([&] { return calls->callForGroup(QString::fromLatin1(groupId)).has_value(); }));
  }

  std::unique_ptr<GroupCalls> calls;
  std::unique_ptr<GroupCallSession> session;
  QPointer<FakeGroupCallMedia> media;
  bool makeMedia = true;
  QStringList notices;
};

TEST_F(GroupCallSessionTest, StartJoinsAndTheMediaIsDrivenInOrder) {
  // Muting before the start shows that the choice is carried into the call: the first entry in the
  // log below is mic:0.
  session->setMicMuted(true);
  ASSERT_TRUE(session->start(QStringLiteral("g1"), true, {QStringLiteral("5")}));
  EXPECT_EQ(session->state(), State::Joining);
  ASSERT_TRUE(waitState(State::InCall));
  ASSERT_TRUE(media);
  // The exact list also fixes the order: microphone and camera are set before the join, so the
  // user enters with the chosen state.
  EXPECT_EQ(media->log, (QStringList{QStringLiteral("mic:0"), QStringLiteral("camera:1"),
                                     QStringLiteral("join:ws://127.0.0.1:9:tok")}));
  EXPECT_EQ(session->currentCall()->callId, QStringLiteral("new"));
  // InCall follows from the server's answer alone. The media connects later and is tracked
  // separately, which is why its signal is emitted by hand.
  EXPECT_FALSE(session->mediaConnected());
  emit media->connected();
  EXPECT_TRUE(session->mediaConnected());
  EXPECT_GT(session->connectedAtMs(), 0);

  livekit::Participant other;
  other.identity = QStringLiteral("7");
  // TR_a has its flag set and TR_v does not, so user 7 shows as muted with the camera on.
  other.tracks.append(livekit::TrackInfo{QStringLiteral("TR_a"), 0, true, 2});
  other.tracks.append(livekit::TrackInfo{QStringLiteral("TR_v"), 1, false, 1});
  media->roster = {other};
  emit media->participantsChanged();
  EXPECT_TRUE(session->isRemoteMuted(QStringLiteral("7")));
  EXPECT_FALSE(session->isCameraOff(QStringLiteral("7")));
  // Somebody not in the roster counts as not muted but with the camera off, so the two defaults
  // differ.
  EXPECT_FALSE(session->isRemoteMuted(QStringLiteral("unknown")));
  EXPECT_TRUE(session->isCameraOff(QStringLiteral("unknown")));
  EXPECT_FALSE(session->isCameraOff(userId));

  QImage frame(4, 4, QImage::Format_RGB32);
  QSignalSpy frames(session.get(), &GroupCallSession::videoFrame);
  emit media->videoFrame(userId, frame);
  emit media->videoFrame(QStringLiteral("7"), frame);
  EXPECT_EQ(frames.count(), 2);
  // Turning the own camera off drops only the user's own last frame. The frame of user 7 has to
  // stay.
  session->setCameraEnabled(false);
  EXPECT_TRUE(session->latestFrame(userId).isNull());
  EXPECT_FALSE(session->latestFrame(QStringLiteral("7")).isNull());
  EXPECT_TRUE(media->log.contains(QStringLiteral("camera:0")));
  emit media->speakingChanged({QStringLiteral("7")});
  EXPECT_EQ(session->speakingUsers(), QStringList{QStringLiteral("7")});

  // Hanging up ends with "call ended", no notice, and leaves on the server.
  QPointer<FakeGroupCallMedia> old = media;
  session->hangup();
  EXPECT_EQ(session->state(), State::Ended);
  EXPECT_EQ(session->endKey(), QStringLiteral("call.end_done"));
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(session->latestFrame(QStringLiteral("7")).isNull());
  EXPECT_TRUE(session->speakingUsers().isEmpty());
  EXPECT_TRUE(!old || old->log.contains(QStringLiteral("leave")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/group-calls/new/leave").isEmpty(); }));
  ASSERT_TRUE(waitState(State::Idle, 2000));
  // The mute from the start of the test does not outlast the call.
  EXPECT_FALSE(session->micMuted());
}

TEST_F(GroupCallSessionTest, Transitions) {
  // One row is one transition: arrange brings a fresh session into the starting state, act
  // triggers the change. An empty endKey means the key is not checked, while the notices are
  // compared in every row, so an empty list demands that there were none.
  struct Row {
    const char* name;
    std::function<void(GroupCallSessionTest&)> arrange;
    std::function<void(GroupCallSessionTest&)> act;
    State expected;
    QString endKey;
    QStringList notices;
  };
  // The accept row rings with j1 and g2 to match the default join answer. A start that the server
  // refuses, or that never reaches it, ends with start_failed and a notice; media that is missing
  // or fails ends with end_failed and none.
  const Row rows[] = {
      {"idle, invite rings", [](auto&) {}, [](auto& t) { t.ring(); }, State::Ringing, {}, {}},
      {"ringing, reject", [](auto& t) { t.ring(); }, [](auto& t) { t.session->rejectRinging(); }, State::Idle, {}, {}},
      {"ringing, hangup declines", [](auto& t) { t.ring(); }, [](auto& t) { t.session->hangup(); }, State::Idle, {}, {}},
      {"ringing, handled elsewhere", [](auto& t) { t.ring(); },
       [](auto& t) { t.push("group_call_handled", R"({"call_id":"r1","state":"accepted"})"); }, State::Idle, {}, {}},
      {"ringing, accept joins", [](auto& t) { t.ring("j1", "g2"); },
       [](auto& t) { t.session->acceptRinging(); }, State::InCall, {}, {}},
      {"joining, network failure",
       [](auto& t) { t.answer("/v1/group-calls", pellumo::testing::dropped()); },
       [](auto& t) { t.session->start(QStringLiteral("g1"), false, {}); }, State::Ended,
       QStringLiteral("call.start_failed"), {QStringLiteral("call.network_error")}},
      {"joining, refused",
       [](auto& t) { t.answer("/v1/group-calls", PeerResponse::envelope(4002)); },
       [](auto& t) { t.session->start(QStringLiteral("g1"), false, {}); }, State::Ended,
       QStringLiteral("call.start_failed"), {QStringLiteral("4002")}},
      {"joining, no media", [](auto& t) { t.makeMedia = false; },
       [](auto& t) { t.session->start(QStringLiteral("g1"), false, {}); }, State::Ended,
       QStringLiteral("call.end_failed"), {}},
      {"in call, media fails", [](auto& t) { t.session->start(QStringLiteral("g1"), true, {}); },
       [](auto& t) { emit t.media->failed(QStringLiteral("signal_closed")); }, State::Ended,
       QStringLiteral("call.end_failed"), {}},
      {"in call, the server ends it", [](auto& t) { t.session->start(QStringLiteral("g1"), true, {}); },
       [](auto& t) { t.push("group_call_updated", compactJson(sessionGroupCall("new", "g1", "video", {}, {}, "ended"))); },
       State::Ended, QStringLiteral("call.end_done"), {}},
      {"in call, start again refused", [](auto& t) { t.session->start(QStringLiteral("g1"), true, {}); },
       [](auto& t) { EXPECT_FALSE(t.session->start(QStringLiteral("g1"), true, {})); }, State::InCall, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeSession();
    row.arrange(*this);
    // Gives an arranged start time to reach the call. Without it the row that emits failed could
    // find no media object yet.
    settle(100);
    row.act(*this);
    // A wrong state ends the whole test, so later rows do not run. The trace above names the row
    // that failed.
    ASSERT_TRUE(waitState(row.expected, 3000)) << int(session->state());
    if (!row.endKey.isEmpty()) {
      EXPECT_EQ(session->endKey(), row.endKey);
    }
    EXPECT_EQ(notices, row.notices);
  }
}

TEST_F(GroupCallSessionTest, ALateSuccessIsLeftAgain) {
  answers.clear();
  // The answer is held back for 300 ms so that the hangup comes while the start is still open. The
  // session has no call id to leave with at that point, and must leave "late" once the answer
  // names it.
  answer("/v1/group-calls", delayed(PeerResponse::envelope(0, entered(sessionGroupCall("late", "g1", "voice", {userId}))), 300));
  ASSERT_TRUE(session->start(QStringLiteral("g1"), false, {}));
  session->hangup();
  EXPECT_EQ(session->state(), State::Ended);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/group-calls/late/leave").isEmpty(); }, 3000));
  EXPECT_FALSE(calls->current());
  // The admission came after the hangup, so no media may have been created for it.
  EXPECT_FALSE(media);
}

// Hanging up tells the caller when the server has answered, whatever the state: a ringing call is
// refused, a joined one left, one still being joined left once the server let the user in.
TEST_F(GroupCallSessionTest, AHangUpsAnswerIsReportedInEveryState) {
  int answered = 0;
  // In Idle there is no request to wait for, so the callback runs before hangup returns.
  session->hangup([&answered] { ++answered; });
  EXPECT_EQ(answered, 1) << "nothing to tell";

  answers.clear();
  // Two delays separate the steps: the start is answered after 300 ms and the leave after another
  // 200. The callback must wait for the second, so the count is still 1 when the leave request is
  // seen.
  answer("/v1/group-calls", delayed(PeerResponse::envelope(0, entered(sessionGroupCall("late", "g1", "voice", {userId}))), 300));
  answer("/leave", delayed(PeerResponse::envelope(0, "{}"), 200));
  ASSERT_TRUE(session->start(QStringLiteral("g1"), false, {}));
  session->hangup([&answered] { ++answered; });
  EXPECT_EQ(answered, 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/group-calls/late/leave").isEmpty(); }, 3000));
  EXPECT_EQ(answered, 1) << "before the leave's answer";
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered == 2; }, 3000));

  answer("/v1/group-calls", PeerResponse::envelope(0, entered(sessionGroupCall("now", "g1", "voice", {userId}))));
  // The session is still in Ended from the hangup before, so the next start waits for Idle.
  ASSERT_TRUE(waitState(State::Idle));
  ASSERT_TRUE(session->start(QStringLiteral("g1"), false, {}));
  ASSERT_TRUE(waitState(State::InCall));
  session->hangup([&answered] { ++answered; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered == 3; }, 3000));
  EXPECT_EQ(requestsEndingIn("/v1/group-calls/now/leave").size(), 1);

  answer("/reject", PeerResponse::envelope(0, "{}"));
  ASSERT_TRUE(waitState(State::Idle));
  ring();
  ASSERT_TRUE(waitState(State::Ringing));
  // A ringing call was never joined, so hanging up sends a reject and the callback waits for its
  // answer.
  session->hangup([&answered] { ++answered; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered == 4; }, 3000));
  EXPECT_EQ(requestsEndingIn("/v1/group-calls/r1/reject").size(), 1);
}

TEST_F(GroupCallSessionTest, TheBusyHookRefusesWithANotice) {
  bool busy = true;
  // The hook reads the variable each time it is asked, so flipping busy below takes effect without
  // setting the hook again.
  session->setBusyHook([&] { return busy; });
  EXPECT_FALSE(session->start(QStringLiteral("g1"), false, {}));
  // The group has to be known first, so that the refusal of joinGroup comes from the hook and not
  // from a missing call.
  knowGroup("k1", "g4");
  EXPECT_FALSE(session->joinGroup(QStringLiteral("g4")));
  EXPECT_EQ(notices, (QStringList{QStringLiteral("call.busy_self"), QStringLiteral("call.busy_self")}));
  // An invite while busy is declined at once, without a signal.
  QSignalSpy changed(session.get(), &GroupCallSession::changed);
  ring();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/group-calls/r1/reject").isEmpty(); }));
  EXPECT_EQ(session->state(), State::Idle);
  EXPECT_EQ(changed.count(), 0);

  busy = false;
  ring("r2");
  ASSERT_EQ(session->state(), State::Ringing);
  busy = true;
  EXPECT_FALSE(session->acceptRinging());
  EXPECT_EQ(session->state(), State::Ringing);  // goes on ringing
  // The refused accept adds a third notice to the two from above. The declined invite added none.
  EXPECT_EQ(notices.size(), 3);
}

TEST_F(GroupCallSessionTest, JoiningAGroupDeclinesAnotherRingingInvite) {
  knowGroup("k1", "g4");
  ring("r1", "g3");
  ASSERT_EQ(session->state(), State::Ringing);
  // No call is known for this group, so the join fails at once and the invite goes on ringing.
  EXPECT_FALSE(session->joinGroup(QStringLiteral("unknown")));
  answer("/join", PeerResponse::envelope(0, entered(sessionGroupCall("k1", "g4", "voice", {userId}))));
  ASSERT_TRUE(session->joinGroup(QStringLiteral("g4")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/group-calls/r1/reject").isEmpty(); }));
  ASSERT_TRUE(waitState(State::InCall));
  // The joined call k1 is voice while the declined r1 was video, so the session must have taken
  // the kind from the joined one.
  EXPECT_FALSE(session->isVideo());

  // The ringing group's own call is joined without declining.
  session->hangup();
  ASSERT_TRUE(waitState(State::Idle, 2000));
  knowGroup("r5", "g5");
  // The invite and the known call share the id r5. Joining the group therefore answers the invite
  // itself, and a reject would turn down the very call being joined.
  ring("r5", "g5");
  answer("/join", PeerResponse::envelope(0, entered(sessionGroupCall("r5", "g5", "voice", {userId}))));
  ASSERT_TRUE(session->joinGroup(QStringLiteral("g5")));
  ASSERT_TRUE(waitState(State::InCall));
  EXPECT_TRUE(requestsEndingIn("/v1/group-calls/r5/reject").isEmpty());
}

TEST_F(GroupCallSessionTest, AnInviteDuringACallRingsAfterItEnds) {
  ASSERT_TRUE(session->start(QStringLiteral("g1"), true, {}));
  ASSERT_TRUE(waitState(State::InCall));
  // In a call the service does not ring; once the call is left it may.
  session->hangup();
  ring("r9", "g9", "voice");
  // The invite arrives while the ended call is still being shown, so it is held back. It rings
  // only when the end delay has run out.
  EXPECT_EQ(session->state(), State::Ended);
  ASSERT_TRUE(waitState(State::Ringing, 2000));
  EXPECT_FALSE(session->isVideo());
  EXPECT_EQ(session->ringingInviterId(), QStringLiteral("7"));
  EXPECT_EQ(session->groupId(), QStringLiteral("g9"));
}

TEST_F(GroupCallSessionTest, InviteOnlyInACall) {
  bool called = false;
  session->invite({QStringLiteral("5")}, [&](int, const QList<QString>&) { called = true; });
  settle();
  // Outside a call the invite is dropped entirely: no request goes out and the callback is not
  // run.
  EXPECT_FALSE(called);
  EXPECT_TRUE(requestsEndingIn("/invite").isEmpty());
  ASSERT_TRUE(session->start(QStringLiteral("g1"), true, {}));
  ASSERT_TRUE(waitState(State::InCall));
  // An empty list must not send anything either, which is why the count below is one although
  // invite is called twice here.
  session->invite({}, [&](int, const QList<QString>&) { called = true; });
  // Sets the flag only for code 0, so the wait below also fails if the server refuses the invite.
  session->invite({QStringLiteral("5")}, [&](int code, const QList<QString>&) { called = code == 0; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return called; }));
  EXPECT_EQ(requestsEndingIn("/invite").size(), 1);
  // A voice call's camera switch changes nothing.
  session->hangup();
}

}  // namespace
}  // namespace pellumo::desktop::test
