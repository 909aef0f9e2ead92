/*
 * Runs the QR login flow against a scripted peer: it asks for a code, polls its status and ends as
 * confirmed, expired, canceled or failed. The fixture records each state change together with the
 * offline flag, and reaches into the flow for its retry, expiry and pace timers. Tests fire these
 * timers by hand and move a fake clock, so pauses of seconds cost no real time. The peer's handler
 * answers the issue request and the polls from a script that a test may replace halfway through.
 */
#include "desktop/auth/flows/qr_login.h"

#include "desktop/auth/login_info.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

const QByteArray kQrDevice = R"({"platform":4,"device_id":"dev-1","model":"M","os_version":"O","app_version":"0.1.16","language":"zh_CN"})";
const QByteArray kQrLogin = R"({"user":{"user_id":"10086","nickname":"Ann"},"access_token":"a","refresh_token":"r"})";

// The expiry is an absolute time, so the wanted lifetime is added to the current clock. The id
// holds a slash and a question mark on purpose, to show that the flow escapes it when it builds
// the poll path.
QByteArray issued(qint64 expireInMs = 60000, const QByteArray& token = "tok 1") {
  return R"({"qr_id":"a/b?c","qr_text":"pellumo://qr/1","poll_token":")" + token + R"(","expire_ms":)" +
         QByteArray::number(localNowMs() + expireInMs) + '}';
}
// The login argument is inserted as raw JSON, without quotes, so a test can pass an object, an
// array or null.
QByteArray status(const QByteArray& value, const QByteArray& login = "null") {
  return R"({"status":")" + value + R"(","login":)" + login + '}';
}

struct Seen {
  QrLogin::State state;
  bool offline;
  friend bool operator==(const Seen&, const Seen&) = default;
};

class QrLoginTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    qr = std::make_unique<QrLogin>(*api, kQrDevice);
    // The offline flag is read while the signal is being delivered. A change of the flag alone
    // therefore shows up as the same state twice with different flags.
    QObject::connect(qr.get(), &QrLogin::stateChanged, qr.get(),
                     [this](QrLogin::State state) { seen.append({state, qr->isOffline()}); });
    QObject::connect(qr.get(), &QrLogin::loggedIn, qr.get(), [this](const LoginInfo& info) { logins.append(info); });
    // The timers are found by object name, so renaming one in the flow leaves a null pointer here,
    // which the assertion below catches before a test can use it.
    retryTimer = qr->findChild<QTimer*>(QStringLiteral("retryTimer"));
    expiryTimer = qr->findChild<QTimer*>(QStringLiteral("expiryTimer"));
    paceTimer = qr->findChild<QTimer*>(QStringLiteral("paceTimer"));
    ASSERT_TRUE(retryTimer && expiryTimer && paceTimer);
  }
  // Answers the issue request and each poll in turn with the scripted replies; each poll moves
  // the clock on by a second, so answered polls are repeated at once.
  void script(PeerResponse issue, QList<PeerResponse> polls) {
    issueReply = std::move(issue);
    pollReplies = std::move(polls);
    // The issue reply is reused for each issue request, while poll replies are used up in order.
    // The exact path has to be tested apart from the prefix, since both begin alike.
    peer.setHandler([this](const PeerRequest& request) {
      if (request.path == "/v1/auth/qr") return issueReply;
      if (!request.path.startsWith("/v1/auth/qr/")) return ok();
      fakeNowMs += 1000;
      // With the script used up, the poll is left hanging for 30 s. An immediate answer would make
      // the flow poll again at once, without end.
      if (pollReplies.isEmpty()) return delayed(ok(status("waiting")), 30000);  // held open
      return pollReplies.takeFirst();
    });
  }
  [[nodiscard]] QList<PeerRequest> polls() const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : peer.requests()) {
      if (r.path.startsWith("/v1/auth/qr/")) out.append(r);
    }
    return out;
  }
  bool waitPolls(int count) {
    // The count covers the whole test, across restarts of the flow, and further polls may already
    // have arrived, hence at least rather than exactly.
    return TestPeer::waitFor([this, count] { return polls().size() >= count; });
  }
  bool waitState(QrLogin::State state) {
    return TestPeer::waitFor([this, state] { return qr->state() == state; });
  }

  std::unique_ptr<QrLogin> qr;
  QList<Seen> seen;
  QList<LoginInfo> logins;
  QTimer* retryTimer = nullptr;
  QTimer* expiryTimer = nullptr;
  QTimer* paceTimer = nullptr;
  PeerResponse issueReply;
  QList<PeerResponse> pollReplies;
};

