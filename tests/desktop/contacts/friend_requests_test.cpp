// FriendRequests against the local test peer: reloads, the seen marker, accept and reject with
// encoded ids, reload ordering with delayed replies, lookup and search.
#include "desktop/contacts/friend_requests.h"

#include <QSignalSpy>
#include <QTest>

#include "desktop/contacts/friend_request_json.h"
#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Drives one FriendRequests service against the local peer and checks its list, its counts and its
// seen marker after replies that are normal, odd, late or lost. loadWith() brings the service to a
// known list, then a test acts and waits for a callback or for changed(). The peer answers list
// requests from listHandler or listData and accepts other requests unless a route says otherwise.
// Codes start at 99, which no case expects, so tests can tell an answer given inside a call from
// one that arrives later.
QByteArray listReply(const QByteArray& requests, const QByteArray& seen = "0") {
  return "{\"requests\":" + requests + ",\"seen_ms\":" + seen + "}";
}

class FriendRequestsTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    // Made after the base set-up, because it needs the API client.
    service = std::make_unique<FriendRequests>(*api, nullptr);
    peer.setHandler([this](const PeerRequest& request) {
      if (request.method == "GET" && request.path == "/v1/friends/requests") {
        // Both members are read when a request arrives, so a test can swap the reply between two
        // loads. A set listHandler takes precedence over listData.
        return listHandler ? listHandler(request) : ok(listData);
      }
      return ok();
    });
  }

  // Loads the given reply and waits for it to be applied.
  void loadWith(const QByteArray& data) {
    listData = data;
    // A fresh spy for each load, so an earlier signal cannot be taken for this one.
    QSignalSpy spy(service.get(), &FriendRequests::changed);
    service->load();
    // A failure here leaves this helper, not the calling test. The reply must be usable, since an
    // unusable one emits no changed() and the wait would run out.
    ASSERT_TRUE(spy.wait(5000));
  }

  std::unique_ptr<FriendRequests> service;
  QByteArray listData;
  std::function<PeerResponse(const PeerRequest&)> listHandler;
};

TEST_F(FriendRequestsTest, ReloadReadsRequestsKeepsOrderAndCounts) {
  // The reply mixes numbers and texts on purpose. The second entry has no id and is left out, so
  // three of the four remain, in the server's order.
  loadWith(listReply(R"([
      {"id":"r2","from_id":7,"from_nickname":"Ann","from_avatar_file_id":"0","greeting":"hi","status":0,"created_ms":200},
      {"from_id":"8","status":0},
      {"id":11,"from_id":"9","from_avatar_file_id":0,"status":"1","created_ms":"300"},
      {"id":"r3","from_id":"x/../y","from_avatar_file_id":55,"status":1,"created_ms":100}
  ])", "250"));
  const QList<FriendRequest>& list = service->requests();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].id, "r2");
  EXPECT_EQ(list[0].fromId, "7");
  // An avatar id of "0" means no picture and reads as empty.
  EXPECT_EQ(list[0].fromAvatarFileId, "");
  EXPECT_EQ(list[0].greeting, "hi");
  EXPECT_EQ(list[1].id, "11");
  EXPECT_EQ(list[1].status, 0) << "a status sent as text reads as pending";
  EXPECT_EQ(list[1].createdMs, 300);
  EXPECT_EQ(list[2].fromId, "") << "a sender id that is not an account id is not used";
  EXPECT_EQ(list[2].fromAvatarFileId, "55");
  // Pending are "r2" and "11", while "r3" has status 1. Of those two, only "11" was created (at
  // 300) after the marker of 250, so one is unseen.
  EXPECT_EQ(service->pendingCount(), 2);
  EXPECT_TRUE(service->seenKnown());
  EXPECT_EQ(service->seenMs(), 250);
  EXPECT_EQ(service->unseenCount(), 1);
  EXPECT_EQ(service->latestUnseen().id, "11");
}

