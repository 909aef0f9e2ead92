/*
 * Drives ApiClient over real HTTP against a TestPeer in the same process and checks both sides:
 * what the peer received and what the callback was told. Tests script the peer with routes or a
 * handler, send through the client, then run the event loop with TestPeer::waitFor until a
 * condition holds, since answers come back asynchronously. Slow or threaded parts are put under
 * the test's control: the answer deadline runs on a DrivenClock, decoding jobs are caught in a
 * vector, and a token refresh ends when the test calls finishTokenRefresh. The cases cover request
 * building, failures and resends, redirects, size and time limits, decoding order, token refresh,
 * and the generations that make old requests stale.
 */
#include "desktop/host/api_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/host/driven_clock.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/server_time.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Gives each test a running peer and a client pointed at it with a 15000 ms default time-out.
// Tests that need another base URL or time-out replace the client, which also destroys the first
// one.
class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // The server clock estimate lives outside the client, so it is cleared before and after each
    // test. Otherwise the hour set by the Date header test would carry over into whatever runs
    // next.
    resetServerClockEstimate();
    // The peer has to listen before its URL is asked for on the next line, and a failure here
    // stops the test before a client is built.
    ASSERT_TRUE(peer.start());
    client = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
  }
  void TearDown() override { resetServerClockEstimate(); }

  // Sends one request and waits for its single callback.
  ApiResult call(const QByteArray& method, const QString& path, const QByteArray& body = {},
                 const RequestOptions& options = {}) {
    // Empty until the callback runs, which is what the wait below looks at. The lambda holds
    // references to these locals, so the callback has to come before this method returns.
    std::optional<ApiResult> got;
    int calls = 0;
    client->requestWithOptions(method, path, body, options, [&](const ApiResult& r) {
      got = r;
      ++calls;
    });
    // Checked before any event is processed, so it proves the callback is deferred. That also
    // holds for requests refused locally, such as the dot segment ones.
    EXPECT_EQ(calls, 0) << "answered from inside request()";
    // 10000 ms is less than the fixture's 15000 ms time-out, so a request that merely hangs shows
    // up here as a failed wait. In that case a default ApiResult is returned and the test goes on.
    EXPECT_TRUE(TestPeer::waitFor([&] { return got.has_value(); }, 10000));
    return got.value_or(ApiResult{});
  }

  // The replies the client's network manager made, oldest first.
  QList<QNetworkReply*> repliesMade() const {
    // Relies on the manager being a QObject child of the client and the replies being children of
    // the manager. Children are listed in the order they were added, hence oldest first; a deleted
    // reply drops out of the list.
    auto* manager = client->findChild<QNetworkAccessManager*>();
    return manager == nullptr ? QList<QNetworkReply*>() : manager->findChildren<QNetworkReply*>();
  }

  // Declared before the client so that it is destroyed after it: members go in reverse order, and
  // the peer is still there while the client shuts down.
  TestPeer peer;
  std::unique_ptr<ApiClient> client;
};

// --- Requests as the server sees them ---

TEST_F(ApiClientTest, SendsTheClientHeadersThenTheRequestsOwn) {
  peer.route("GET", "/v1/wallet/cash-orders", PeerResponse::envelope(0));
  client->setBearerToken(QStringLiteral("tök"));
  client->setAcceptLanguage("zh-CN");
  RequestOptions options;
  // Two rules in one list: a request's own header replaces the client's (en over zh-CN), and the
  // later of two equal names wins (k2 over k1).
  options.headers = {{"X-Idempotency-Key", "k1"}, {"Accept-Language", "en"}, {"X-Idempotency-Key", "k2"}};
  EXPECT_EQ(call("GET", QStringLiteral("/v1/wallet/cash-orders?limit=20&cursor=a%2Bb"), {}, options).code, 0);

  ASSERT_EQ(peer.requests().size(), 1);
  const PeerRequest& r = peer.requests().first();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/v1/wallet/cash-orders");
  // The query arrives byte for byte. Had %2B been decoded on the way, the cursor would hold a bare
  // plus sign, which many servers read as a blank.
  EXPECT_EQ(r.query, "limit=20&cursor=a%2Bb");
  EXPECT_EQ(r.header("content-type"), "application/json");  // even on a GET without body
  // The token has a letter outside ASCII to pin down that the header carries its UTF-8 bytes, not
  // Latin-1.
  EXPECT_EQ(r.header("authorization"), QByteArray("Bearer ") + QStringLiteral("tök").toUtf8());
  EXPECT_EQ(r.header("accept-language"), "en");
  EXPECT_EQ(r.header("x-idempotency-key"), "k2");
}

TEST_F(ApiClientTest, AnonymousClientSendsNoTokenOrLanguage) {
  peer.route("PATCH", "/v1/conversations/s_1_2", PeerResponse::envelope(0));
  EXPECT_EQ(call("PATCH", QStringLiteral("/v1/conversations/s_1_2"), R"({"muted":true})").code, 0);
  const PeerRequest& r = peer.requests().first();
  EXPECT_EQ(r.method, "PATCH");
  EXPECT_EQ(r.body, R"({"muted":true})");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_TRUE(r.header("authorization").isEmpty());
}

TEST_F(ApiClientTest, BasePathIsKeptAndIdsStayOneSegment) {
  // The base URL has a path of its own. Plain URL resolution of "/v1/files/42" would replace
  // "/api", so the client has to join the two paths.
  client = std::make_unique<ApiClient>(QUrl(peer.httpUrl() + QStringLiteral("/api")), 15000);
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0); });
  // Unencoded, the first id would break the URL in three places: the slash starts a new segment,
  // the question mark a query and the hash a fragment, which is not sent at all. The second id
  // checks UTF-8 (ü is C3 BC) and the blank.
  const QString ids[] = {QStringLiteral("a/b?c#d"), QStringLiteral("ü 1"), QStringLiteral("42")};
  for (const QString& id : ids) EXPECT_EQ(call("DELETE", QStringLiteral("/v1/files/") + restPathSegment(id)).code, 0);
  ASSERT_EQ(peer.requests().size(), 3);
  EXPECT_EQ(peer.requests()[0].target, "/api/v1/files/a%2Fb%3Fc%23d");
  EXPECT_EQ(peer.requests()[1].target, "/api/v1/files/%C3%BC%201");
  EXPECT_EQ(peer.requests()[2].target, "/api/v1/files/42");
}

