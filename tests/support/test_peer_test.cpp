/*
 * Tests the peer over real loopback connections, with Qt's HTTP and WebSocket clients in the same
 * thread. Both ends share one event loop, so things move only while `TestPeer::waitFor` runs it,
 * and what the other end saw is checked after such a wait. The fixture gives each test a fresh
 * peer, already listening, while the application object is created once and kept for the whole
 * process.
 */
#include "tests/support/test_peer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace pellumo::testing {
namespace {

// QCoreApplication holds on to `argc` and `argv` by reference, so they are static and outlive it.
// An instance that already exists is used as it is.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray date;
};

// A null `post`, the default, sends a GET; an empty but non-null array would send a POST. If the
// wait runs out, the fields are filled from the unfinished reply and the caller's checks decide.
Fetched fetch(QNetworkAccessManager& nam, const QString& url, const QByteArray& post = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("X-Probe", "yes");
    QNetworkReply* reply = post.isNull() ? nam.get(request) : nam.post(request, post);
    TestPeer::waitFor([reply] { return reply->isFinished(); });
    Fetched f{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
              reply->rawHeader("Date")};
    reply->deleteLater();
    return f;
}

class TestPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // A failure here keeps the test body from running, so the tests can rely on valid ports.
        ASSERT_TRUE(peer.start());
    }
    TestPeer peer;
    QNetworkAccessManager nam;
};

TEST_F(TestPeerTest, RecordsRequestsAndAnswersRoutesThenHandler)
{
    peer.route("POST", "/v1/echo", PeerResponse::envelope(0, "{\"a\":1}"));
    peer.setHandler([](const PeerRequest& r) { return PeerResponse::json("\"" + r.path + "\"", 201); });

    // The query takes no part in matching, so the route answers `/v1/echo?x=1`; status 200 instead
    // of the handler's 201 shows which of the two was used.
    const Fetched routed = fetch(nam, peer.httpUrl() + "/v1/echo?x=1", "{\"hello\":true}");
    EXPECT_EQ(routed.status, 200);
    EXPECT_EQ(routed.body, "{\"code\":0,\"msg\":\"\",\"data\":{\"a\":1}}");
    EXPECT_FALSE(routed.date.isEmpty());

    const Fetched handled = fetch(nam, peer.httpUrl() + "/v1/other");
    EXPECT_EQ(handled.status, 201);
    EXPECT_EQ(handled.body, "\"/v1/other\"");

    ASSERT_EQ(peer.requests().size(), 2);
    const PeerRequest& first = peer.requests().first();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/v1/echo");
    EXPECT_EQ(first.query, "x=1");
    EXPECT_EQ(first.header("x-probe"), "yes");
    EXPECT_EQ(first.body, "{\"hello\":true}");
}

TEST_F(TestPeerTest, UnroutedPathIs404AndDropIsANetworkError)
{
    EXPECT_EQ(fetch(nam, peer.httpUrl() + "/nothing").status, 404);

    PeerResponse broken = PeerResponse::json("{\"code\":0}");
    broken.drop = true;
    // The first 17 bytes are the status line `HTTP/1.1 200 OK` with its line end, so the
    // connection breaks three bytes into the headers.
    broken.dropAfterBytes = 20;
    peer.route("GET", "/broken", broken);
    EXPECT_NE(fetch(nam, peer.httpUrl() + "/broken").error, QNetworkReply::NoError);
}

TEST_F(TestPeerTest, DelayedAnswerArrives)
{
    PeerResponse slow = PeerResponse::json("{}");
    slow.delayMs = 50;
    peer.route("GET", "/slow", slow);
    const Fetched f = fetch(nam, peer.httpUrl() + "/slow");
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, "{}");
}

TEST_F(TestPeerTest, StreamsLargeAnswersAsTheClientReadsThem)
{
    for (const bool chunked : {false, true}) {
        PeerResponse big;
        big.body = "head:";
        // The extra 7 bytes make the size no multiple of the 64 KiB piece, so a short last piece
        // is tested as well.
        big.streamBytes = 3 * 1024 * 1024 + 7;
        big.streamFill = 'z';
        big.chunked = chunked;
        peer.route("GET", "/big", big);
        const Fetched f = fetch(nam, peer.httpUrl() + "/big");
        EXPECT_EQ(f.status, 200) << chunked;
        EXPECT_EQ(f.body, "head:" + QByteArray(big.streamBytes, 'z')) << chunked;
    }
    // The counter takes in filler only, not `head:` or the chunk framing: twice 3145735 is
    // 6291470.
    EXPECT_EQ(peer.streamedBytes(), 2 * (3 * 1024 * 1024 + 7));
    EXPECT_EQ(peer.streamsCutShort(), 0);

    PeerResponse endless;
    // A tebibyte can't be finished within the test, so the abort below is sure to meet a running
    // stream.
    endless.streamBytes = qint64(1) << 40;
    peer.route("GET", "/endless", endless);
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(peer.httpUrl() + "/endless")));
    // The counter still holds the first two answers, so the wait asks for 1 MiB beyond them.
    ASSERT_TRUE(TestPeer::waitFor([this] { return peer.streamedBytes() > 2 * (3 * 1024 * 1024 + 7) + 1024 * 1024; }));
    reply->abort();
    reply->deleteLater();
    EXPECT_TRUE(TestPeer::waitFor([this] { return peer.streamsCutShort() == 1; }));
}