TEST_F(FriendRequestsTest, UnusableReloadRepliesChangeNothing) {
  loadWith(listReply(R"([{"id":"a","status":0,"created_ms":5}])", "1"));
  // Each reply also carries a marker of 9, which must be ignored together with the list. One
  // repeated id spoils the whole reply, even though "c" is unique.
  const struct {
    const char* name;
    QByteArray data;
  } cases[] = {
      {"no requests", R"({"seen_ms":9})"},
      {"requests not an array", R"({"requests":{"id":"b"},"seen_ms":9})"},
      {"one id twice", R"({"requests":[{"id":"b"},{"id":"c"},{"id":"b"}],"seen_ms":9})"},
  };
  for (const auto& c : cases) {
    listData = c.data;
    QSignalSpy spy(service.get(), &FriendRequests::changed);
    service->load();
    // No signal is expected, so the test lets the reply arrive instead of waiting for changed().
    settle();
    EXPECT_EQ(spy.count(), 0) << c.name;
    ASSERT_EQ(service->requests().size(), 1) << c.name;
    EXPECT_EQ(service->requests()[0].id, "a") << c.name;
    EXPECT_EQ(service->seenMs(), 1) << c.name;
  }
}

TEST_F(FriendRequestsTest, SeenMarkerRules) {
  // A null marker means that the server names none, which differs from a marker of 0.
  loadWith(listReply(R"([{"id":"a","status":0,"created_ms":5},{"id":"b","status":0,"created_ms":5}])", "null"));
  EXPECT_FALSE(service->seenKnown());
  EXPECT_EQ(service->unseenCount(), 2) << "without a marker every pending request is unseen";
  EXPECT_EQ(service->latestUnseen().id, "b") << "equal times: the later one in the list";
  loadWith(listReply(R"([{"id":"a","status":0,"created_ms":5},{"id":"b","status":0,"created_ms":6}])", "5"));
  EXPECT_EQ(service->unseenCount(), 1) << "a request created at the marker is seen";
  // The reply says 2, but the load before has already set the marker to 5. Only request "b",
  // created at 6, remains unseen.
  loadWith(listReply(R"([{"id":"a","status":0,"created_ms":5},{"id":"b","status":0,"created_ms":6}])", "2"));
  EXPECT_EQ(service->seenMs(), 5) << "the marker never moves back";
  loadWith(listReply("[]", "5"));
  EXPECT_EQ(service->pendingCount(), 0);
  // With nothing unseen, a default-made request is returned.
  EXPECT_EQ(service->latestUnseen(), FriendRequest());
}

TEST_F(FriendRequestsTest, MarkSeenBodiesAndReplies) {
  loadWith(listReply(R"([{"id":"a","status":0,"created_ms":50}])", "10"));
  // The marker in this reply is not a number, so both calls below succeed on the server but change
  // nothing here.
  peer.route("PUT", "/v1/friends/requests/seen", ok(R"({"seen_ms":"abc"})"));
  QSignalSpy spy(service.get(), &FriendRequests::changed);
  // 0 stands for no given time and sends an empty object, while 50 is sent as seen_ms.
  service->markSeen(0);
  settle();
  // The first call has settled before this one, so the order of the two recorded requests is
  // certain.
  service->markSeen(50);
  settle();
  const QList<PeerRequest> sent = peer.requestsTo("/v1/friends/requests/seen");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[1].body, R"({"seen_ms":50})");
  EXPECT_EQ(spy.count(), 0) << "a reply without a usable marker moves nothing";
  EXPECT_EQ(service->seenMs(), 10);

  // Now the reply confirms 50. That is the creation time of the one request, so it counts as seen.
  peer.route("PUT", "/v1/friends/requests/seen", ok(R"({"seen_ms":50})"));
  service->markSeen(50);
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(service->seenMs(), 50);
  EXPECT_EQ(service->unseenCount(), 0);
  peer.clearRequests();
  // The unseen count is already 0, so the service has no reason to ask the server.
  service->markSeen(50);
  settle();
  EXPECT_TRUE(peer.requestsTo("/v1/friends/requests/seen").isEmpty()) << "nothing unseen: nothing sent";
}

