// The group call service against the local test peer; pushes through the chat connection.
#include "desktop/calls/group_calls.h"

#include <QJsonArray>
#include <QSignalSpy>

#include "tests/desktop/calls/call_test_support.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::delayed;
using pellumo::testing::jsonBody;

// Builds a call as the service's JSON describes it: participants are objects with a user_id, while
// invited is a plain list of ids. The media is fixed at "video". With the defaults the call is
// active and lists nobody, so a test names only the people its case turns on.
QJsonObject groupCall(const QString& callId, const QString& groupId, const QString& state = QStringLiteral("active"),
                      const QStringList& participants = {}, const QStringList& invited = {}) {
  QJsonObject call;
  call.insert(QStringLiteral("call_id"), callId);
  call.insert(QStringLiteral("group_id"), groupId);
  call.insert(QStringLiteral("media"), QStringLiteral("video"));
  call.insert(QStringLiteral("state"), state);
  QJsonArray people;
  for (const QString& id : participants) people.append(QJsonObject{{QStringLiteral("user_id"), id}});
  call.insert(QStringLiteral("participants"), people);
  call.insert(QStringLiteral("invited"), QJsonArray::fromStringList(invited));
  return call;
}

// The payload of a successful create or join: the call, the LiveKit access beside it, and the ids
// reported busy. Both url and token are filled in because a reply lacking the token is refused
// with 1003, as EnterFailuresReportTheirCodeAndChangeNothing shows.
QByteArray enteredReply(const QJsonObject& call, const QStringList& busy = {}) {
  QJsonObject data;
  data.insert(QStringLiteral("call"), call);
  data.insert(QStringLiteral("livekit"), QJsonObject{{QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:1")},
                                                     {QStringLiteral("token"), QStringLiteral("room-token")},
                                                     {QStringLiteral("room"), QStringLiteral("r")}});
  data.insert(QStringLiteral("busy_ids"), QJsonArray::fromStringList(busy));
  return compactJson(data);
}

// An invite push nests the call under "call" next to the inviter. A group_call_updated push
// carries the call object bare, so this helper does not fit updates.
QByteArray inviteJson(const QJsonObject& call, const char* inviter) {
  return compactJson(QJsonObject{{QStringLiteral("call"), call}, {QStringLiteral("inviter_id"), QString::fromLatin1(inviter)}});
}

// Gives each test its own GroupCalls, fed from two sides: replies registered with answer() for the
// requests it sends, and payloads sent with push(), which reach it through the host's
// notifiedPayload signal. Tests read the state right after push() without waiting, but wait for
// anything that depends on a reply.
class GroupCallsTest : public CallPeerFixture {
 protected:
  void SetUp() override {
    CallPeerFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // lines below would go on to use an api and host that may not exist.
    if (HasFatalFailure()) return;
    calls = std::make_unique<GroupCalls>(*api, userId);
    QObject::connect(host.get(), &EngineHost::notifiedPayload, calls.get(), &GroupCalls::handlePush);
  }
  void TearDown() override {
    // The service was built on the base fixture's api, so it is destroyed before the base teardown
    // runs. Its destruction also ends the signal connection made in SetUp.
    calls.reset();
    CallPeerFixture::TearDown();
  }

  // What an entry callback delivered. The code starts at -99, a value no test expects, so a
  // callback that never ran cannot be mistaken for success (0) or a dropped connection (-1).
  struct Entered {
    int calls = 0;
    int code = -99;
    GroupCallInfo call;
    LiveKitAccess access;
    QList<QString> busy;
  };
  // The callback holds the record by shared pointer, so a reply arriving late still has somewhere
  // to write. Calls are counted, not just flagged, which lets a test demand exactly one callback
  // or none; a later call overwrites the values of an earlier one.
  GroupCalls::EnteredCallback recorder(std::shared_ptr<Entered> out) {
    return [out](int code, const GroupCallInfo& call, const LiveKitAccess& access, const QList<QString>& busy) {
      ++out->calls;
      out->code = code;
      out->call = call;
      out->access = access;
      out->busy = busy;
    };
  }

  // Joins call `callId` of group `groupId` with this user listed.
  void joinCall(const QString& callId, const QString& groupId) {
    answer("/join", PeerResponse::envelope(0, enteredReply(groupCall(callId, groupId, QStringLiteral("active"), {userId}))));
    auto out = std::make_shared<Entered>();
    calls->join(callId, recorder(out));
    // ASSERT macros need a function returning void, and they return from this helper only: the
    // calling test keeps running after a failure here.
    ASSERT_TRUE(TestPeer::waitFor([&] { return out->calls == 1; }));
    ASSERT_EQ(out->code, 0);
  }

  std::unique_ptr<GroupCalls> calls;
};

TEST_F(GroupCallsTest, ANewerJoinSilencesTheOlderReply) {
  // The older join is answered 300 ms late and the newer one at once, so the replies arrive in the
  // reverse of the order in which the joins were made.
  answer("/v1/group-calls/a/join", delayed(PeerResponse::envelope(0, enteredReply(groupCall("a", "g1", "active", {userId}))), 300));
  answer("/v1/group-calls/b/join", PeerResponse::envelope(0, enteredReply(groupCall("b", "g2", "active", {userId}), {"7", "8"})));
  auto first = std::make_shared<Entered>();
  auto second = std::make_shared<Entered>();
  calls->join(QStringLiteral("a"), recorder(first));
  calls->join(QStringLiteral("b"), recorder(second));
  ASSERT_TRUE(TestPeer::waitFor([&] { return second->calls == 1; }));
  // Outlasts the 300 ms delay, so a count of 0 below means the older reply was discarded and not
  // merely still on its way.
  settle(500);
  EXPECT_EQ(first->calls, 0);
  EXPECT_EQ(second->code, 0);
  EXPECT_EQ(second->access.token, QStringLiteral("room-token"));
  EXPECT_EQ(second->busy, (QList<QString>{QStringLiteral("7"), QStringLiteral("8")}));
  ASSERT_TRUE(calls->current());
  EXPECT_EQ(calls->current()->callId, QStringLiteral("b"));
  // Entering a call also records it as the known call of its group, without any push or load.
  EXPECT_TRUE(calls->callForGroup(QStringLiteral("g2")).has_value());
}

TEST_F(GroupCallsTest, EnterFailuresReportTheirCodeAndChangeNothing) {
  // An error code from the server is passed on as it is, and a dropped connection becomes -1. The
  // last two replies carry code 0 but lack the token or the call, so they count as malformed and
  // give 1003.
  const struct {
    PeerResponse reply;
    int code;
  } cases[] = {
      {PeerResponse::envelope(4002), 4002},
      {pellumo::testing::dropped(), -1},
      {PeerResponse::envelope(0, R"({"call":{"call_id":"a","group_id":"g"},"livekit":{"url":"ws://x"}})"), 1003},
      {PeerResponse::envelope(0, R"({"livekit":{"url":"ws://x","token":"t"}})"), 1003},
  };
  for (const auto& c : cases) {
    answers.clear();
    answer("/join", c.reply);
    auto out = std::make_shared<Entered>();
    calls->join(QStringLiteral("a"), recorder(out));
    ASSERT_TRUE(TestPeer::waitFor([&] { return out->calls == 1; }));
    EXPECT_EQ(out->code, c.code);
    // No case succeeds, so each one starts and must end without a current call. The callback still
    // runs, but with an empty call.
    EXPECT_FALSE(calls->current());
    EXPECT_TRUE(out->call.callId.isEmpty());
  }
}

TEST_F(GroupCallsTest, CreateAndInviteSendAtMostOneHundredIds) {
  QList<QString> ids;
  // The ids run from 5000 to 5149. The cut keeps the first hundred in their order, so the last one
  // sent is 5099.
  for (int i = 0; i < 150; ++i) ids.append(QString::number(5000 + i));
  answer("/v1/group-calls", PeerResponse::envelope(0, enteredReply(groupCall("n1", "g1", "active", {userId}))));
  auto out = std::make_shared<Entered>();
  // The second argument chooses the media: false goes out as "voice". The reply says "video", but
  // only the request body is checked for it.
  calls->create(QStringLiteral("g1"), false, ids, recorder(out));
  ASSERT_TRUE(TestPeer::waitFor([&] { return out->calls == 1; }));
  const QJsonObject body = jsonBody(requestsEndingIn("/v1/group-calls").first());
  EXPECT_EQ(body.value(QStringLiteral("group_id")).toString(), QStringLiteral("g1"));
  EXPECT_EQ(body.value(QStringLiteral("media")).toString(), QStringLiteral("voice"));
  const QJsonArray sent = body.value(QStringLiteral("invitee_ids")).toArray();
  ASSERT_EQ(sent.size(), 100);
  EXPECT_EQ(sent.first().toString(), QStringLiteral("5000"));
  EXPECT_EQ(sent.last().toString(), QStringLiteral("5099"));

  int inviteCode = -99;
  QList<QString> busy;
  // Ids may come as numbers or as text: 9 and "10" both end up as strings, and the empty one is
  // dropped.
  answer("/invite", PeerResponse::envelope(0, R"({"busy_ids":[9,"10",""]})"));
  // The callback writes to locals by reference, so the wait below has to see it run before the
  // test can finish.
  calls->invite(ids, [&](int code, const QList<QString>& b) {
    inviteCode = code;
    busy = b;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return inviteCode != -99; }));
  EXPECT_EQ(inviteCode, 0);
  EXPECT_EQ(busy, (QList<QString>{QStringLiteral("9"), QStringLiteral("10")}));
  EXPECT_EQ(jsonBody(requestsEndingIn("/v1/group-calls/n1/invite").first()).value(QStringLiteral("user_ids")).toArray().size(), 100);

  // Without ids, or without a call, nothing is sent.
  int refused = 0;
  // The refusal is delivered before invite returns, which is why the code is checked on the next
  // line without waiting.
  calls->invite({}, [&](int code, const QList<QString>&) { refused = code; });
  EXPECT_EQ(refused, 1001);
  // Leaving clears the current call at once, not when the server answers: the invite that follows
  // is already refused.
  calls->leave();
  refused = 0;
  calls->invite(ids, [&](int code, const QList<QString>&) { refused = code; });
  EXPECT_EQ(refused, 1001);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/v1/group-calls/n1/leave").isEmpty(); }));
  // Still the one invite from above; neither refused call reached the peer.
  EXPECT_EQ(requestsEndingIn("/invite").size(), 1);
}

TEST_F(GroupCallsTest, KeepaliveCodes) {
  // Two things can be lost separately: the user's own place in the call, and the record of the
  // group's call. 1004 ends only the first, so the group still shows a call. 4002 and 7003 end
  // both. 5000 and a lost connection end neither, and the keepalives go on.
  const struct {
    PeerResponse reply;
    bool keepsCall;
    bool keepsKnown;
  } cases[] = {
      {PeerResponse::envelope(1004), false, true},
      {PeerResponse::envelope(4002), false, false},
      {PeerResponse::envelope(7003), false, false},
      {PeerResponse::envelope(5000), true, true},
      {pellumo::testing::dropped(), true, true},
  };
  for (const auto& c : cases) {
    // Clears the current call and the known group call left by the previous case, which would
    // otherwise decide the checks below.
    calls->reset();
    answers.clear();
    joinCall(QStringLiteral("k1"), QStringLiteral("g1"));
    calls->setKeepaliveInterval(60);
    answer("/keepalive", c.reply);
    QSignalSpy changed(calls.get(), &GroupCalls::currentChanged);
    // Every case uses the call id k1, so the peer may already have seen keepalives from earlier
    // cases. The wait is for a growth in the count, not for a first request.
    const int before = int(requestsEndingIn("/v1/group-calls/k1/keepalive").size());
    ASSERT_TRUE(TestPeer::waitFor([&] { return requestsEndingIn("/v1/group-calls/k1/keepalive").size() > before; }));
    // Gives the reply time to be handled; the request having arrived does not mean its answer has
    // taken effect.
    settle(40);
    if (c.keepsCall) {
      // The next keepalive follows the reply.
      ASSERT_TRUE(TestPeer::waitFor([&] { return requestsEndingIn("/v1/group-calls/k1/keepalive").size() > before + 1; }));
      EXPECT_TRUE(calls->current());
    } else {
      ASSERT_TRUE(TestPeer::waitFor([&] { return !calls->current(); }));
    }
    // With 1004, for example, current() is empty while callForGroup("g1") still has a value.
    EXPECT_EQ(calls->callForGroup(QStringLiteral("g1")).has_value(), c.keepsKnown);
    calls->setKeepaliveInterval(15000);
  }
}

TEST_F(GroupCallsTest, EndedKeepaliveLeavesANewerCallOfTheGroup) {
  joinCall(QStringLiteral("old"), QStringLiteral("g1"));
  // The invite replaces the known call of g1 although the user is still in "old", so the current
  // call and the group's known call now differ.
  push("group_call_invite", inviteJson(groupCall("new", "g1", "active", {"7"}, {userId}), "7"));
  ASSERT_EQ(calls->callForGroup(QStringLiteral("g1"))->callId, QStringLiteral("new"));
  EXPECT_FALSE(calls->ringing());  // no ringing while in a call
  // 7003 forgets the group's call only if it is the call that ended. In KeepaliveCodes both are k1
  // and the record goes; here "old" ended and the record is "new", so it stays.
  answer("/keepalive", PeerResponse::envelope(7003));
  calls->setKeepaliveInterval(30);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !calls->current(); }));
  ASSERT_TRUE(calls->callForGroup(QStringLiteral("g1")));
  EXPECT_EQ(calls->callForGroup(QStringLiteral("g1"))->callId, QStringLiteral("new"));
}

TEST_F(GroupCallsTest, InvitePushRules) {
  QSignalSpy ringing(calls.get(), &GroupCalls::ringingChanged);
  // Not invited, or already a participant: ignored entirely.
  push("group_call_invite", inviteJson(groupCall("c1", "g1", "active", {}, {"9"}), "7"));
  push("group_call_invite", inviteJson(groupCall("c1", "g1", "active", {userId}, {userId}), "7"));
  // An ended call is ignored too, even though the user is invited and not taking part.
  push("group_call_invite", inviteJson(groupCall("c1", "g1", "ended", {}, {userId}), "7"));
  EXPECT_EQ(ringing.count(), 0);
  EXPECT_FALSE(calls->callForGroup(QStringLiteral("g1")));

  push("group_call_invite", inviteJson(groupCall("c1", "g1", "active", {"7"}, {userId}), "7"));
  ASSERT_TRUE(calls->ringing());
  EXPECT_EQ(calls->ringingInviterId(), QStringLiteral("7"));
  // A later invite takes over the ringing, call and inviter together. The first one is not queued:
  // once c2 is handled below, nothing rings.
  push("group_call_invite", inviteJson(groupCall("c2", "g2", "active", {"8"}, {userId}), "8"));
  EXPECT_EQ(calls->ringing()->callId, QStringLiteral("c2"));
  EXPECT_EQ(calls->ringingInviterId(), QStringLiteral("8"));

  // Handled elsewhere stops it.
  push("group_call_handled", R"({"call_id":"c2","state":"accepted"})");
  EXPECT_FALSE(calls->ringing());
  EXPECT_TRUE(calls->ringingInviterId().isEmpty());

  // An update no longer inviting the user stops the ringing; one still inviting keeps the old copy.
  push("group_call_invite", inviteJson(groupCall("c1", "g1", "active", {"7"}, {userId}), "7"));
  push("group_call_updated", compactJson(groupCall("c1", "g1", "active", {"7", "9"}, {userId})));
  ASSERT_TRUE(calls->ringing());
  // One participant, not the two in the update: the ringing call is still the copy that came with
  // the invite.
  EXPECT_EQ(calls->ringing()->participants.size(), 1);
  push("group_call_updated", compactJson(groupCall("c1", "g1", "active", {"7"}, {})));
  EXPECT_FALSE(calls->ringing());
  // A wrapped update is ignored.
  const int changes = int(ringing.count());
  // An update must be the call object itself. Here it sits under "call", so its "ended" state is
  // never applied: the group keeps its call and ringingChanged is not emitted.
  push("group_call_updated", compactJson(QJsonObject{{QStringLiteral("call"), groupCall("c1", "g1", "ended")}}));
  EXPECT_TRUE(calls->callForGroup(QStringLiteral("g1")));
  EXPECT_EQ(ringing.count(), changes);
}

// An invitation listing members by the thousand is read on a worker, and a short push that came
// after it waits for it: the pushes take effect in the order they came.
TEST_F(GroupCallsTest, ALongPushIsReadAwayAndThePushesKeepTheirOrder) {
  std::vector<std::function<void()>> jobs;
  // Replaces the worker with a list the test runs by hand, so the long push can be held half-way
  // while the short one arrives.
  calls->setDecodeRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
  QSignalSpy ringing(calls.get(), &GroupCalls::ringingChanged);
  QStringList many;
  for (int i = 0; i < 20000; ++i) many.append(QString::number(30000000 + i));
  const QByteArray invite = inviteJson(groupCall("c1", "g1", "active", many, {userId}), "7");
  // Guards the test itself: if the payload fell below the limit, it would be read directly and
  // nothing here would be deferred.
  ASSERT_GT(invite.size(), ApiClient::kDecodeAwayBytes);

  push("group_call_invite", invite);
  push("group_call_handled", R"({"call_id":"c1","state":"accepted"})");
  ASSERT_EQ(jobs.size(), 1u) << "only the long push is read away";
  // The short push was not handed to the runner, yet it has had no effect either: it waits behind
  // the long one.
  EXPECT_EQ(ringing.count(), 0);
  EXPECT_FALSE(calls->callForGroup(QStringLiteral("g1")));

  jobs.front()();
  // Two signals, one for the start of the ringing and one for its end. Had the short push gone
  // first, it would have found nothing to stop and the call would still be ringing.
  ASSERT_TRUE(TestPeer::waitFor([&] { return ringing.count() == 2; }));
  EXPECT_FALSE(calls->ringing()) << "handled after it rang, as the pushes came";
  ASSERT_TRUE(calls->callForGroup(QStringLiteral("g1")));
  // The count covers all 20000 participants, while the list itself is cut at kMaxHeldMembers.
  EXPECT_EQ(calls->callForGroup(QStringLiteral("g1"))->participantCount, 20000);
  EXPECT_EQ(calls->callForGroup(QStringLiteral("g1"))->participants.size(), GroupCallInfo::kMaxHeldMembers);

  // A reset drops what is still being read.
  push("group_call_invite", invite);
  ASSERT_EQ(jobs.size(), 2u);
  calls->reset();
  // The job still runs after the reset, but its result must be thrown away. The settle below
  // leaves time for a late result to show up.
  jobs.back()();
  settle(100);
  EXPECT_FALSE(calls->ringing());
  EXPECT_FALSE(calls->callForGroup(QStringLiteral("g1")));
}

TEST_F(GroupCallsTest, PushesEndAJoinInFlight) {
  // The reply is held back for 300 ms so that the push below finds the join still in flight.
  answer("/join", delayed(PeerResponse::envelope(0, enteredReply(groupCall("j1", "g1", "active", {userId}))), 300));
  QSignalSpy terminated(calls.get(), &GroupCalls::joinTerminated);
  auto out = std::make_shared<Entered>();
  calls->join(QStringLiteral("j1"), recorder(out));
  push("group_call_handled", R"({"call_id":"j1","state":"removed"})");
  EXPECT_EQ(terminated.count(), 1);
  // Waits past the delayed reply: it must neither call the callback nor make j1 the current call,
  // since the join has already been reported as terminated.
  settle(500);
  EXPECT_EQ(out->calls, 0);
  EXPECT_FALSE(calls->current());

  // Joining from an invite: an update listing the user neither way ends the join.
  push("group_call_invite", inviteJson(groupCall("j2", "g2", "active", {"7"}, {userId}), "7"));
  answer("/join", delayed(PeerResponse::envelope(0, enteredReply(groupCall("j2", "g2", "active", {userId}))), 300));
  calls->join(QStringLiteral("j2"), recorder(out));
  // The invite had listed the user as invited; this update lists them neither there nor among the
  // participants, so the join from that invite is over.
  push("group_call_updated", compactJson(groupCall("j2", "g2", "active", {"7"}, {})));
  EXPECT_EQ(terminated.count(), 2);

  // Not from an invite: only after an update that listed the user.
  calls->join(QStringLiteral("j3"), recorder(out));
  push("group_call_updated", compactJson(groupCall("j3", "g3", "active", {"7"}, {})));
  EXPECT_EQ(terminated.count(), 2);
  push("group_call_updated", compactJson(groupCall("j3", "g3", "active", {"7", userId}, {})));
  push("group_call_updated", compactJson(groupCall("j3", "g3", "active", {"7"}, {})));
  EXPECT_EQ(terminated.count(), 3);
  push("group_call_updated", compactJson(groupCall("j3", "g3", "ended")));
  EXPECT_EQ(terminated.count(), 3);  // nothing in flight any more
}

TEST_F(GroupCallsTest, SuppressedGroupsAndLoads) {
  answer("/v1/groups/g1/call", PeerResponse::envelope(0, compactJson(QJsonObject{{QStringLiteral("call"), groupCall("c1", "g1")}})));
  QSignalSpy changed(calls.get(), &GroupCalls::groupChanged);
  // The flags after the group id are suppression and refresh: here the group is not suppressed and
  // a load is asked for.
  calls->watchGroup(QStringLiteral("g1"), false, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return calls->callForGroup(QStringLiteral("g1")).has_value(); }));

  // Suppressing a group forgets its known call at once, and repeating it changes nothing about
  // that.
  calls->watchGroup(QStringLiteral("g1"), true, false);
  calls->watchGroup(QStringLiteral("g1"), true, false);
  EXPECT_FALSE(calls->callForGroup(QStringLiteral("g1")));
  // Both baselines are taken after the suppression, so what follows must add neither a
  // groupChanged signal nor a load request.
  const int afterSuppress = int(changed.count());
  const int loads = int(requestsEndingIn("/v1/groups/g1/call").size());
  // Suppression wins over refresh: the load asked for here is never sent.
  calls->watchGroup(QStringLiteral("g1"), true, true);
  // Pushes for a suppressed group do not record its call, but the invite still rings.
  push("group_call_invite", inviteJson(groupCall("c1", "g1", "active", {"7"}, {userId}), "7"));
  EXPECT_FALSE(calls->callForGroup(QStringLiteral("g1")));
  EXPECT_TRUE(calls->ringing());
  EXPECT_EQ(changed.count(), afterSuppress);
  // Gives a stray load time to reach the peer before the requests are counted.
  settle();
  EXPECT_EQ(requestsEndingIn("/v1/groups/g1/call").size(), loads);

  // Released: loaded again even without refresh.
  calls->watchGroup(QStringLiteral("g1"), false, false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return calls->callForGroup(QStringLiteral("g1")).has_value(); }));

  // A reply without a call forgets the group's call.
  answers.clear();
  // A successful reply without a call means the group has none, which is different from a failed
  // load. The refresh flag below is needed because the group is no longer suppressed, so watching
  // it alone is not shown to load.
  answer("/v1/groups/g1/call", PeerResponse::envelope(0, "{}"));
  calls->watchGroup(QStringLiteral("g1"), false, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !calls->callForGroup(QStringLiteral("g1")).has_value(); }));
}

TEST_F(GroupCallsTest, OnlyTheLatestLoadOfAGroupCounts) {
  int n = 0;
  // The first request gets "stale" after 300 ms and the second gets "fresh" at once, so the
  // outdated answer is the last to arrive.
  answer("/v1/groups/g1/call", [&](const PeerRequest&) {
    ++n;
    const QJsonObject call = groupCall(n == 1 ? QStringLiteral("stale") : QStringLiteral("fresh"), QStringLiteral("g1"));
    return delayed(PeerResponse::envelope(0, compactJson(QJsonObject{{QStringLiteral("call"), call}})), n == 1 ? 300 : 0);
  });
  calls->watchGroup(QStringLiteral("g1"), false, true);
  // Lets the first request reach the peer before the second is made, since the handler tells them
  // apart by order of arrival.
  settle(30);
  calls->watchGroup(QStringLiteral("g1"), false, true);
  // Outlasts the 300 ms delay; checking earlier would pass even if the stale reply were about to
  // overwrite the fresh one.
  settle(600);
  ASSERT_TRUE(calls->callForGroup(QStringLiteral("g1")));
  EXPECT_EQ(calls->callForGroup(QStringLiteral("g1"))->callId, QStringLiteral("fresh"));
}

// Qt folds "%2E%2E" back into a dot segment, so the REST client refuses such paths: a call id ".."
// is answered locally instead of reaching another resource.
TEST_F(GroupCallsTest, IdsAreOneEncodedSegmentAndDotIdsNeverReachAnotherResource) {
  auto out = std::make_shared<Entered>();
  calls->join(QStringLiteral(".."), recorder(out));
  // The local refusal still arrives through the callback, with 1001, the same code a refused
  // invite gets.
  ASSERT_TRUE(TestPeer::waitFor([&] { return out->calls == 1; }));
  EXPECT_EQ(out->code, 1001);
  EXPECT_FALSE(calls->current());

  // The slash and the space must be escaped. Left as it is, "a/b c" would become two path segments
  // and name a different resource.
  calls->watchGroup(QStringLiteral("a/b c"), false, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsEndingIn("/call").isEmpty(); }));
  EXPECT_EQ(requestsEndingIn("/call").first().path, QByteArray("/v1/groups/a%2Fb%20c/call"));
  joinCall(QStringLiteral("x/y"), QStringLiteral("g1"));
  EXPECT_EQ(requestsEndingIn("/join").first().path, QByteArray("/v1/group-calls/x%2Fy/join"));
  settle();
  // Looks at every request the peer has received, not just the joins, after a pause for any that
  // are still under way.
  for (const PeerRequest& r : peer.requests()) EXPECT_FALSE(r.path.contains("..")) << r.path.constData();
}

TEST(GroupCallInfoJson, ParsesNumbersAndTexts) {
  // Mixes the forms the parser has to accept: ids as numbers or text, and a time given as text.
  // Among the participants only the first is usable; the others have an empty id, no id, or are
  // not an object.
  const QJsonObject json = QJsonDocument::fromJson(R"({"call_id":123,"group_id":"45","starter_id":6,
      "created_at_ms":"1700000000000","duration_s":12.5,"max_participants":8,
      "participants":[{"user_id":7,"joined_at_ms":99.9},{"user_id":""},{"joined_at_ms":1},"x"],
      "invited":[1,"2",null,""]})").object();
  const auto call = GroupCallInfo::fromJson(json);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->callId, QStringLiteral("123"));
  EXPECT_EQ(call->starterId, QStringLiteral("6"));
  EXPECT_EQ(call->createdAtMs, 1700000000000LL);
  // Fractions are not treated alike: a duration of 12.5 falls back to 0, while a join time of 99.9
  // is cut to 99.
  EXPECT_EQ(call->durationS, 0);
  EXPECT_EQ(call->maxParticipants, 8);
  ASSERT_EQ(call->participants.size(), 1);
  EXPECT_EQ(call->participants[0].joinedAtMs, 99);
  // null and the empty string are dropped, and the number 1 becomes text.
  EXPECT_EQ(call->invited, (QList<QString>{QStringLiteral("1"), QStringLiteral("2")}));
  EXPECT_TRUE(call->hasParticipant(QStringLiteral("7")));
  // A call without a group_id is refused as a whole, as is LiveKit access without a token.
  EXPECT_FALSE(GroupCallInfo::fromJson(QJsonDocument::fromJson(R"({"call_id":"a"})").object()));
  EXPECT_FALSE(LiveKitAccess::fromJson(QJsonDocument::fromJson(R"({"url":"u"})").object()));
  EXPECT_TRUE(LiveKitAccess::fromJson(QJsonDocument::fromJson(R"({"url":"u","token":"t"})").object()));
}

// A call listing members by the thousand: the first of each list are held, the user's own id
// wherever it stands, and the bar still counts every participant.
TEST(GroupCallInfoJson, ListsOfAnyLengthHoldTheirFirstMembersAndTheUser) {
  QStringList many;
  for (int i = 0; i < 5000; ++i) many.append(QString::number(30000000 + i));
  QStringList withUser = many;
  // The user comes last, at place 5001, well past the part that is held, so only the special rule
  // for their own id can keep them.
  withUser.append(QStringLiteral("10001"));
  const auto call = GroupCallInfo::fromJson(groupCall(QStringLiteral("gc"), QStringLiteral("7"), QStringLiteral("active"), withUser, withUser),
                                            QStringLiteral("10001"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->participantCount, 5001);
  // The user's entry is added on top of the limit and does not push out one of the first members,
  // hence the extra one.
  ASSERT_EQ(call->participants.size(), GroupCallInfo::kMaxHeldMembers + 1);
  EXPECT_EQ(call->participants.first().userId, many.first());
  EXPECT_TRUE(call->hasParticipant(QStringLiteral("10001")));
  ASSERT_EQ(call->invited.size(), GroupCallInfo::kMaxHeldMembers + 1);
  EXPECT_TRUE(call->invited.contains(QStringLiteral("10001")));
  // Without a user id there is no one to single out, so both lists stop exactly at the limit.
  const auto other = GroupCallInfo::fromJson(groupCall(QStringLiteral("gc"), QStringLiteral("7"), QStringLiteral("active"), many, many));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->participants.size(), GroupCallInfo::kMaxHeldMembers);
  EXPECT_EQ(other->invited.size(), GroupCallInfo::kMaxHeldMembers);
  EXPECT_EQ(other->participantCount, 5000);
}