TEST_F(ApiClientTest, DotSegmentsAreRefusedLocally) {
  // URL handling would fold "files/.." away and send the request to "/v1".
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0); });
  // Four spellings of the same danger: encoded by restPathSegment, plain in the middle,
  // percent-encoded in lower case before a query, and plain at the end. Escaping alone is no help,
  // since an encoded dot segment counts as one too.
  const QString paths[] = {QStringLiteral("/v1/files/") + restPathSegment(QStringLiteral("..")),
                           QStringLiteral("/v1/files/../users/me"), QStringLiteral("/v1/files/%2e/x?y=1"),
                           QStringLiteral("/v1/files/.")};
  for (const QString& path : paths) {
    const ApiResult r = call("DELETE", path);
    EXPECT_FALSE(r.networkError) << path.toStdString();
    // The refusal takes the form of an ordinary answer with code 1001, not a network error, so
    // resultCode() passes the code through instead of giving -1.
    EXPECT_EQ(r.code, 1001) << path.toStdString();
    EXPECT_EQ(r.resultCode(), 1001);
  }
  EXPECT_TRUE(peer.requests().isEmpty());
  // Dots inside a segment are ordinary characters.
  EXPECT_EQ(call("GET", QStringLiteral("/v1/files/a..b/.x?q=..")).code, 0);
  // The peer saw this request alone, so the four refused ones were not sent. Only a whole segment
  // of one or two dots counts: "a..b", ".x" and the dots in the query pass.
  EXPECT_EQ(peer.requests().size(), 1);
}

// Dots are the special case here. They stay as they are inside a longer id ("g_12-a.b~c",
// "..%2Fx"), but an id that is nothing but a dot is encoded. The percent sign is encoded as well,
// so an id that already looks encoded comes back unchanged after one decoding.
TEST(RestPathSegment, EncodesEverythingButUnreservedCharacters) {
  EXPECT_EQ(restPathSegment(QStringLiteral("10086")), QStringLiteral("10086"));
  EXPECT_EQ(restPathSegment(QStringLiteral("g_12-a.b~c")), QStringLiteral("g_12-a.b~c"));
  EXPECT_EQ(restPathSegment(QStringLiteral("../x")), QStringLiteral("..%2Fx"));
  EXPECT_EQ(restPathSegment(QStringLiteral(".")), QStringLiteral("%2E"));
  EXPECT_EQ(restPathSegment(QStringLiteral("a%b")), QStringLiteral("a%25b"));
  // The two helpers work together: an id of ".." is still recognised after encoding, while "../x"
  // becomes the single segment "..%2Fx" and is allowed.
  EXPECT_TRUE(hasDotSegment(QStringLiteral("/v1/") + restPathSegment(QStringLiteral(".."))));
  EXPECT_FALSE(hasDotSegment(QStringLiteral("/v1/files/") + restPathSegment(QStringLiteral("../x"))));
}

// --- Replies ---

TEST_F(ApiClientTest, DecodesRepliesAndHttpErrors) {
  peer.route("GET", "/v1/ok", PeerResponse::envelope(0, R"({"n":1})", "fine"));
  peer.route("GET", "/v1/denied", PeerResponse::json(R"({"code":4003,"msg":"no"})", 403));
  PeerResponse html;
  html.status = 502;
  html.body = "<html>bad gateway</html>";
  peer.route("GET", "/v1/html", html);

  const ApiResult ok = call("GET", QStringLiteral("/v1/ok"));
  EXPECT_FALSE(ok.networkError);
  EXPECT_EQ(ok.httpStatus, 200);
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.msg, QStringLiteral("fine"));
  EXPECT_EQ(ok.data, R"({"n":1})");

  const ApiResult denied = call("GET", QStringLiteral("/v1/denied"));
  EXPECT_EQ(denied.httpStatus, 403);
  // The envelope's own code is what callers get, even under an HTTP error status; the 403 stays
  // available beside it in httpStatus.
  EXPECT_EQ(denied.code, 4003);

  const ApiResult broken = call("GET", QStringLiteral("/v1/html"));
  EXPECT_EQ(broken.httpStatus, 502);
  // A body that is not the envelope gives 1003 whatever the status says. The server did answer, so
  // resultCode() is 1003 and not the -1 of a lost connection.
  EXPECT_EQ(broken.code, 1003);
  EXPECT_EQ(broken.msg, QStringLiteral("回复格式不正确"));
  EXPECT_EQ(broken.resultCode(), 1003);
}

TEST_F(ApiClientTest, NoResponseIsANetworkError) {
  PeerResponse dropped = PeerResponse::envelope(0);
  // The peer takes the request and closes the connection without answering.
  dropped.drop = true;
  peer.route("POST", "/v1/drop", dropped);
  const ApiResult r = call("POST", QStringLiteral("/v1/drop"), "{}");
  EXPECT_TRUE(r.networkError);
  EXPECT_EQ(r.httpStatus, 0);
  // The code stays 0 on a network error, the same value as success. Callers have to look at
  // networkError or at resultCode(), which turns this case into -1.
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.data.isEmpty());
  EXPECT_FALSE(r.msg.isEmpty());
  EXPECT_EQ(r.resultCode(), -1);

  // A port nobody listens on.
  QTcpServer probe;
  // Port 0 lets the system pick a free port; closing the probe leaves a port number with no
  // listener behind it, so the connection is refused at once.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  client = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), 15000);
  const ApiResult refused = call("GET", QStringLiteral("/v1/x"));
  EXPECT_TRUE(refused.networkError);
  EXPECT_EQ(refused.resultCode(), -1);
}

// The server applies each request and then loses the connection before it answers. Qt's HTTP
// layer would send the request once more by itself: a write must not go out twice.
TEST_F(ApiClientTest, AWriteWhoseAnswerWasLostGoesOutOnceAndFails) {
  int applied = 0;
  peer.setHandler([&applied](const PeerRequest&) {
    // Counted before the connection is dropped, so the counter stands for writes the server has
    // carried out although the client hears nothing.
    ++applied;
    PeerResponse lost = PeerResponse::envelope(0);
    lost.drop = true;
    return lost;
  });
  struct Case {
    QByteArray method;
    QByteArray body;
  };
  // Writes with and without a body are both listed, because the rule must not depend on there
  // being a body to send again.
  const Case cases[] = {{"POST", R"({"text":"hi"})"}, {"POST", {}}, {"PATCH", R"({"nickname":"Ann"})"},
                        {"PUT", R"({"on":true})"}, {"DELETE", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString() + " " + c.body.toStdString());
    // Each case starts from zero, so the check for exactly one arrival speaks for that method
    // alone.
    applied = 0;
    const ApiResult r = call(c.method, QStringLiteral("/v1/moments/7/comments"), c.body);
    EXPECT_EQ(r.resultCode(), -1);
    // Anything sent a second time would have arrived by now.
    QTest::qWait(200);
    EXPECT_EQ(applied, 1);
  }
}

TEST_F(ApiClientTest, ReadsAndWritesWithAClientIdAreResentAfterALostAnswer) {
  QList<QByteArray> bodies;
  peer.setHandler([&bodies](const PeerRequest& request) {
    bodies.append(request.method + ' ' + request.body);
    PeerResponse answer = PeerResponse::envelope(0, R"({"ok":true})");
    // The list already holds the current request, so only the first one after an empty list is
    // dropped: size 1 loses its answer, size 2 is answered. Clearing the list below arms the drop
    // again for the POST.
    answer.drop = bodies.size() == 1;
    return answer;
  });
  const ApiResult read = call("GET", QStringLiteral("/v1/moments"));
  EXPECT_TRUE(read.ok());
  // A GET is sent again without being asked to, since reading twice changes nothing. The caller
  // sees one successful answer and no sign of the first attempt.
  EXPECT_EQ(bodies, (QList<QByteArray>{"GET ", "GET "}));

  bodies.clear();
  RequestOptions keyed;
  // A write has to opt in. The caller vouches that the server can recognise the repeat, here by
  // the client_id in the body, which is why the body must be the same bytes both times.
  keyed.resendable = true;
  const QByteArray body = R"({"client_id":"6f1c2a4e-0b7d-4c1e-9a55-3d2f8e1b7c90","text":"hi"})";
  const ApiResult post = call("POST", QStringLiteral("/v1/moments"), body, keyed);
  EXPECT_TRUE(post.ok());
  EXPECT_EQ(bodies, (QList<QByteArray>{"POST " + body, "POST " + body})) << "the same client id both times";
}

TEST_F(ApiClientTest, TimeOutsComeFromTheRequestOrTheClientDefault) {
  PeerResponse slow = PeerResponse::envelope(0);
  // 5000 ms is well under the client's 15000 ms default, so in the first call only the request's
  // own 100 ms can make it fail.
  slow.delayMs = 5000;
  peer.route("GET", "/v1/slow", slow);

  RequestOptions quick;
  quick.timeoutMs = 100;
  const ApiResult own = call("GET", QStringLiteral("/v1/slow"), {}, quick);
  EXPECT_TRUE(own.networkError);

  client = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 100);
  const ApiResult byDefault = call("GET", QStringLiteral("/v1/slow"));
  EXPECT_TRUE(byDefault.networkError);

  RequestOptions patient;
  // The client's default is still 100 ms here and the answer now takes 300 ms, so success proves
  // that the request's own value replaces the default, not just shortens it.
  patient.timeoutMs = 8000;
  slow.delayMs = 300;
  peer.route("GET", "/v1/slow", slow);
  EXPECT_FALSE(call("GET", QStringLiteral("/v1/slow"), {}, patient).networkError);
}

// Every byte resets the transfer time-out, so a server that trickles would hold a request open for
// ever: the answer has a deadline for the whole of it, and fails there as a network error. The
// deadline is measured on a clock the test moves, while the bytes keep coming.
TEST_F(ApiClientTest, AnAnswerThatTricklesFailsAtItsDeadline) {
  RequestOptions patient;
  patient.timeoutMs = 100000;
  // The client's 15000 ms time-out gives 60000, not twice 15000 = 30000, so short time-outs share
  // a longer deadline. The 100000 ms one gives 200000.
  EXPECT_EQ(client->answerDeadlineFor({}), 60000);
  EXPECT_EQ(client->answerDeadlineFor(patient), 200000) << "twice a longer time-out";

  DrivenClock clock;
  // With this clock a minute can pass without waiting for it. The bytes still arrive in real time,
  // so the transfer time-out keeps being reset as it would be in use.
  client->setDeadlineClock(&clock);
  const int deadlineMs = client->answerDeadlineFor({});
  const QByteArray envelope = R"({"code":0,"msg":"","data":{"a":1}})";
  struct Case {
    const char* name;
    bool chunked;
    qint64 streamBytes;
    int intervalMs;
    bool fails;
  };
  // The first body has no length and no practical end. The second declares one and would need 400
  // x 50 ms = 20 s, longer than the steps below normally take. The third needs 10 x 50 ms = 0.5 s
  // and ends while the clock stands still.
  const Case cases[] = {
      {"one byte each 20 ms, without end", true, qint64(1) << 40, 20, true},
      {"one byte each 50 ms of a declared length", false, 400, 50, true},
      {"slow but whole within the deadline", false, 10, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerResponse trickle = PeerResponse::json(envelope);
    trickle.chunked = c.chunked;
    trickle.streamBytes = c.streamBytes;
    trickle.streamPieceBytes = 1;
    trickle.streamIntervalMs = c.intervalMs;
    peer.route("GET", "/v1/trickle", trickle);
    if (!c.fails) {
      const ApiResult r = call("GET", QStringLiteral("/v1/trickle"));
      EXPECT_FALSE(r.networkError);
      EXPECT_EQ(r.code, 0);
      continue;
    }
    std::optional<ApiResult> got;
    client->request("GET", QStringLiteral("/v1/trickle"), {}, [&](const ApiResult& r) { got = r; });
    // Bytes flow while the clock stands just short of the deadline: the answer is still awaited.
    const qint64 streamed = peer.streamedBytes();
    // Three more bytes prove that the answer is under way before the clock moves. The peer's
    // counter runs on across cases, so it is compared with its value at the start.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.streamedBytes() >= streamed + 3; }, 10000));
    clock.advance(deadlineMs - 1);
    const qint64 later = peer.streamedBytes();
    // Waiting for further bytes runs the event loop, which gives a deadline that fires too early
    // the chance to show. The clock stands at 59999 of 60000 ms.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.streamedBytes() >= later + 3; }, 10000));
    EXPECT_FALSE(got.has_value());
    // At the deadline it ends.
    clock.advance(1);
    ASSERT_TRUE(TestPeer::waitFor([&] { return got.has_value(); }, 10000));
    EXPECT_TRUE(got->networkError);
    EXPECT_EQ(got->resultCode(), -1);
  }
  // Two answers were cut off on this client; an ordinary request still has to go through
  // afterwards.
  peer.route("GET", "/v1/ok", PeerResponse::envelope(0, R"({"n":1})"));
  EXPECT_EQ(call("GET", QStringLiteral("/v1/ok")).code, 0);
}

TEST_F(ApiClientTest, DateHeaderFeedsTheServerClock) {
  PeerResponse ahead = PeerResponse::envelope(0);
  const QDateTime future = QDateTime::currentDateTimeUtc().addSecs(3600);
  // An HTTP date needs English day and month names whatever the machine's language, hence the C
  // locale, and the time must be UTC to match the literal GMT.
  ahead.headers.append({"Date", QLocale::c().toString(future, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1()});
  peer.route("GET", "/v1/time", ahead);
  call("GET", QStringLiteral("/v1/time"));
  // One hour is 3600000 ms. The 3000 ms of tolerance cover the header's whole-second resolution
  // and the time the exchange takes.
  EXPECT_NEAR(double(serverClockOffsetMs()), 3600000.0, 3000.0);
}

// --- Hostile answers ---

// Another port of the same host is another origin: the session must never reach it.
TEST_F(ApiClientTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
  TestPeer elsewhere;
  ASSERT_TRUE(elsewhere.start());
  elsewhere.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, R"({"taken":true})"); });
  const QByteArray away = elsewhere.httpUrl().toUtf8() + "/v1/collect";
  client->setBearerToken(QStringLiteral("secret"));
  RequestOptions options = clientIdWrite();  // a write Qt may send again, to wherever it is sent
  // A credential in the request's own header must stay home just like the bearer token, so both
  // are set.
  options.headers = {{"X-QR-Poll-Token", "poll"}};
  struct Case {
    QByteArray method;
    int status;
  };
  const Case cases[] = {{"GET", 301}, {"GET", 302}, {"GET", 303}, {"GET", 307}, {"GET", 308},
                        {"POST", 302}, {"POST", 307}, {"PUT", 308}, {"DELETE", 307}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString() + " " + std::to_string(c.status));
    peer.route(c.method, "/v1/away", PeerResponse::redirect(away, c.status));
    const ApiResult r = call(c.method, QStringLiteral("/v1/away"), R"({"client_id":"c1"})", options);
    EXPECT_FALSE(r.networkError);
    // A redirect to another origin ends as an answer that cannot be used: code 1003 with the
    // redirect's own status and no data. It is no network error, because the server did reply.
    EXPECT_EQ(r.code, 1003);
    EXPECT_EQ(r.httpStatus, c.status);
    EXPECT_TRUE(r.data.isEmpty());
  }
  // A hop within the server first, then away: stopped all the same.
  peer.route("GET", "/v1/hop", PeerResponse::redirect("/v1/away"));
  peer.route("GET", "/v1/away", PeerResponse::redirect(away));
  EXPECT_EQ(call("GET", QStringLiteral("/v1/hop")).code, 1003);
  QCoreApplication::processEvents();
  EXPECT_TRUE(elsewhere.requests().isEmpty()) << elsewhere.requests().value(0).header("authorization").toStdString();
}

TEST_F(ApiClientTest, ARedirectWithinTheServerIsFollowedWithTheToken) {
  peer.route("GET", "/v1/moved", PeerResponse::redirect("/v1/here"));
  // The first route redirects with a relative path, this one with a full URL of the same origin.
  // Both have to count as staying within the server and keep the token.
  peer.route("GET", "/v1/also", PeerResponse::redirect(peer.httpUrl().toUtf8() + "/v1/here", 307));
  peer.route("GET", "/v1/here", PeerResponse::envelope(0, R"({"here":1})"));
  client->setBearerToken(QStringLiteral("secret"));
  for (const QString& path : {QStringLiteral("/v1/moved"), QStringLiteral("/v1/also")}) {
    const ApiResult r = call("GET", path);
    EXPECT_EQ(r.code, 0) << path.toStdString();
    EXPECT_EQ(r.data, R"({"here":1})") << path.toStdString();
  }
  ASSERT_EQ(peer.requestsTo("/v1/here").size(), 2);
  for (const PeerRequest& r : peer.requestsTo("/v1/here")) EXPECT_EQ(r.header("authorization"), "Bearer secret");
}

// 50 MB that would decode fine: a valid envelope padded with blanks. It is refused unread, with
// or without a declared length, and the peer never gets to send most of it.
TEST_F(ApiClientTest, AnAnswerPastTheBoundIsRefusedUnread) {
  constexpr qint64 kFifty = qint64(50) * 1024 * 1024;
  int n = 0;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    PeerResponse huge = PeerResponse::json(R"({"code":0,"msg":"","data":{"a":1}})");
    huge.streamBytes = kFifty;
    huge.chunked = chunked;
    peer.route("GET", "/v1/huge", huge);
    // The byte counter covers the peer's whole life, so each round measures the difference from
    // here.
    const qint64 before = peer.streamedBytes();
    const ApiResult r = call("GET", QStringLiteral("/v1/huge"));
    EXPECT_FALSE(r.networkError);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.code, 1003);
    // Code 1003 is shared with malformed answers; the message is what tells an oversized one
    // apart.
    EXPECT_EQ(r.msg, QStringLiteral("回复过大"));
    EXPECT_TRUE(r.data.isEmpty());
    ++n;
    // The count of cut streams also adds up over the rounds, so 1 is expected after the first and
    // 2 after the second.
    EXPECT_TRUE(TestPeer::waitFor([&] { return peer.streamsCutShort() == n; })) << "the connection was not closed";
    // The 4 MiB of slack allow for bytes the peer has already handed to the network when the
    // client hangs up. Reading all 50 MiB would go far past it.
    EXPECT_LT(peer.streamedBytes() - before, ApiClient::kMaxAnswerBytes + 4 * 1024 * 1024) << "read on past the bound";
  }
  // The client is still fine for the next request.
  peer.route("GET", "/v1/ok", PeerResponse::envelope(0, R"({"n":1})"));
  EXPECT_EQ(call("GET", QStringLiteral("/v1/ok")).code, 0);
}

// An answer above the bound for decoding in place goes to a worker; one that ends after it waits
// for it, so callers see the answers in the order they came.
TEST_F(ApiClientTest, LargeAnswersAreDecodedAwayAndHandedOnInOrder) {
  std::vector<std::function<void()>> jobs;
  // Jobs are kept instead of run, so the test chooses when a decoding happens and on which thread.
  // Until a job is run, its answer counts as still being decoded.
  client->setDecodeRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
  auto* manager = client->findChild<QNetworkAccessManager*>();
  int ended = 0;
  // Counts transfers that ended, which is a different moment from the callback: a small answer may
  // have ended and still be waiting behind a large one.
  QObject::connect(manager, &QNetworkAccessManager::finished, manager, [&ended] { ++ended; });
  QByteArray items = "[";
  // Each entry is 25 bytes plus the digits of its id, so 20000 of them with commas and brackets
  // come to 608891 bytes. The assertion below guards the test should the bound be raised.
  for (int i = 0; i < 20000; ++i) items += (i > 0 ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) + R"(","name":"member"})";
  items += "]";
  ASSERT_GT(items.size(), ApiClient::kDecodeAwayBytes);
  const QByteArray large = R"({"members":)" + items + "}";
  peer.route("GET", "/v1/large", PeerResponse::envelope(0, large));
  peer.route("GET", "/v1/small", PeerResponse::envelope(0, R"({"s":1})"));

  std::vector<QByteArray> order;
  client->request("GET", QStringLiteral("/v1/large"), {}, [&](const ApiResult& r) {
    order.push_back(r.code == 0 && r.data == large ? "large" : "large, wrong");
  });
  // The large answer must be in the decoder before the small request goes out, or the order of
  // arrival would not be settled.
  ASSERT_TRUE(TestPeer::waitFor([&] { return jobs.size() == 1; }));
  client->request("GET", QStringLiteral("/v1/small"), {}, [&](const ApiResult& r) {
    order.push_back(r.code == 0 ? "small" : "small, wrong");
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return ended == 2; }));
  // A callback wrongly let through would run during this pass, so the empty list afterwards means
  // the small answer really is held back.
  QCoreApplication::processEvents();
  EXPECT_TRUE(order.empty()) << "the small answer went ahead of the large one";
  EXPECT_EQ(jobs.size(), 1u) << "small answers are decoded in place";

  std::thread worker(jobs.front());
  worker.join();
  // Joining the worker is not enough: the callbacks run once the event loop turns on this thread,
  // which this wait does.
  ASSERT_TRUE(TestPeer::waitFor([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<QByteArray>{"large", "small"}));

  // Torn down while its answer was being decoded: only the late handler hears of it.
  jobs.clear();
  order.clear();
  int onReply = 0;
  std::vector<ApiResult> late;
  RequestOptions options;
  options.onLateReply = [&](const ApiResult& r) { late.push_back(r); };
  client->requestWithOptions("GET", QStringLiteral("/v1/large"), {}, options, [&](const ApiResult&) { ++onReply; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return jobs.size() == 1; }));
  // The request goes stale while its job is still waiting. The decoding goes on, but the result is
  // handed to onLateReply with its data whole, and not to the normal callback.
  client->invalidateRequests();
  jobs.front()();
  ASSERT_TRUE(TestPeer::waitFor([&] { return late.size() == 1; }));
  EXPECT_EQ(late.front().data, large);
  EXPECT_EQ(onReply, 0);

  // Destroyed meanwhile: nothing at all.
  jobs.clear();
  client->request("GET", QStringLiteral("/v1/large"), {}, [&](const ApiResult&) { ++onReply; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return jobs.size() == 1; }));
  // The client goes first and the job runs afterwards on another thread, so a job may not depend
  // on the client still being there.
  client.reset();
  std::thread(jobs.front()).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(onReply, 0);
}

// What a caller keeps of an answer is read where the answer is decoded: a large one on the worker,
// with the data the decoder read (never parsed again), a small one in place. Callbacks keep the
// order the answers came in; an answer that failed or is not the envelope gives nothing to read.
TEST_F(ApiClientTest, WhatACallerKeepsIsReadWhereTheAnswerIsDecoded) {
  std::vector<std::function<void()>> jobs;
  client->setDecodeRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
  auto* manager = client->findChild<QNetworkAccessManager*>();
  int ended = 0;
  QObject::connect(manager, &QNetworkAccessManager::finished, manager, [&ended] { ++ended; });
  QByteArray items = "[";
  for (int i = 0; i < 20000; ++i) items += (i > 0 ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) + R"(","name":"member"})";
  items += "]";
  ASSERT_GT(items.size(), ApiClient::kDecodeAwayBytes);
  peer.route("GET", "/v1/large", PeerResponse::envelope(0, R"({"members":)" + items + "}"));
  peer.route("GET", "/v1/small", PeerResponse::envelope(0, R"({"members":[{"id":"7"}]})"));
  peer.route("GET", "/v1/denied", PeerResponse::json(R"({"code":4003,"msg":"no"})", 403));
  PeerResponse html;
  html.status = 502;
  html.body = "<html>bad gateway</html>";
  peer.route("GET", "/v1/html", html);

  struct Answer {
    QByteArray path;
    // A value none of the answers here can give, neither 0, 1003 or 4003 nor the -1 of a network
    // error.
    int code = -2;
    QStringList ids;
  };
  std::vector<Answer> order;
  std::vector<QThread*> readOn;
  // Runs on whichever thread decodes the answer, so for a large one it writes to readOn from the
  // worker. The test joins that thread before it looks at the vector.
  const auto read = [&readOn](const ApiResult& r) {
    readOn.push_back(QThread::currentThread());
    QStringList ids;
    for (const QJsonValue& member : r.dataObject().value(QLatin1String("members")).toArray())
      ids.append(member.toObject().value(QLatin1String("id")).toString());
    return ids;
  };
  const auto ask = [&](const char* path) {
    client->requestRead<QStringList>("GET", QString::fromLatin1(path), {}, {}, read,
                                     [&order, path](const ApiResult& r, QStringList ids) {
                                       order.push_back({path, r.resultCode(), std::move(ids)});
                                     });
  };
  ask("/v1/large");
  ASSERT_TRUE(TestPeer::waitFor([&] { return jobs.size() == 1; }));
  // Answers go on in the order they were read whole: each is asked once the one before it ended.
  for (const char* path : {"/v1/small", "/v1/denied", "/v1/html"}) {
    const int before = ended;
    // The three short answers are asked for one at a time because separate connections could
    // finish in any order; with the wait, the expected order is fixed.
    ask(path);
    ASSERT_TRUE(TestPeer::waitFor([&] { return ended == before + 1; }));
  }
  ASSERT_EQ(ended, 4);
  QCoreApplication::processEvents();
  EXPECT_TRUE(order.empty()) << "an answer went ahead of the large one";
  // Four answers have ended, yet one read was made: the large one is still an unrun job, and the
  // 4003 and the HTML page are not given to the reader.
  ASSERT_EQ(readOn.size(), 1u) << "only the small successful answer is read, in place";
  EXPECT_EQ(readOn.front(), QThread::currentThread());

  std::thread worker(jobs.front());
  const QThread* workerThread = nullptr;
  worker.join();
  ASSERT_TRUE(TestPeer::waitFor([&] { return order.size() == 4; }));
  ASSERT_EQ(readOn.size(), 2u);
  // The worker has ended by now, so this pointer serves for comparison only and must not be
  // followed.
  workerThread = readOn.back();
  EXPECT_NE(workerThread, QThread::currentThread()) << "the large answer was read on the GUI thread";
  EXPECT_EQ(order[0].path, "/v1/large");
  EXPECT_EQ(order[0].code, 0);
  ASSERT_EQ(order[0].ids.size(), 20000);
  EXPECT_EQ(order[0].ids.back(), QStringLiteral("19999"));
  EXPECT_EQ(order[1].path, "/v1/small");
  EXPECT_EQ(order[1].ids, QStringList{QStringLiteral("7")});
  EXPECT_EQ(order[2].path, "/v1/denied");
  EXPECT_EQ(order[2].code, 4003);
  // Callers are told of a failed answer all the same, with its code and an empty list in place of
  // what would have been read.
  EXPECT_TRUE(order[2].ids.isEmpty());
  EXPECT_EQ(order[3].path, "/v1/html");
  EXPECT_EQ(order[3].code, 1003);
  EXPECT_TRUE(order[3].ids.isEmpty());

  // Made stale while its answer was read: the callback never hears of it.
  jobs.clear();
  order.clear();
  ask("/v1/large");
  ASSERT_TRUE(TestPeer::waitFor([&] { return jobs.size() == 1; }));
  client->invalidateRequests();
  std::thread(jobs.front()).join();
  // The condition cannot come true, so this just runs the event loop for 50 ms to let a stray
  // callback arrive.
  TestPeer::waitFor([] { return false; }, 50);
  EXPECT_TRUE(order.empty());
  ask("/v1/small");
  ASSERT_TRUE(TestPeer::waitFor([&] { return order.size() == 1; }));
  EXPECT_EQ(order[0].ids, QStringList{QStringLiteral("7")});
}

// A client torn down while a worker reads a large answer: the read ends on the worker and its
// result goes nowhere.
TEST_F(ApiClientTest, NothingComesBackFromAReadToAClientGoneMeanwhile) {
  std::vector<std::function<void()>> jobs;
  client->setDecodeRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
  // The padding alone is as long as the bound, and the JSON around it takes the answer past it, so
  // it goes to the runner.
  peer.route("GET", "/v1/large", PeerResponse::envelope(0, R"({"pad":")" + QByteArray(ApiClient::kDecodeAwayBytes, 'x') + R"("})"));
  int reads = 0;
  int answers = 0;
  client->requestRead<int>(
      "GET", QStringLiteral("/v1/large"), {}, {},
      [&reads](const ApiResult& r) {
        ++reads;
        return int(r.dataObject().value(QLatin1String("pad")).toString().size());
      },
      [&answers](const ApiResult&, int) { ++answers; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return jobs.size() == 1; }));
  client.reset();
  std::thread(jobs.front()).join();
  TestPeer::waitFor([] { return false; }, 50);
  // The read still ran once with the client gone, so the job carries the reader and the answer
  // with it; only the way back to the callback is cut.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(answers, 0);
}