// The counts follow every change, each read costing nothing: a reload passes over the list once, an
// accept of a request other than the newest unseen one not at all, and reading the counts never.
TEST_F(FriendRequestsTest, CountsFollowChangesWithOnePassPerReload) {
  QByteArray list = "[";
  for (int i = 0; i < 1000; ++i) {
    if (i > 0) list += ',';
    // Request i is created at 1000 + i, and each one whose index ends in 9 is no longer pending.
    // That leaves 900 pending.
    list += "{\"id\":\"r" + QByteArray::number(i) + "\",\"status\":" + (i % 10 == 9 ? "1" : "0") +
            ",\"created_ms\":" + QByteArray::number(1000 + i) + "}";
  }
  list += "]";
  // Only the difference matters, so the starting value is remembered.
  const quint64 before = service->listWalks();
  // The marker 1499 leaves r500 to r999 as newer. 50 of those 500 are settled, which makes 450
  // unseen. The newest is r998, because r999 is settled.
  loadWith(listReply(list, "1499"));
  EXPECT_EQ(service->listWalks(), before + 1);
  EXPECT_EQ(service->pendingCount(), 900);
  EXPECT_EQ(service->unseenCount(), 450);
  EXPECT_EQ(service->latestUnseen().id, "r998");
  for (int read = 0; read < 100; ++read) (void)service->unseenCount();
  EXPECT_EQ(service->listWalks(), before + 1) << "reading the counts passes over nothing";

  int code = 99;
  // Created at 1600, this request is both pending and unseen, so both counts fall by one while
  // r998 stays the newest.
  service->accept(QStringLiteral("r600"), [&](int answer) { code = answer; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  ASSERT_EQ(code, 0);
  EXPECT_EQ(service->pendingCount(), 899);
  EXPECT_EQ(service->unseenCount(), 449);
  EXPECT_EQ(service->latestUnseen().id, "r998");
  EXPECT_EQ(service->listWalks(), before + 1) << "a request other than the newest unseen one counted down";

  code = 99;
  // This time the newest unseen request itself goes, so the service has to find the next one,
  // r997. The number of passes is not checked here.
  service->reject(QStringLiteral("r998"), [&](int answer) { code = answer; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  ASSERT_EQ(code, 0);
  EXPECT_EQ(service->pendingCount(), 898);
  EXPECT_EQ(service->unseenCount(), 448);
  EXPECT_EQ(service->latestUnseen().id, "r997");
}

TEST_F(FriendRequestsTest, AcceptAndRejectEncodeTheRequestIdAndSendNoBody) {
  loadWith(listReply(R"([
      {"id":"a b","status":0},{"id":"x/y","status":0},{"id":"p+q","status":0},{"id":"好友","status":0}
  ])"));
  // The ids hold characters that are unsafe in a path. The slash must become %2F, or the id would
  // turn into two path segments; the Chinese id is encoded from its UTF-8 bytes.
  const struct {
    QString id;
    bool accept;
    QByteArray path;
  } cases[] = {
      {QStringLiteral("a b"), true, "/v1/friends/requests/a%20b/accept"},
      {QStringLiteral("x/y"), false, "/v1/friends/requests/x%2Fy/reject"},
      {QStringLiteral("p+q"), true, "/v1/friends/requests/p%2Bq/accept"},
      {QStringLiteral("好友"), true, "/v1/friends/requests/%E5%A5%BD%E5%8F%8B/accept"},
  };
  for (const auto& c : cases) {
    int code = 99;
    // Filled in by the callback with the number of signals seen so far, which exposes the order of
    // the two. It stays -1 if the callback never runs.
    int changesAtAnswer = -1;
    QSignalSpy spy(service.get(), &FriendRequests::changed);
    auto done = [&](int answer) {
      code = answer;
      changesAtAnswer = int(spy.count());
    };
    if (c.accept) {
      service->accept(c.id, done);
    } else {
      service->reject(c.id, done);
    }
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; })) << c.path.constData();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(changesAtAnswer, 1) << "changed() comes before the callback";
    const PeerRequest& sent = peer.requests().last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, c.path);
    EXPECT_TRUE(sent.body.isEmpty());
  }
  // Accepted and rejected requests alike have left the pending status 0.
  for (const FriendRequest& request : service->requests()) EXPECT_NE(request.status, 0) << request.id.toStdString();
}