TEST_F(QrLoginTest, WaitingScannedConfirmedWithThePollToken) {
  script(ok(issued()), {ok(status("waiting")), ok(status("scanned")), ok(status("confirmed", kQrLogin))});
  qr->start();
  ASSERT_TRUE(waitState(QrLogin::Confirmed));
  EXPECT_EQ(seen, (QList<Seen>{{QrLogin::Requesting, false}, {QrLogin::Waiting, false}, {QrLogin::Scanned, false},
                               {QrLogin::Confirmed, false}}));
  ASSERT_EQ(logins.size(), 1);
  EXPECT_EQ(logins[0].user_id, QStringLiteral("10086"));
  EXPECT_EQ(logins[0].refresh_token, QStringLiteral("r"));
  EXPECT_EQ(qr->qrText(), QStringLiteral("pellumo://qr/1"));
  const QList<PeerRequest> issue = peer.requestsTo("/v1/auth/qr");
  ASSERT_EQ(issue.size(), 1);
  // The device text goes into the body byte for byte, with its keys in their original order, so
  // the flow must not parse and rewrite it.
  EXPECT_EQ(issue[0].body, "{\"device\":" + kQrDevice + '}');
  const QList<PeerRequest> sent = polls();
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[0].method, QByteArray("GET"));
  // Each poll reports the last status the flow knows. The first two say waiting, and the third
  // says scanned because the second answer did. The id a/b?c becomes a%2Fb%3Fc; unescaped, it
  // would split the path and start the query early.
  EXPECT_EQ(sent[0].target, QByteArray("/v1/auth/qr/a%2Fb%3Fc?status=waiting"));
  EXPECT_EQ(sent[1].target, QByteArray("/v1/auth/qr/a%2Fb%3Fc?status=waiting"));
  EXPECT_EQ(sent[2].target, QByteArray("/v1/auth/qr/a%2Fb%3Fc?status=scanned"));
  for (const PeerRequest& r : sent) EXPECT_EQ(r.header("x-qr-poll-token"), QByteArray("tok 1"));
  // A timer left running could still expire or repeat a login that has already succeeded.
  EXPECT_FALSE(expiryTimer->isActive());
  EXPECT_FALSE(retryTimer->isActive());
}

TEST_F(QrLoginTest, QuickAnswersArePolledAgainOnlyAfterASecond) {
  // How long each poll takes to be answered, on the test's clock.
  QList<qint64> answerAfterMs = {0, 400, 1500};
  peer.setHandler([this, &answerAfterMs](const PeerRequest& request) {
    if (request.path == "/v1/auth/qr") return ok(issued());
    if (!request.path.startsWith("/v1/auth/qr/")) return ok();
    if (answerAfterMs.isEmpty()) return delayed(ok(status("waiting")), 30000);
    fakeNowMs += answerAfterMs.takeFirst();
    return ok(status("waiting"));
  });
  qr->start();
  ASSERT_TRUE(TestPeer::waitFor([this] { return paceTimer->isActive(); }));
  EXPECT_EQ(paceTimer->interval(), 1000);  // answered at the instant it was sent
  // Lets a premature second poll show up before the count is checked.
  settle();
  EXPECT_EQ(polls().size(), 1);
  fakeNowMs += 1000;
  fireNow(paceTimer);
  ASSERT_TRUE(waitPolls(2));
  ASSERT_TRUE(TestPeer::waitFor([this] { return paceTimer->isActive(); }));
  EXPECT_EQ(paceTimer->interval(), 600);
  // The clock is moved by the pause that the timer stood for, since the timer is fired by hand
  // without that time passing.
  fakeNowMs += 600;
  fireNow(paceTimer);
  // The third poll took 1.5 s: the fourth follows at once.
  ASSERT_TRUE(waitPolls(4));
  EXPECT_FALSE(paceTimer->isActive());
  EXPECT_EQ(qr->state(), QrLogin::Waiting);
  qr->cancel();
}

