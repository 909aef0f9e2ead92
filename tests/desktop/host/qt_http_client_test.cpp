/*
 * Drives a QtHttpClient against a TestPeer on this machine and checks both what the peer received
 * and what the client answered. Requests go out through the fixture's start() under an id, and
 * their answers collect in one list, in order of arrival, while the test waits. Routes on the peer
 * are set before the request that uses them. Status 0 with an empty body is how a network failure
 * reaches the caller, while HTTP errors keep their own status.
 */
#include "desktop/host/qt_http_client.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "desktop/host/answer_reader.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

class QtHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    client = make(peer.httpUrl() + QStringLiteral("/"));
  }

  // Clients made here all answer into the same list, so a test can swap the client halfway and go
  // on counting answers.
  std::unique_ptr<QtHttpClient> make(const QString& base, int timeoutMs = 30000) {
    return std::make_unique<QtHttpClient>(
        QUrl(base),
        [this](quint64 id, const HttpResponse& response) {
          EXPECT_FALSE(inStart) << "answered from inside start()";
          answers.emplace_back(id, response);
        },
        timeoutMs);
  }

  // The flag is up only during the call, so the callback can tell an answer given from inside
  // start() from one delivered later. Even a refused request must answer later, so that the caller
  // can still cancel it.
  void start(quint64 id, const HttpRequest& request) {
    inStart = true;
    client->start(id, request);
    inStart = false;
  }

  TestPeer peer;
  // Members are destroyed in reverse order, so the answer list goes before the client. That relies
  // on the client not answering from its destructor.
  std::unique_ptr<QtHttpClient> client;
  std::vector<std::pair<quint64, HttpResponse>> answers;
  bool inStart = false;
};

TEST_F(QtHttpClientTest, ResolvesPathsAgainstTheApiBase) {
  // The leading slash does not discard the base path: "/v1/files/f1" lands under "/base/", where
  // ordinary URL resolution would replace it. The escape %2F in the query stays as written.
  const auto api = make(QStringLiteral("https://api.example.com/base/"));
  EXPECT_EQ(api->resolveUrl("/v1/files/f1?offset=0&x=%2F").toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.example.com/base/v1/files/f1?offset=0&x=%2F"));
  // Decoding this escape would split the one segment "a%2Fb" into two and address another file.
  EXPECT_EQ(api->resolveUrl("/v1/files/a%2Fb").toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.example.com/base/v1/files/a%2Fb"));
  EXPECT_EQ(api->resolveUrl("https://cdn.example.com/x/y?sig=1").toString(QUrl::FullyEncoded),
            QStringLiteral("https://cdn.example.com/x/y?sig=1"));
  const auto bare = make(QStringLiteral("https://api.example.com"));
  EXPECT_EQ(bare->resolveUrl("/v1/files/init").toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.example.com/v1/files/init"));
}

TEST_F(QtHttpClientTest, OnlyTheUploadCompletionPostGetsTheLongTimeOut) {
  struct Case {
    const char* method;
    const char* url;
    int timeout;
  };
  // The 11 minutes need all three conditions: POST, a relative path and the completion path. The
  // other rows each break one of them and get the 30 seconds given to make().
  const Case cases[] = {
      {"POST", "/v1/files/upload/u1/complete", 660000},
      {"PUT", "/v1/files/upload/u1/complete", 30000},
      {"POST", "https://api.example.com/v1/files/upload/u1/complete", 30000},
      {"POST", "/v1/files/upload/u1/chunks/3", 30000},
  };
  for (const Case& c : cases) {
    HttpRequest request{c.method, c.url, {}, {}};
    EXPECT_EQ(client->timeoutFor(request), c.timeout) << c.method << ' ' << c.url;
  }
}

TEST_F(QtHttpClientTest, RelativeRequestsCarryTheTokenAndFullUrlsDoNot) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::json("{}"); });
  client->setBearerToken("tok");
  // The body starts with a zero byte, so its length is given explicitly; built from the literal
  // alone it would be empty.
  start(1, HttpRequest{"PUT", "/v1/files/upload/u%2F1/chunks/0", {{"Content-Type", "application/octet-stream"}, {"X-Chunk", "0"}}, std::string("\x00\x01", 2)});
  // This address points to the same peer as the API base and still gets no token: what counts is
  // that the caller gave a full URL, not which host it names.
  start(2, HttpRequest{"GET", peer.httpUrl().toStdString() + "/cdn/file?sig=abc", {{"Range", "bytes=0-9"}}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 2; }));
  // value(0) yields an empty request if none arrived, so the checks below fail instead of reading
  // past the end.
  const PeerRequest up = peer.requestsTo("/v1/files/upload/u%2F1/chunks/0").value(0);
  EXPECT_EQ(up.method, "PUT");
  EXPECT_EQ(up.header("authorization"), "Bearer tok");
  EXPECT_EQ(up.header("x-chunk"), "0");
  EXPECT_EQ(up.header("content-type"), "application/octet-stream");
  EXPECT_EQ(up.body, QByteArray("\x00\x01", 2));
  const PeerRequest cdn = peer.requestsTo("/cdn/file").value(0);
  EXPECT_EQ(cdn.query, "sig=abc");
  EXPECT_TRUE(cdn.header("authorization").isEmpty());
  EXPECT_EQ(cdn.header("range"), "bytes=0-9");
  EXPECT_TRUE(cdn.header("content-type").isEmpty());  // nothing added by the client
}

// The API server's requests carry the token; a redirect of theirs to another origin (here another
// port) is not followed. A full URL carries nothing of the account and may be redirected anywhere.
TEST_F(QtHttpClientTest, TheTokenNeverFollowsARedirectToAnotherOrigin) {
  // A second peer listens on a port of its own, which makes it another origin on the same host.
  TestPeer elsewhere;
  ASSERT_TRUE(elsewhere.start());
  elsewhere.setHandler([](const PeerRequest&) { return PeerResponse::json(R"({"code":0})"); });
  const QByteArray away = elsewhere.httpUrl().toUtf8() + "/blob/1";
  client->setBearerToken("tok");
  peer.route("GET", "/v1/files/away", PeerResponse::redirect(away));
  // A 307 keeps method and body when followed, so following this one would send the uploaded bytes
  // to the other server.
  peer.route("PUT", "/v1/files/upload/u1/chunks/0", PeerResponse::redirect(away, 307));
  peer.route("GET", "/v1/files/moved", PeerResponse::redirect("/v1/files/here"));
  peer.route("GET", "/v1/files/here", PeerResponse::json(R"({"code":0,"data":{}})"));
  peer.route("GET", "/cdn/f", PeerResponse::redirect(away));
  start(1, HttpRequest{"GET", "/v1/files/away", {}, {}});
  start(2, HttpRequest{"PUT", "/v1/files/upload/u1/chunks/0", {{"X-Chunk-Sha256", "ab"}}, "bytes"});
  start(3, HttpRequest{"GET", "/v1/files/moved", {}, {}});
  start(4, HttpRequest{"GET", peer.httpUrl().toStdString() + "/cdn/f", {{"Range", "bytes=0-9"}}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 4; }));
  // The four requests run side by side and may finish in any order, so the answers are looked up
  // by id.
  std::map<quint64, HttpResponse> byId(answers.begin(), answers.end());
  // A redirect that is not followed comes back as the answer itself, with its 3xx status.
  EXPECT_EQ(byId[1].status, 302);
  EXPECT_TRUE(byId[1].body.empty());
  EXPECT_EQ(byId[2].status, 307);
  EXPECT_EQ(byId[3].status, 200);
  EXPECT_EQ(byId[3].body, R"({"code":0,"data":{}})");
  EXPECT_EQ(peer.requestsTo("/v1/files/here").value(0).header("authorization"), "Bearer tok");
  EXPECT_EQ(byId[4].status, 200);
  ASSERT_EQ(elsewhere.requests().size(), 1) << "only the full URL went there";
  EXPECT_TRUE(elsewhere.requests().at(0).header("authorization").isEmpty());
  EXPECT_EQ(elsewhere.requests().at(0).header("range"), "bytes=0-9");
}

// A file answer far past anything a job asks for is cut off unread: the job sees an answer
// without the body it needs, and the peer never gets to send most of it.
TEST_F(QtHttpClientTest, AnAnswerPastTheBoundIsCutOff) {
  int n = 0;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    // With a Content-Length the size is known from the headers. A chunked answer announces none,
    // so there the bound can only be noticed by counting what arrives.
    PeerResponse huge;
    // The cast comes first because 4 GiB does not fit in an int.
    huge.streamBytes = qint64(4) * 1024 * 1024 * 1024;
    huge.chunked = chunked;
    peer.route("GET", "/cdn/huge", huge);
    // The peer's counters run on through both rounds, so streamed bytes are compared as a
    // difference and cut streams against n.
    const qint64 before = peer.streamedBytes();
    answers.clear();
    start(5, HttpRequest{"GET", peer.httpUrl().toStdString() + "/cdn/huge", {{"Range", "bytes=0-4194303"}}, {}});
    ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 1; }, 30000));
    // The status that did arrive is kept, unlike in a network failure, and only the body is
    // missing.
    EXPECT_EQ(answers[0].second.status, 200);
    EXPECT_TRUE(answers[0].second.body.empty());
    ++n;
    EXPECT_TRUE(TestPeer::waitFor([&] { return peer.streamsCutShort() == n; })) << "the connection was not closed";
    // The extra 4 MiB allows for bytes the peer had already handed to the network before it
    // noticed the close.
    EXPECT_LT(peer.streamedBytes() - before, kMaxFileAnswerBytes + 4 * 1024 * 1024) << "read on past the bound";
  }
}

// Uploads and downloads alike: a server that answers one byte at a time, or keeps a request
// waiting, ends it as a network failure once it passes the pace or the wait; a transfer that moves
// at the pace, however long, completes.
TEST_F(QtHttpClientTest, TricklesAndLongWaitsEndAsNetworkFailures) {
  const HttpRequest completion{"POST", "/v1/files/upload/u1/complete", {}, {}};
  // The deadline for the whole transfer is twice the request's timeout, so 1320 seconds for a
  // completion and 60 for other requests.
  EXPECT_EQ(client->limitsFor(completion).deadlineMs, 2 * 660000);
  EXPECT_EQ(client->limitsFor(HttpRequest{"GET", "/x", {}, {}}).deadlineMs, 2 * 30000);
  EXPECT_EQ(client->limitsFor(completion).paceMinBytes, kPaceMinBytes);

  constexpr int kWaitMs = 1500;
  constexpr int kWindowMs = 400;
  // Much shorter limits than the defaults keep the test quick: 1.5 s of waiting, and at least 16
  // KiB in each 400 ms window.
  client->setTransferLimits(transferLimits(kWaitMs, kWindowMs, 16 * 1024));
  struct Case {
    const char* name;
    const char* method;
    PeerResponse answer;
    int status;  // what the jobs see
    int atLeastMs;
    int atMostMs;
  };
  const auto trickle = [](int status, qint64 bytes, qint64 piece, int intervalMs, bool chunked) {
    PeerResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.streamBytes = bytes;
    r.streamPieceBytes = piece;
    r.streamIntervalMs = intervalMs;
    r.chunked = chunked;
    return r;
  };
  // The delay is far longer than the 4.5 s this case may take, so a pass means the client gave up
  // by itself.
  PeerResponse silent = PeerResponse::json("{}");
  silent.delayMs = 10000;
  // The second case moves 16 bytes every 50 ms, about 128 per window, and fails. The last moves 8
  // KiB every 20 ms, about 160 KiB per window, and passes. Its 128 pieces take about 2.6 s, longer
  // than the wait limit, which shows that the wait does not cap a transfer that keeps moving.
  const Case cases[] = {
      {"a range at one byte a second", "GET", trickle(206, 4194304, 1, 1000, false), 0, kWindowMs, kWindowMs + 3000},
      {"an upload's answer trickling without end", "POST", trickle(200, qint64(1) << 40, 16, 50, true), 0, kWindowMs,
       kWindowMs + 3000},
      {"an answer that never starts", "POST", silent, 0, kWaitMs, kWaitMs + 3000},
      {"a megabyte at the pace, over several windows", "GET", trickle(200, 1024 * 1024, 8 * 1024, 20, false), 200,
       kWindowMs, 20000},
  };
  quint64 id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.route(c.method, "/v1/files/slow", c.answer);
    answers.clear();
    QElapsedTimer clock;
    clock.start();
    // The method is compared as a std::string because comparing two char pointers would test
    // addresses, not text.
    start(++id, HttpRequest{c.method, "/v1/files/slow", {}, c.method == std::string("POST") ? "{\"a\":1}" : ""});
    ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 1; }, 30000));
    EXPECT_EQ(answers[0].second.status, c.status);
    // The lower bound shows that the limit ended the request and not some earlier error.
    EXPECT_GE(clock.elapsed(), c.atLeastMs * 9 / 10);  // coarse timers fire up to 5 % early
    EXPECT_LT(clock.elapsed(), c.atMostMs);
    if (c.status == 200) {
      EXPECT_EQ(answers[0].second.body.size(), 1024u * 1024u);
    }
  }
}

TEST_F(QtHttpClientTest, DeliversStatusAndBodyOrStatusZero) {
  peer.route("GET", "/v1/files/missing", PeerResponse::json(R"({"code":6001})", 404));
  start(7, HttpRequest{"GET", "/v1/files/missing", {}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].first, 7u);
  EXPECT_EQ(answers[0].second.status, 404);
  EXPECT_EQ(answers[0].second.body, R"({"code":6001})");

  // Port 0 lets the system pick a free port. Closing the probe leaves a port where nobody listens,
  // so the connection is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  client = make(QStringLiteral("http://127.0.0.1:%1").arg(port));
  start(8, HttpRequest{"GET", "/v1/files/x", {}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1].first, 8u);
  EXPECT_EQ(answers[1].second.status, 0);
  EXPECT_TRUE(answers[1].second.body.empty());

  PeerResponse dropped = PeerResponse::json("{\"partial\":true}");
  dropped.drop = true;
  dropped.dropAfterBytes = 30;
  peer.route("GET", "/v1/files/dropped", dropped);
  client = make(peer.httpUrl());
  start(9, HttpRequest{"GET", "/v1/files/dropped", {}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers[2].second.status, 0);
  EXPECT_TRUE(answers[2].second.body.empty());

  // Cut in the middle of the body, after the status line arrived: still a network failure.
  PeerResponse cut = PeerResponse::json(QByteArray(2000, 'x'));
  cut.drop = true;
  cut.dropAfterBytes = 1000;
  peer.route("GET", "/v1/files/cut", cut);
  start(10, HttpRequest{"GET", "/v1/files/cut", {}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 4; }));
  EXPECT_EQ(answers[3].second.status, 0);
  EXPECT_TRUE(answers[3].second.body.empty());
}

TEST_F(QtHttpClientTest, CancelledAndReplacedRequestsNeverAnswer) {
  PeerResponse slow = PeerResponse::json(R"("first")");
  slow.delayMs = 100;
  peer.route("GET", "/slow", slow);
  peer.route("GET", "/fast", PeerResponse::json(R"("second")"));

  start(1, HttpRequest{"GET", "/slow", {}, {}});
  // Waiting until the peer has the request makes the cancel hit one that is really under way.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 1; }));
  client->cancel(1);
  client->cancel(99);  // unknown ids are ignored
  EXPECT_EQ(client->inFlight(), 0);

  // Id 2 is started twice and must answer once, with the second body. Id 3 waits on the same slow
  // route and starts later, so by the time it answers the replaced request would have answered
  // too.
  start(2, HttpRequest{"GET", "/slow", {}, {}});
  start(2, HttpRequest{"GET", "/fast", {}, {}});  // same id: only this answer counts
  start(3, HttpRequest{"GET", "/slow", {}, {}});  // finishes after the replaced one
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0].first, 2u);
  EXPECT_EQ(answers[0].second.body, R"("second")");
  EXPECT_EQ(answers[1].first, 3u);
  EXPECT_EQ(client->inFlight(), 0);
  // Delivers whatever is still queued, so a late extra answer would be counted by the check below.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(QtHttpClientTest, DotSegmentPathsAnswerAsNetworkFailures) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::json("{}"); });
  // The escaped dots mean the same as "..", so both spellings are refused before anything is sent;
  // the peer sees only the last request of this test.
  start(1, HttpRequest{"GET", "/v1/files/%2E%2E", {}, {}});
  start(2, HttpRequest{"GET", "/v1/files/../secret", {}, {}});
  // The refusal is still waiting to be delivered, and cancelling must withdraw it like a real
  // request.
  client->cancel(2);
  start(3, HttpRequest{"GET", "/v1/files/%2E", {}, {}});
  start(3, HttpRequest{"GET", "/v1/files/ok", {}, {}});  // replaces the refused request
  // Of the three ids, 1 fails, 2 was cancelled and 3 answers for its replacement only, which makes
  // two answers.
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 2; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].first, 1u);
  EXPECT_EQ(answers[0].second.status, 0);
  EXPECT_EQ(answers[1].first, 3u);
  EXPECT_EQ(answers[1].second.status, 200);
  ASSERT_EQ(peer.requests().size(), 1);
  EXPECT_EQ(peer.requests()[0].path, "/v1/files/ok");
}

TEST_F(QtHttpClientTest, DestructionAbortsWithoutAnswers) {
  PeerResponse slow = PeerResponse::json("{}");
  slow.delayMs = 100;
  peer.route("GET", "/slow", slow);
  start(1, HttpRequest{"GET", "/slow", {}, {}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 1; }));
  // Destroys the client while the peer is still holding back its answer.
  client.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace pellumo::desktop