TEST_F(FriendRequestsTest, AcceptAnswersAtOnceWhenNothingIsToBeDone) {
  loadWith(listReply(R"([{"id":"a","status":0},{"id":"b","status":1}])"));
  // The delay keeps the first accept open while the calls below are made.
  peer.route("POST", "/v1/friends/requests/a/accept", delayed(ok(), 200));
  int first = 99;
  service->accept(QStringLiteral("a"), [&](int code) { first = code; });
  int answers[3] = {99, 99, 99};
  // A second accept of the same request answers 0 at once and sends nothing, so a double click
  // costs a single request.
  service->accept(QStringLiteral("a"), [&](int code) { answers[0] = code; });
  service->reject(QStringLiteral("b"), [&](int code) { answers[1] = code; });
  service->accept(QStringLiteral("missing"), [&](int code) { answers[2] = code; });
  // No event loop has run since the calls, so these answers came from inside them.
  EXPECT_EQ(answers[0], 0) << "in flight";
  EXPECT_EQ(answers[1], 0) << "not pending";
  EXPECT_EQ(answers[2], 0) << "unknown";
  // Waits for the open accept, whose callback writes to a local of this test.
  ASSERT_TRUE(TestPeer::waitFor([&] { return first != 99; }));
  EXPECT_EQ(peer.requestsTo("/v1/friends/requests/a/accept").size(), 1);
}