// Checks the same limits through a real join, where the service supplies the user's id itself.
TEST_F(GroupCallsTest, AJoinAnsweredWithThousandsOfMembersHoldsABoundedCall) {
  QStringList many;
  for (int i = 0; i < 5000; ++i) many.append(QString::number(30000000 + i));
  QStringList withUser = many;
  withUser.append(userId);
  // The user is among the participants but not among the invited, so the first list holds one more
  // than the limit and the second does not. The busy ids, 5000 of them, are limited as well.
  answer("/join", PeerResponse::envelope(0, enteredReply(groupCall(QStringLiteral("c1"), QStringLiteral("g1"), QStringLiteral("active"), withUser, many), many)));
  auto entered = std::make_shared<Entered>();
  calls->join(QStringLiteral("c1"), recorder(entered));
  ASSERT_TRUE(TestPeer::waitFor([&] { return entered->calls == 1; }));
  EXPECT_EQ(entered->code, 0);
  EXPECT_EQ(entered->call.participantCount, 5001);
  EXPECT_TRUE(entered->call.hasParticipant(userId));
  EXPECT_EQ(entered->call.participants.size(), GroupCallInfo::kMaxHeldMembers + 1);
  EXPECT_EQ(entered->call.invited.size(), GroupCallInfo::kMaxHeldMembers);
  EXPECT_EQ(entered->busy.size(), GroupCallInfo::kMaxHeldMembers);
  ASSERT_TRUE(calls->current());
}

}  // namespace
}  // namespace pellumo::desktop::test