TEST_F(QrLoginTest, ServerTroubleRepeatsThePollAfterThreeSeconds) {
  PeerResponse busy;
  busy.status = 503;
  busy.body = "busy";
  // A 503 with a body that is not JSON and a refusal with code 1003 both count as passing trouble:
  // the poll is repeated and the state stays put. The server did answer, so the flow is not
  // offline, and no extra entry reaches the recorded states.
  script(ok(issued()), {busy, refusal(1003), ok(status("scanned"))});
  qr->start();
  ASSERT_TRUE(waitPolls(1));
  ASSERT_TRUE(TestPeer::waitFor([this] { return retryTimer->isActive(); }));
  EXPECT_EQ(retryTimer->interval(), 3000);
  EXPECT_EQ(qr->state(), QrLogin::Waiting);
  EXPECT_FALSE(qr->isOffline());
  fireNow(retryTimer);
  ASSERT_TRUE(waitPolls(2));
  ASSERT_TRUE(TestPeer::waitFor([this] { return retryTimer->isActive(); }));
  fireNow(retryTimer);
  ASSERT_TRUE(waitState(QrLogin::Scanned));
  EXPECT_EQ(seen, (QList<Seen>{{QrLogin::Requesting, false}, {QrLogin::Waiting, false}, {QrLogin::Scanned, false}}));
}

TEST_F(QrLoginTest, ErrorRepliesEndTheAttempt) {
  struct Case {
    PeerResponse issue;
    PeerResponse poll;
    QrLogin::State state;
    int code;
  };
  // An answer that is well delivered but unusable ends the attempt with 1003: an unknown status, a
  // user id that is not a number, an empty refresh token, a login that is no object, a blank poll
  // token or missing fields. In the last three rows the issue reply already fails, so the poll
  // reply is not used.
  const Case cases[] = {
      {ok(issued()), refusal(4040, "null", 404), QrLogin::Failed, 4040},
      {ok(issued()), ok(status("Confirmed", kQrLogin)), QrLogin::Failed, 1003},
      {ok(issued()), ok(status("confirmed", R"({"user":{"user_id":"abc"},"access_token":"a","refresh_token":"r"})")),
       QrLogin::Failed, 1003},
      {ok(issued()), ok(status("confirmed", R"({"user":{"user_id":"1"},"access_token":"a","refresh_token":""})")),
       QrLogin::Failed, 1003},
      {ok(issued()), ok(status("confirmed", "[]")), QrLogin::Failed, 1003},
      {ok(issued()), ok(status("expired")), QrLogin::Expired, 0},
      {ok(issued()), ok(status("canceled")), QrLogin::Canceled, 0},
      {ok(issued(60000, " ")), PeerResponse(), QrLogin::Failed, 1003},
      {ok("{}"), PeerResponse(), QrLogin::Failed, 1003},
      {refusal(1005), PeerResponse(), QrLogin::Failed, 1005},
  };
  for (const Case& c : cases) {
    script(c.issue, {c.poll});
    qr->start();
    // Relies on the enum order, with the end states from Confirmed upwards. The previous row left
    // such a state behind, but start resets it before returning, so this wait cannot pass on the
    // old one.
    ASSERT_TRUE(TestPeer::waitFor([this] { return qr->state() >= QrLogin::Confirmed; }));
    EXPECT_EQ(qr->state(), c.state);
    // The rows that expect 0 come after rows that ended with 1003, so an old error code must not
    // linger.
    EXPECT_EQ(qr->errorCode(), c.code);
    EXPECT_FALSE(expiryTimer->isActive());
    EXPECT_FALSE(retryTimer->isActive());
  }
  EXPECT_TRUE(logins.isEmpty());
}

TEST_F(QrLoginTest, TheCodesLifeComesFromTheServerWithinLimits) {
  struct Case {
    QByteArray issue;
    int low;
    int high;
  };
  // Lifetimes of 20 s and 300 s are taken from the server, with a second of slack for time passing
  // between building the row and setting the timer. Values of 5 s and 300.5 s, or none, are
  // replaced by 120 s, not cut to the nearest limit.
  const Case cases[] = {
      {issued(20000), 19000, 20000},
      {issued(300000), 299000, 300000},
      {issued(5000), 120000, 120000},
      {issued(300500), 120000, 120000},
      {R"({"qr_id":"q","qr_text":"t","poll_token":"p"})", 120000, 120000},
  };
  for (const Case& c : cases) {
    script(ok(c.issue), {});
    qr->start();
    ASSERT_TRUE(waitState(QrLogin::Waiting));
    EXPECT_GE(expiryTimer->interval(), c.low) << c.issue.constData();
    EXPECT_LE(expiryTimer->interval(), c.high) << c.issue.constData();
  }
  qr->cancel();
}

TEST_F(QrLoginTest, ExpiryIgnoresThePollInFlight) {
  script(ok(issued()), {delayed(ok(status("confirmed", kQrLogin)), 200)});
  qr->start();
  ASSERT_TRUE(waitPolls(1));
  // Expiry comes while the confirmed answer is still 200 ms away. Waiting for both replies, issue
  // and poll, lets that answer arrive, and it must change nothing.
  fireNow(expiryTimer);
  ASSERT_TRUE(waitState(QrLogin::Expired));
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(qr->state(), QrLogin::Expired);
  EXPECT_TRUE(logins.isEmpty());
  EXPECT_EQ(qr->qrText(), QStringLiteral("pellumo://qr/1"));  // kept until the next start
}

TEST_F(QrLoginTest, OfflineNoteWhileTheNetworkFails) {
  script(dropped(), {});
  qr->start();
  ASSERT_TRUE(TestPeer::waitFor([this] { return retryTimer->isActive(); }));
  EXPECT_TRUE(qr->isOffline());
  EXPECT_EQ(seen, (QList<Seen>{{QrLogin::Requesting, false}, {QrLogin::Requesting, true}}));
  // The retry asks for a code again; this time the network is back.
  script(ok(issued()), {dropped(), dropped(), ok(status("waiting"))});
  fireNow(retryTimer);
  ASSERT_TRUE(waitPolls(1));
  ASSERT_TRUE(TestPeer::waitFor([this] { return retryTimer->isActive(); }));
  EXPECT_TRUE(qr->isOffline());
  fireNow(retryTimer);
  ASSERT_TRUE(waitPolls(2));
  ASSERT_TRUE(TestPeer::waitFor([this] { return retryTimer->isActive(); }));
  fireNow(retryTimer);
  ASSERT_TRUE(TestPeer::waitFor([this] { return !qr->isOffline(); }));
  // The retry announces Requesting again while still offline, which gives the third entry. The new
  // code clears the flag, the first dropped poll sets it, the second adds no entry because nothing
  // changed, and the answered poll clears it.
  EXPECT_EQ(seen, (QList<Seen>{{QrLogin::Requesting, false},
                               {QrLogin::Requesting, true},
                               {QrLogin::Requesting, true},
                               {QrLogin::Waiting, false},
                               {QrLogin::Waiting, true},
                               {QrLogin::Waiting, false}}));
  qr->cancel();
}

TEST_F(QrLoginTest, StartDropsThePollInFlight) {
  script(ok(issued()), {delayed(ok(status("confirmed", kQrLogin)), 200)});
  qr->start();
  ASSERT_TRUE(waitPolls(1));
  // Leaves just the changes caused by the second start. They are compared right after the call, so
  // the reset to Idle and the new request must both be announced before start returns.
  seen.clear();
  script(delayed(ok(issued()), 300), {});
  qr->start();
  EXPECT_EQ(seen, (QList<Seen>{{QrLogin::Idle, false}, {QrLogin::Requesting, false}}));
  ASSERT_TRUE(waitReplies(1));
  EXPECT_TRUE(logins.isEmpty());
  ASSERT_TRUE(waitState(QrLogin::Waiting));
  qr->cancel();
  // Unlike expiry, which keeps the text on show, cancel goes back to Idle and clears it.
  EXPECT_EQ(qr->state(), QrLogin::Idle);
  EXPECT_TRUE(qr->qrText().isEmpty());
}

TEST(ParseQrStatus, ExactTextsOnly) {
  EXPECT_EQ(parseQrStatus(QStringLiteral("waiting")), QrLogin::Waiting);
  EXPECT_EQ(parseQrStatus(QStringLiteral("scanned")), QrLogin::Scanned);
  EXPECT_EQ(parseQrStatus(QStringLiteral("confirmed")), QrLogin::Confirmed);
  EXPECT_EQ(parseQrStatus(QStringLiteral("expired")), QrLogin::Expired);
  EXPECT_EQ(parseQrStatus(QStringLiteral("canceled")), QrLogin::Canceled);
  // Matching is case-sensitive, and an unknown or empty text maps to Failed, which is why a poll
  // answering "Confirmed" does not log in.
  EXPECT_EQ(parseQrStatus(QStringLiteral("Waiting")), QrLogin::Failed);
  EXPECT_EQ(parseQrStatus(QString()), QrLogin::Failed);
}

}  // namespace
}  // namespace pellumo::desktop::testing