TEST_F(FriendRequestsTest, FailedAcceptStaysPendingAndMayBeTriedAgain) {
  loadWith(listReply(R"([{"id":"a","status":0}])"));
  peer.route("POST", "/v1/friends/requests/a/accept", PeerResponse::envelope(3002));
  QSignalSpy spy(service.get(), &FriendRequests::changed);
  int code = 99;
  service->accept(QStringLiteral("a"), [&](int answer) { code = answer; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 3002);
  EXPECT_EQ(spy.count(), 0);
  // The status changes on success alone. After a failure the request stays pending and can be
  // accepted again.
  EXPECT_EQ(service->requests()[0].status, 0);
  peer.route("POST", "/v1/friends/requests/a/accept", dropped());
  code = 99;
  service->accept(QStringLiteral("a"), [&](int answer) { code = answer; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, -1);
  // The second accept reached the peer, so the failed one no longer counted as in flight.
  EXPECT_GE(peer.requestsTo("/v1/friends/requests/a/accept").size(), 2);
}

TEST_F(FriendRequestsTest, NewerReloadReplyFirstThenTheOlderIsIgnored) {
  int served = 0;
  listHandler = [&served](const PeerRequest&) {
    ++served;
    // The first reply is held back for 400 ms and the second is sent at once, so they arrive in
    // reverse order.
    if (served == 1) return delayed(ok(listReply(R"([{"id":"old","status":0}])")), 400);
    return ok(listReply(R"([{"id":"new","status":0}])"));
  };
  QSignalSpy spy(service.get(), &FriendRequests::changed);
  service->load();
  // Makes sure that the peer has numbered the first request before the second leaves, or the delay
  // might hit the wrong one.
  ASSERT_TRUE(TestPeer::waitFor([&served] { return served == 1; }));
  service->load();
  ASSERT_TRUE(spy.wait(5000));
  ASSERT_EQ(service->requests().size(), 1);
  EXPECT_EQ(service->requests()[0].id, "new");
  // Longer than the 400 ms delay, so the older reply has arrived by now.
  QTest::qWait(700);
  EXPECT_EQ(spy.count(), 1) << "the older reply arrived later and was dropped";
  EXPECT_EQ(service->requests()[0].id, "new");
}

TEST_F(FriendRequestsTest, AcceptDuringAReloadWinsOverThatReloadOnly) {
  loadWith(listReply(R"([{"id":"a","status":0},{"id":"b","status":0}])"));
  int reloads = 0;
  // Every answer was built before the accept took effect; the first one comes late.
  listHandler = [&reloads](const PeerRequest&) {
    ++reloads;
    // Only the first reload is slow, which lets the accept finish while it is still open.
    return delayed(ok(listReply(R"([{"id":"a","status":0},{"id":"b","status":0}])")), reloads == 1 ? 400 : 0);
  };
  QSignalSpy spy(service.get(), &FriendRequests::changed);
  service->load();
  ASSERT_TRUE(TestPeer::waitFor([&reloads] { return reloads == 1; }));
  int code = 99;
  service->accept(QStringLiteral("a"), [&](int answer) { code = answer; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  ASSERT_EQ(code, 0);
  // The first signal comes from the accept and the second from the late reload.
  ASSERT_TRUE(TestPeer::waitFor([&] { return spy.count() == 2; }));
  EXPECT_EQ(service->requests()[0].status, 1) << "the late reload keeps the accepted status";
  EXPECT_EQ(service->requests()[1].status, 0);
  // This reload starts after the accept, so its reply is taken as newer knowledge, even where it
  // returns "a" to pending.
  service->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return spy.count() == 3; }));
  EXPECT_EQ(service->requests()[0].status, 0) << "a reload issued after the accept shows what the server sends";
}

TEST_F(FriendRequestsTest, ClearDropsRepliesAndCallbacks) {
  loadWith(listReply(R"([{"id":"a","status":0,"created_ms":5}])"));
  // Three different requests are left open at clear(): an accept, a seen marker and a reload. Each
  // is answered after 300 ms.
  peer.route("POST", "/v1/friends/requests/a/accept", delayed(ok(), 300));
  peer.route("PUT", "/v1/friends/requests/seen", delayed(ok(R"({"seen_ms":9})"), 300));
  listHandler = [](const PeerRequest&) { return delayed(ok(listReply(R"([{"id":"z","status":0}])", "7")), 300); };
  bool called = false;
  service->accept(QStringLiteral("a"), [&](int) { called = true; });
  service->markSeen(5);
  service->load();
  // Made after the first load, so the one signal counted below is that of clear() itself.
  QSignalSpy spy(service.get(), &FriendRequests::changed);
  service->clear();
  EXPECT_EQ(spy.count(), 1);
  // Outlasts the three delays. A reply that still took effect would run the callback, emit again
  // or fill the list.
  QTest::qWait(800);
  EXPECT_FALSE(called);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(service->requests().isEmpty());
  // clear() also forgets the marker that the first load had set.
  EXPECT_FALSE(service->seenKnown());
}

TEST_F(FriendRequestsTest, LookupEncodesTheIdAndJudgesTheReply) {
  int code = 99;
  FoundUser user;
  auto done = [&](int answer, const FoundUser& found) {
    code = answer;
    user = found;
  };
  service->lookup(QString(), done);
  EXPECT_EQ(code, 1001) << "an empty id is refused before any request";
  EXPECT_TRUE(realRequests().isEmpty());

  // The id is encoded as one path segment. In the reply it is a number and is read as the text
  // "42".
  peer.route("GET", "/v1/users/a%20b%2Fc%2B%C3%A9",
             ok(R"({"id":42,"nickname":"Zed","username":"zed","region":"Oslo","gender":2,"is_friend":true})"));
  code = 99;
  service->lookup(QStringLiteral("a b/c+é"), done);
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(user, (FoundUser{"42", "Zed", "zed", "Oslo", 2, true}));

  const struct {
    QByteArray data;
    int code;
  } cases[] = {{R"({"nickname":"NoId"})", 1003}, {R"({"id":"../me"})", 1003}, {R"({"id":"7","gender":1.5})", 0}};
  for (const auto& c : cases) {
    peer.route("GET", "/v1/users/9", ok(c.data));
    code = 99;
    service->lookup(QStringLiteral("9"), done);
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(code, c.code) << c.data.constData();
    if (c.code == 0) {
      EXPECT_EQ(user.gender, 0);
    }
  }
}

TEST_F(FriendRequestsTest, SearchTrimsEncodesAndReportsFound) {
  int code = 99;
  bool found = true;
  // A blank search is answered inside the call as "nothing found", without a request. The flag
  // starts as true so that the change to false can be seen.
  service->search(QStringLiteral("   "), [&](int answer, bool hit, const FoundUser&) {
    code = answer;
    found = hit;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(found);
  EXPECT_TRUE(realRequests().isEmpty());

  // The text is trimmed first, then encoded. Unencoded, the & would end the parameter and the +
  // could be read as a blank. A reply without a user is still a success, with code 0 and found
  // false.
  const struct {
    QString text;
    QByteArray query;
    QByteArray data;
    bool found;
  } cases[] = {
      {QStringLiteral(" a b+c&d/好 "), "q=a%20b%2Bc%26d%2F%E5%A5%BD", R"({"user":{"id":"5","nickname":"N"}})", true},
      {QStringLiteral("nobody"), "q=nobody", R"({})", false},
  };
  for (const auto& c : cases) {
    peer.route("GET", "/v1/users/search", ok(c.data));
    code = 99;
    FoundUser user;
    service->search(c.text, [&](int answer, bool hit, const FoundUser& u) {
      code = answer;
      found = hit;
      user = u;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(peer.requests().last().path, "/v1/users/search");
    EXPECT_EQ(peer.requests().last().query, c.query);
  }
  // Here found is false as well, so the code is what tells a failed search from one without a
  // result.
  peer.route("GET", "/v1/users/search", PeerResponse::envelope(1002));
  code = 99;
  service->search(QStringLiteral("x"), [&](int answer, bool hit, const FoundUser&) {
    code = answer;
    found = hit;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 1002);
  EXPECT_FALSE(found);
}

TEST_F(FriendRequestsTest, SendPostsTheTrimmedGreeting) {
  peer.route("POST", "/v1/friends/requests", ok(R"({"accepted":true})"));
  int code = 99;
  bool accepted = false;
  QSignalSpy spy(service.get(), &FriendRequests::changed);
  // The surrounding blanks and the line break are cut from the greeting. The service adds the
  // source "search" by itself.
  service->send(QStringLiteral("12"), QStringLiteral("  hello there \n"), [&](int answer, bool yes) {
    code = answer;
    accepted = yes;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(peer.requests().last().body, R"({"greeting":"hello there","source":"search","user_id":"12"})");
  // The list holds received requests, so sending one does not change it.
  EXPECT_EQ(spy.count(), 0);
}

// The server took the friend request and the answer was lost: one request, and a network failure.
TEST_F(FriendRequestsTest, ARequestWhoseAnswerWasLostGoesOutOnceAndReportsANetworkFailure) {
  peer.route("POST", "/v1/friends/requests", dropped());
  int code = 99;
  int calls = 0;
  // Counting the calls shows whether the failure is reported more than once.
  service->send(QStringLiteral("10002"), QStringLiteral("Hi, it's Ann"), [&](int c, bool) {
    code = c;
    ++calls;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  // Leaves time for a repeated request or a second callback to show up. A retry could put the same
  // friend request before the other person twice.
  QTest::qWait(300);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(peer.requestsTo("/v1/friends/requests").size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop
