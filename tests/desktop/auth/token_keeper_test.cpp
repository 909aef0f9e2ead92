/*
 * Runs a TokenKeeper against a local test peer and checks when it refreshes, what it stores and
 * what it signals. The keeper shares the fixture's session, API client and store, so a successful
 * refresh shows in all three, and ends in one of three signals: refreshed, expired or
 * refreshFailed. Tests set the peer's answer, start a refresh, wait for the reply and then read
 * the timer. Time is faked: the keeper's clock stands at kNow, and fakeNowMs moves the window for
 * refreshes on demand.
 */
#include "desktop/auth/flows/token_keeper.h"

#include "desktop/auth/login_info.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/credential_store.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

constexpr qint64 kNow = 1700000000000;
// The expiry lies 400000 ms after kNow. Less the five minutes (300000 ms) of lead, the next
// refresh is due in 100000 ms, the value the tests expect after a success.
const QByteArray kRenewed = R"({"access_token":"new","access_expire_ms":1700000400000,"refresh_token":"r2"})";

class TokenKeeperTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    store = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.desktop"), scratchDir(QStringLiteral("keeper")), true);
    // An access expiry of 0 means none is known, so a new keeper starts without a scheduled
    // refresh.
    session = Session{QStringLiteral("10086"), QStringLiteral("Ann"), QStringLiteral("old"), 0, QStringLiteral("r1"), 0};
    ASSERT_TRUE(saveSession(*store, session));
    api->setBearerToken(session.access_token);
  }
  // Kept out of SetUp so that a test can prepare the peer first, or build a second keeper. The
  // spies are made anew with it and count from zero.
  void makeKeeper() {
    keeper = std::make_unique<TokenKeeper>(*api, *store, session, QStringLiteral("dev-1"));
    keeper->setClock([] { return kNow; });
    refreshed = std::make_unique<QSignalSpy>(keeper.get(), &TokenKeeper::refreshed);
    expired = std::make_unique<QSignalSpy>(keeper.get(), &TokenKeeper::expired);
    failed = std::make_unique<QSignalSpy>(keeper.get(), &TokenKeeper::refreshFailed);
  }
  // Starts a refresh and waits for its reply to be handled.
  void refreshAndWait() {
    // The count of finished replies grows through the whole test, so the wait is for one more than
    // before, not for a fixed number.
    const int before = finishedReplies;
    keeper->refreshNow();
    ASSERT_TRUE(waitReplies(before + 1));
  }
  [[nodiscard]] int refreshRequests() const { return int(peer.requestsTo("/v1/auth/refresh").size()); }
  // The timer holds `ms`, give or take the few milliseconds the test itself took.
  void expectTimer(int ms) const {
    // A stopped timer reports -1 and fails the lower bound for the delays used here: with 2000
    // expected, the value must lie in 1001 to 2000.
    const int left = keeper->msUntilRefresh();
    EXPECT_LE(left, ms);
    EXPECT_GT(left, ms - 1000);
  }

  std::unique_ptr<CredentialStore> store;
  // The keeper changes this very object. It is declared before the keeper and therefore destroyed
  // after it.
  Session session;
  std::unique_ptr<TokenKeeper> keeper;
  std::unique_ptr<QSignalSpy> refreshed;
  std::unique_ptr<QSignalSpy> expired;
  std::unique_ptr<QSignalSpy> failed;
};

TEST_F(TokenKeeperTest, SchedulesFiveMinutesBeforeExpiry) {
  makeKeeper();
  EXPECT_EQ(keeper->msUntilRefresh(), -1);  // no expiry: only on demand
  struct Case {
    qint64 expiresIn;
    int delay;
  };
  // The delay is the time to expiry less 300000 ms, held between 30000 and the largest int. 400000
  // gives 100000; 329999 would give 29999 and is raised to 30000; 10 would be negative and is
  // raised too; the last leaves 4000000000 and is cut to 2147483647.
  const Case cases[] = {
      {400000, 100000}, {330000 - 1, 30000}, {10, 30000}, {300000 + 4000000000LL, 2147483647},
  };
  for (const Case& c : cases) {
    session.access_expire_ms = kNow + c.expiresIn;
    // Setting the clock makes the keeper schedule again from the session's expiry; changing the
    // field alone would leave the old timer running.
    keeper->setClock([] { return kNow; });
    expectTimer(c.delay);
  }
  EXPECT_EQ(refreshRequests(), 0);
}

TEST_F(TokenKeeperTest, SuccessRotatesTheTokenAndResendsTheHeldRequests) {
  peer.setHandler([](const PeerRequest& request) {
    if (request.path == "/v1/auth/refresh") return ok(kRenewed);
    // Data requests succeed only with the new token. The old one gets 2001, which makes the client
    // hold the request until the refresh is settled.
    if (request.header("authorization") == "Bearer new") return ok(R"({"path":")" + request.path + "\"}");
    return refusal(2001);
  });
  makeKeeper();
  int refresherCalls = 0;
  // The refresher only counts here. If it called the keeper, the first held request would start
  // the refresh before the other two were held.
  api->setTokenRefresher([&refresherCalls] { ++refresherCalls; });
  QStringList answered;
  for (int i = 1; i <= 3; ++i) {
    const QString path = QStringLiteral("/v1/data/%1").arg(i);
    api->request("GET", path, QByteArray(), [&answered, path](const ApiResult& r) {
      answered.append(r.code == 0 ? path : QStringLiteral("failed"));
    });
    ASSERT_TRUE(TestPeer::waitFor([this, i] { return api->heldCount() == i; }));
  }
  // Three requests are held, but only the first asks for a refresh.
  EXPECT_EQ(refresherCalls, 1);
  keeper->requestRefresh();
  ASSERT_TRUE(TestPeer::waitFor([&answered] { return answered.size() == 3; }));
  answered.sort();  // resent together, so they may come back in any order
  EXPECT_EQ(answered, (QStringList{QStringLiteral("/v1/data/1"), QStringLiteral("/v1/data/2"), QStringLiteral("/v1/data/3")}));
  const QList<PeerRequest> refreshes = peer.requestsTo("/v1/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1);
  EXPECT_EQ(refreshes[0].body, QByteArray(R"({"device_id":"dev-1","refresh_token":"r1"})"));
  // The refresh itself still goes out with the old access token.
  EXPECT_EQ(refreshes[0].header("authorization"), QByteArray("Bearer old"));
  EXPECT_EQ(api->bearerToken(), QStringLiteral("new"));
  EXPECT_EQ(session, (Session{QStringLiteral("10086"), QStringLiteral("Ann"), QStringLiteral("new"), 1700000400000,
                              QStringLiteral("r2"), 0}));
  // Both the current entry and the user's saved copy must hold the new tokens, or a later switch
  // would bring back the old ones.
  EXPECT_EQ(loadSession(*store), session);
  EXPECT_EQ(Session::fromJson(store->read(savedSessionKey(QStringLiteral("10086"))).value()), session);
  ASSERT_EQ(refreshed->size(), 1);
  EXPECT_EQ(refreshed->at(0).at(0).toString(), QStringLiteral("new"));
  expectTimer(100000);  // the new expiry is scheduled
}

TEST_F(TokenKeeperTest, LoginExpiredOrBannedEndsTheSession) {
  for (const int code : {2001, 2002}) {
    peer.route("POST", "/v1/auth/refresh", refusal(code));
    makeKeeper();
    // The lambda reads the `keeper` member when called, so it reaches the keeper built in this
    // round of the loop.
    api->setTokenRefresher([this] { keeper->requestRefresh(); });
    peer.route("GET", "/v1/data", refusal(2001));
    int heldCode = 0;
    api->request("GET", QStringLiteral("/v1/data"), QByteArray(), [&heldCode](const ApiResult& r) { heldCode = r.code; });
    ASSERT_TRUE(TestPeer::waitFor([&heldCode] { return heldCode != 0; }));
    EXPECT_EQ(heldCode, 2001);  // the held request gets the answer it had
    ASSERT_EQ(expired->size(), 1);
    // The signal carries the code of the refused refresh, so the second round gives error.2002
    // while the held request still reports its own 2001.
    EXPECT_EQ(expired->at(0).at(0).toString(), QStringLiteral("error.%1").arg(code));
    EXPECT_EQ(keeper->msUntilRefresh(), -1);
    EXPECT_EQ(failed->size(), 0);
    EXPECT_EQ(session.access_token, QStringLiteral("old"));
  }
}

TEST_F(TokenKeeperTest, DroppedConnectionsWalkTheRetryLadder) {
  peer.route("POST", "/v1/auth/refresh", dropped());
  makeKeeper();
  // The last step repeats: after 2, 5 and 10 seconds each further failure waits 30. refreshAndWait
  // starts the next attempt directly, so the test does not sit through the delays.
  for (const int delay : {2000, 5000, 10000, 30000, 30000}) {
    refreshAndWait();
    expectTimer(delay);
    ASSERT_FALSE(failed->isEmpty());
    // True means no answer came at all; failures the server did answer carry false.
    EXPECT_TRUE(failed->takeLast().at(0).toBool());
  }
  peer.route("POST", "/v1/auth/refresh", ok(kRenewed));
  refreshAndWait();
  EXPECT_EQ(refreshed->size(), 1);
  peer.route("POST", "/v1/auth/refresh", dropped());
  refreshAndWait();
  expectTimer(2000);  // a stored refresh starts the ladder again
}

TEST_F(TokenKeeperTest, OtherFailuresRetryLater) {
  struct Case {
    PeerResponse response;
    int delay;
  };
  // A refusal with a code other than the two that end the session waits 30 seconds; a reply that
  // cannot be used waits 5. The third has good tokens but a malformed user id, which spoils the
  // whole reply. The 5 seconds do not grow on the second unusable reply.
  const Case cases[] = {
      {refusal(1005), 30000},
      {ok(R"({"access_token":"new","refresh_token":""})"), 5000},
      {ok(R"({"access_token":"new","refresh_token":"r2","user":{"user_id":"x/../1"}})"), 5000},
  };
  makeKeeper();
  for (const Case& c : cases) {
    peer.route("POST", "/v1/auth/refresh", c.response);
    refreshAndWait();
    expectTimer(c.delay);
    ASSERT_EQ(failed->size(), 1);
    EXPECT_FALSE(failed->takeFirst().at(0).toBool());
    EXPECT_EQ(session.access_token, QStringLiteral("old"));
  }
  EXPECT_EQ(refreshed->size(), 0);
}

TEST_F(TokenKeeperTest, AReplyWithoutUserKeepsTheIdentity) {
  // The reply names the same user under another nickname. Only the tokens are taken, so the
  // session and the account list both keep "Ann".
  peer.route("POST", "/v1/auth/refresh",
             ok(R"({"access_token":"new","refresh_token":"r2","user":{"user_id":"10086","nickname":"Renamed"}})"));
  makeKeeper();
  refreshAndWait();
  EXPECT_EQ(session.user_id, QStringLiteral("10086"));
  EXPECT_EQ(session.nickname, QStringLiteral("Ann"));
  EXPECT_EQ(loadSavedAccounts(*store).front(), (SavedAccount{QStringLiteral("10086"), QStringLiteral("Ann")}));
}

TEST_F(TokenKeeperTest, OnDemandRefreshesBackOffRightAfterAStoredOne) {
  peer.route("POST", "/v1/auth/refresh", ok(kRenewed));
  makeKeeper();
  keeper->requestRefresh();  // never refreshed yet: at once
  ASSERT_TRUE(waitReplies(1));
  ASSERT_EQ(refreshed->size(), 1);
  // Each request on demand soon after a stored refresh doubles the wait, from 2 up to 32 seconds;
  // the next would be 64 and is capped at 60.
  for (const int delay : {2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
    fakeNowMs += 9999;  // still inside the ten seconds after the stored refresh
    keeper->requestRefresh();
    expectTimer(delay);
    keeper->requestRefresh();  // a second call while waiting changes nothing
    expectTimer(delay);
    refreshAndWait();  // the timer's refresh, stored again
  }
  // The immediate one plus seven from the loop.
  EXPECT_EQ(refreshRequests(), 8);
  // At exactly ten seconds the window is over: the next request goes out at once and resets the
  // steps.
  fakeNowMs += 10000;
  const int before = finishedReplies;
  keeper->requestRefresh();
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(refreshRequests(), 9);
  fakeNowMs += 9999;
  keeper->requestRefresh();
  expectTimer(2000);  // the steps start over
}

TEST_F(TokenKeeperTest, RequestsDuringARefreshDoNothing) {
  // The delay keeps the first refresh in flight while the next two calls arrive.
  peer.route("POST", "/v1/auth/refresh", delayed(ok(kRenewed), 200));
  makeKeeper();
  keeper->refreshNow();
  keeper->requestRefresh();
  keeper->refreshNow();
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(refreshRequests(), 1);
  EXPECT_EQ(refreshed->size(), 1);
}

TEST_F(TokenKeeperTest, AdoptTakesValidTokensAndMakesTheRefreshInFlightStale) {
  peer.route("POST", "/v1/auth/refresh", delayed(ok(kRenewed), 200));
  makeKeeper();
  keeper->adopt(LoginInfo::fromJson(R"({"access_token":" ","refresh_token":"r5"})"));
  // A blank access token makes adopt reject the login as a whole; its valid refresh token is not
  // taken either.
  EXPECT_EQ(session.refresh_token, QStringLiteral("r1"));
  EXPECT_EQ(refreshed->size(), 0);
  keeper->refreshNow();
  keeper->adopt(LoginInfo::fromJson(R"({"access_token":"adopted","refresh_token":"r5","access_expire_ms":1700000400000})"));
  EXPECT_EQ(api->bearerToken(), QStringLiteral("adopted"));
  EXPECT_EQ(loadSession(*store)->refresh_token, QStringLiteral("r5"));
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(session.access_token, QStringLiteral("adopted"));  // the late refresh is ignored
  // The one signal comes from adopt itself; the overtaken refresh adds none.
  EXPECT_EQ(refreshed->size(), 1);
  expectTimer(100000);
}

TEST_F(TokenKeeperTest, ALateReplyAfterInvalidationRenewsOnlyTheSavedCopy) {
  peer.route("POST", "/v1/auth/refresh", delayed(ok(kRenewed), 200));
  makeKeeper();
  keeper->refreshNow();
  // The refresh has to reach the peer before the client drops it, otherwise there would be no late
  // reply to handle.
  ASSERT_TRUE(waitRequests(1));
  api->invalidateRequests();  // the account is torn down meanwhile
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(refreshed->size(), 0);
  EXPECT_EQ(session.access_token, QStringLiteral("old"));
  EXPECT_EQ(loadSession(*store)->access_token, QStringLiteral("old"));
  // The reply still reaches the handler for late replies, which renews the saved copy and leaves
  // the current entry alone.
  EXPECT_EQ(Session::fromJson(store->read(savedSessionKey(QStringLiteral("10086"))).value())->access_token,
            QStringLiteral("new"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