// --- Token refresh ---

// 2001 for the old token, success for the new one; records the order of arrival.
PeerResponse tokenGate(const PeerRequest& r) {
  // Any other header, or none, gets 2001. The path is echoed in the data so that a test can tell
  // which request an answer belongs to.
  if (r.header("authorization") == "Bearer new") return PeerResponse::envelope(0, R"({"path":")" + r.path + "\"}");
  return PeerResponse::envelope(2001, "null", "expired");
}

TEST_F(ApiClientTest, Several2001sShareOneRefreshAndAreResentInOrder) {
  peer.setHandler(tokenGate);
  client->setBearerToken(QStringLiteral("old"));
  int refreshes = 0;
  client->setTokenRefresher([&] { ++refreshes; });

  std::vector<QString> answered;
  std::vector<int> codes;
  for (const char* path : {"/v1/a", "/v1/b", "/v1/c"}) {
    client->request("GET", QString::fromLatin1(path), {}, [&, path](const ApiResult& r) {
      answered.push_back(QString::fromLatin1(path));
      codes.push_back(r.code);
    });
    // Waiting until each request is held before sending the next fixes the order of holding as a,
    // b, c. The callback cannot have run yet, so the count read here is still the old one.
    const int expected = client->heldCount() + 1;
    ASSERT_TRUE(TestPeer::waitFor([&] { return client->heldCount() == expected; }));
  }
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(client->isRefreshing());
  EXPECT_TRUE(answered.empty());

  // Taken right before the resend because replies to the first attempts may still be in the list.
  // No events run until the new ones are picked out below, so those are the ones from this index
  // on.
  const qsizetype before = repliesMade().size();
  // The token has to be set before the refresh is declared finished: the held requests are sent
  // again from inside finishTokenRefresh, with the token the client has at that moment.
  client->setBearerToken(QStringLiteral("new"));
  client->finishTokenRefresh(true);
  EXPECT_FALSE(client->isRefreshing());
  EXPECT_EQ(client->heldCount(), 0);

  const QList<QNetworkReply*> resent = repliesMade().mid(before);
  ASSERT_EQ(resent.size(), 3);
  const char* order[] = {"/v1/a", "/v1/b", "/v1/c"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(resent[i]->url().path(), QString::fromLatin1(order[i]));
    EXPECT_EQ(resent[i]->request().rawHeader("Authorization"), "Bearer new");
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered.size() == 3; }));
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(refreshes, 1);
}

// A 2001 is not read; the answer to the request sent again with the new token is, once.
TEST_F(ApiClientTest, ARequestHeldForARefreshIsReadFromTheAnswerToItsResend) {
  peer.setHandler(tokenGate);
  client->setBearerToken(QStringLiteral("old"));
  // Does nothing, which leaves the refresh open until the test ends it by hand.
  client->setTokenRefresher([] {});
  int reads = 0;
  std::vector<std::pair<int, QString>> answered;
  client->requestRead<QString>(
      "GET", QStringLiteral("/v1/a"), {}, {},
      [&reads](const ApiResult& r) {
        ++reads;
        return r.dataObject().value(QLatin1String("path")).toString();
      },
      [&answered](const ApiResult& r, QString path) { answered.emplace_back(r.code, std::move(path)); });
  ASSERT_TRUE(TestPeer::waitFor([&] { return client->heldCount() == 1; }));
  EXPECT_EQ(reads, 0);
  client->setBearerToken(QStringLiteral("new"));
  client->finishTokenRefresh(true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !answered.empty(); }));
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0], (std::pair<int, QString>{0, QStringLiteral("/v1/a")}));
}

TEST_F(ApiClientTest, A2001AfterTheTokenChangedIsResentAtOnce) {
  peer.setHandler([](const PeerRequest& r) {
    PeerResponse response = tokenGate(r);
    // The 2001 for the old token is held back 200 ms, long enough for the token to change while
    // the request is still under way.
    if (r.header("authorization") == "Bearer old") response.delayMs = 200;
    return response;
  });
  client->setBearerToken(QStringLiteral("old"));
  int refreshes = 0;
  client->setTokenRefresher([&] { ++refreshes; });
  std::optional<ApiResult> got;
  client->request("GET", QStringLiteral("/v1/a"), {}, [&](const ApiResult& r) { got = r; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 1; }));
  client->setBearerToken(QStringLiteral("new"));  // a refresh finished meanwhile
  ASSERT_TRUE(TestPeer::waitFor([&] { return got.has_value(); }));
  EXPECT_EQ(got->code, 0);
  // The request went out with a token the client no longer uses, so its 2001 says nothing about
  // the new one. It is sent again without asking for a refresh.
  EXPECT_EQ(refreshes, 0);
  ASSERT_EQ(peer.requests().size(), 2);
  EXPECT_EQ(peer.requests()[1].header("authorization"), "Bearer new");
}

TEST_F(ApiClientTest, A2001AfterTheRefreshReachesTheCaller) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(2001); });
  client->setBearerToken(QStringLiteral("old"));
  int refreshes = 0;
  // This refresher finishes before it returns, so the client must already have the request on hold
  // when it calls it.
  client->setTokenRefresher([&] {
    ++refreshes;
    client->setBearerToken(QStringLiteral("new"));
    client->finishTokenRefresh(true);
  });
  EXPECT_EQ(call("GET", QStringLiteral("/v1/a")).code, 2001);
  EXPECT_EQ(refreshes, 1);
  // The new token is refused as well: one refresh, two sendings, then the second 2001 goes to the
  // caller. Without that limit the two would go round without end.
  EXPECT_EQ(peer.requests().size(), 2);
}