// The kernel takes a long answer or push from the peer's sockets over turns after the one that
// wrote it: those turns are the peer's work too, for a benchmark that leaves the peer's work out.
TEST_F(TestPeerTest, SocketsWritingOutAreThePeersWork)
{
    bool working = false;
    peer.setWorkHook([&working](bool begins) { working = begins; });
    qint64 written = 0;
    qint64 writtenOutside = 0;
    const QByteArray body(8 * 1024 * 1024, 'a');
    peer.route("GET", "/long", PeerResponse::json(body));
    // The signal comes before the answer is written, so the sockets are being watched from its
    // first byte.
    QObject::connect(&peer, &TestPeer::requestReceived, &peer, [&] {
        for (QTcpSocket* socket : peer.findChildren<QTcpSocket*>()) {
            // A kept-alive connection can carry several requests; the mark keeps its bytes from
            // being counted twice.
            if (socket->property("watched").toBool())
                continue;
            socket->setProperty("watched", true);
            QObject::connect(socket, &QTcpSocket::bytesWritten, &peer, [&](qint64 n) {
                written += n;
                if (!working)
                    writtenOutside += n;
            });
        }
    });
    const Fetched f = fetch(nam, peer.httpUrl() + "/long");
    EXPECT_EQ(f.body.size(), body.size());
    // At least, not exactly, because the status line and headers are counted too.
    EXPECT_GE(written, body.size());
    EXPECT_EQ(writtenOutside, 0);

    QWebSocket client;
    qint64 received = 0;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { received += m.size(); });
    client.open(QUrl(peer.wsUrl()));
    ASSERT_TRUE(TestPeer::waitFor(
        [&] { return peer.webSocketClients() == 1 && client.state() == QAbstractSocket::ConnectedState; }));
    // Clears what the HTTP half counted, so the push is measured alone.
    written = 0;
    writtenOutside = 0;
    QWebSocket* socket = peer.newestWebSocket();
    ASSERT_NE(socket, nullptr);
    QObject::connect(socket, &QWebSocket::bytesWritten, &peer, [&](qint64 n) {
        written += n;
        if (!working)
            writtenOutside += n;
    });
    ASSERT_TRUE(peer.sendBinary(body));
    ASSERT_TRUE(TestPeer::waitFor([&] { return received == body.size(); }, 20000));
    EXPECT_GE(written, body.size());
    EXPECT_EQ(writtenOutside, 0);
}

TEST_F(TestPeerTest, RedirectNamesItsTarget)
{
    peer.route("GET", "/old", PeerResponse::redirect("/new", 307));
    peer.route("GET", "/new", PeerResponse::json("{\"moved\":1}"));
    const Fetched f = fetch(nam, peer.httpUrl() + "/old");
    // The client follows the redirect by itself: this body belongs to `/new`, and the peer has
    // recorded both requests.
    EXPECT_EQ(f.body, "{\"moved\":1}");
    ASSERT_EQ(peer.requests().size(), 2);
    EXPECT_EQ(peer.requests().at(1).path, "/new");
}

TEST_F(TestPeerTest, WebSocketCarriesBinaryBothWaysAndCanBeDropped)
{
    QWebSocket client;
    QList<QByteArray> got;
    bool closed = false;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { got.append(m); });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { closed = true; });
    // `sendBinary` goes to the newest client, which is the sender here as it is the only one.
    peer.setBinaryHandler([this](const QByteArray& m) { peer.sendBinary("echo:" + m); });

    client.open(QUrl(peer.wsUrl()));
    // The peer counts the client as soon as it accepts it; the client can send once its own
    // handshake finished too.
    ASSERT_TRUE(TestPeer::waitFor(
        [&] { return peer.webSocketClients() == 1 && client.state() == QAbstractSocket::ConnectedState; }));
    // The length is given because the message starts with a zero byte, where a plain C string
    // would end. The echo is 5 + 3 = 8 bytes.
    client.sendBinaryMessage(QByteArray("\x00\x01\x02", 3));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got.first(), QByteArray("echo:\x00\x01\x02", 8));
    EXPECT_EQ(peer.receivedBinary().size(), 1);

    peer.dropWebSockets();
    // Each end learns of the drop in its own turn of the loop, so each gets its own wait.
    EXPECT_TRUE(TestPeer::waitFor([&] { return closed; }));
    EXPECT_TRUE(TestPeer::waitFor([&] { return peer.webSocketClients() == 0; }));
}

TEST_F(TestPeerTest, RecordsWhetherAWebSocketEndedWithACloseFrame)
{
    // Waiting for exactly one client works the second time because the peer records a close code
    // and removes the socket in the same handler: once the code is there, the old client is gone.
    const auto connect = [this](QWebSocket& client) {
        client.open(QUrl(peer.wsUrl()));
        return TestPeer::waitFor(
            [&] { return peer.webSocketClients() == 1 && client.state() == QAbstractSocket::ConnectedState; });
    };
    QWebSocket dropped;
    ASSERT_TRUE(connect(dropped));
    // `abort` sends no close frame, so the peer records 1006; the `close` further down performs
    // the handshake and its code 1001 arrives.
    dropped.abort();
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketCloseCodes().size() == 1; }));
    EXPECT_EQ(peer.webSocketCloseCodes().at(0), 1006);

    QWebSocket closed;
    ASSERT_TRUE(connect(closed));
    closed.close(QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketCloseCodes().size() == 2; }));
    EXPECT_EQ(peer.webSocketCloseCodes().at(1), 1001);
}

}  // namespace
}  // namespace pellumo::testing