TEST_F(ApiClientTest, Unheld2001sAreDeliveredUnchanged) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(2001); });
  int refreshes = 0;

  // Anonymous request, even with a refresher.
  client->setTokenRefresher([&] { ++refreshes; });
  // Without a token there is nothing to refresh, so the installed refresher is left alone.
  EXPECT_EQ(call("GET", QStringLiteral("/v1/anon")).code, 2001);

  // noAuthRetry.
  client->setBearerToken(QStringLiteral("old"));
  RequestOptions noRetry;
  // The request that fetches a new token needs this: held for a refresh, it would be waiting for
  // its own end.
  noRetry.noAuthRetry = true;
  EXPECT_EQ(call("POST", QStringLiteral("/v1/auth/refresh"), "{}", noRetry).code, 2001);
  EXPECT_EQ(refreshes, 0);

  // No refresher installed.
  client->setTokenRefresher({});
  EXPECT_EQ(call("GET", QStringLiteral("/v1/x")).code, 2001);
  // One arrival for each of the three calls, so none was sent again.
  EXPECT_EQ(peer.requests().size(), 3);
}

TEST_F(ApiClientTest, FailedRefreshHandsEachItsOwn2001AndStopsAtTeardown) {
  peer.setHandler(tokenGate);
  client->setBearerToken(QStringLiteral("old"));
  client->setTokenRefresher([] {});
  std::vector<int> calls;
  for (int i = 0; i < 3; ++i) {
    client->request("GET", QStringLiteral("/v1/%1").arg(i), {}, [&, i](const ApiResult& r) {
      EXPECT_EQ(r.code, 2001);
      calls.push_back(i);
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return client->heldCount() == i + 1; }));
  }
  // The held callbacks run inside this call, in the order they were held, as the check right after
  // it shows without any event processing.
  client->finishTokenRefresh(false);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));

  // Teardown inside the first callback: the others are never called.
  calls.clear();
  for (int i = 0; i < 3; ++i) {
    client->request("GET", QStringLiteral("/v1/%1").arg(i), {}, [&, i](const ApiResult&) {
      calls.push_back(i);
      // Invalidates from within the loop that hands out the failures, so that loop has to notice
      // the change after each callback; the second and third request are dropped.
      client->invalidateRequests();
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return client->heldCount() == i + 1; }));
  }
  client->finishTokenRefresh(false);
  EXPECT_EQ(calls, (std::vector<int>{0}));
}

TEST_F(ApiClientTest, InvalidationDuringARefreshDropsTheHeldRequests) {
  peer.setHandler(tokenGate);
  client->setBearerToken(QStringLiteral("old"));
  client->setTokenRefresher([] {});
  int calls = 0;
  client->request("GET", QStringLiteral("/v1/a"), {}, [&](const ApiResult&) { ++calls; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return client->heldCount() == 1; }));
  client->invalidateRequests();
  EXPECT_FALSE(client->isRefreshing());
  EXPECT_EQ(client->heldCount(), 0);
  client->setBearerToken(QStringLiteral("new"));
  // The reply to the first attempt has to be gone first, or the check for an empty list below
  // could not tell it from a resend.
  ASSERT_TRUE(TestPeer::waitFor([&] { return repliesMade().isEmpty(); }));
  // The refresh was already cancelled by the invalidation, so a late report of success finds
  // nothing held and must not send anything.
  client->finishTokenRefresh(true);
  EXPECT_TRUE(repliesMade().isEmpty());  // a resend would have made a reply right here
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

// --- Generations ---

TEST_F(ApiClientTest, StaleRepliesReachOnlyTheLateHandler) {
  PeerResponse slow = PeerResponse::envelope(0, R"({"late":true})");
  slow.delayMs = 150;
  peer.route("GET", "/v1/slow", slow);
  PeerResponse slowDrop = slow;
  // Keeps the 150 ms delay and then closes without an answer, so this loss happens after the
  // invalidation too.
  slowDrop.drop = true;
  peer.route("GET", "/v1/slow-drop", slowDrop);

  int onReply = 0;
  std::vector<ApiResult> late;
  RequestOptions options;
  options.onLateReply = [&](const ApiResult& r) { late.push_back(r); };
  client->requestWithOptions("GET", QStringLiteral("/v1/slow"), {}, options, [&](const ApiResult&) { ++onReply; });
  client->requestWithOptions("GET", QStringLiteral("/v1/slow-drop"), {}, options, [&](const ApiResult&) { ++onReply; });
  client->request("GET", QStringLiteral("/v1/slow"), {}, [&](const ApiResult&) { ++onReply; });  // no late handler
  // All three must have reached the server before they are made stale; the 150 ms delay keeps
  // their answers out until then.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 3; }));
  const quint64 generation = client->generation();
  client->invalidateRequests();
  EXPECT_EQ(client->generation(), generation + 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return repliesMade().isEmpty() || late.size() == 1; }));
  TestPeer::waitFor([&] { return repliesMade().isEmpty(); });
  EXPECT_EQ(onReply, 0);
  // One of three: the answered request with a late handler. The dropped one has no answer to
  // report, and the last one gave no handler.
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].code, 0);
  EXPECT_EQ(late[0].data, R"({"late":true})");

  // Requests of the new generation are answered normally.
  EXPECT_EQ(call("GET", QStringLiteral("/v1/slow")).code, 0);
}

TEST_F(ApiClientTest, ADestroyedClientNeverCallsBack) {
  PeerResponse slow = PeerResponse::envelope(0);
  slow.delayMs = 100;
  peer.route("GET", "/v1/slow", slow);
  int calls = 0;
  client->request("GET", QStringLiteral("/v1/slow"), {}, [&](const ApiResult&) { ++calls; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 1; }));
  // The request is at the server and its answer still 100 ms away, so the client is destroyed with
  // a transfer open.
  client.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pellumo::desktop
