/*
 * Runs a QtTransport over a real WebSocket connection to a TestPeer and counts its callbacks.
 * Opening is asynchronous: until the opened callback has come, sends are refused. The closed
 * callback reports, once, a connection that was lost, refused or ended over an oversized message;
 * closing, reopening or destroying the transport stays silent. After a loss the same transport can
 * be opened again.
 */
#include "desktop/host/qt_transport.h"

#include <QTcpServer>
#include <QWebSocketProtocol>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

class QtTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    transport = std::make_unique<QtTransport>(QUrl(peer.wsUrl()), callbacks());
  }

  QtTransport::Callbacks callbacks() {
    QtTransport::Callbacks c;
    c.opened = [this] { ++opened; };
    c.closed = [this] { ++closed; };
    // The callback receives only a view, so the bytes are copied into a string to be checked
    // later.
    c.frame = [this](std::string_view bytes) { frames.emplace_back(bytes); };
    return c;
  }

  // Comparing with the count from before lets a test call this repeatedly. It waits for the peer
  // as well, because the two ends do not finish the handshake at the same moment.
  bool openAndWait() {
    const int before = opened;
    transport->open();
    return TestPeer::waitFor([&] { return opened == before + 1 && peer.webSocketClients() >= 1; });
  }

  TestPeer peer;
  std::unique_ptr<QtTransport> transport;
  int opened = 0;
  int closed = 0;
  std::vector<std::string> frames;
};

TEST_F(QtTransportTest, CarriesBinaryMessagesBothWays) {
  EXPECT_FALSE(transport->send("early"));  // no socket yet
  transport->open();
  // A refused send is not kept for later: the peer's first message below is the four bytes, not
  // "early" or "connecting".
  EXPECT_FALSE(transport->send("connecting"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return opened == 1; }));
  EXPECT_TRUE(transport->isConnected());

  // Holds a zero byte and 0xff, which is not valid UTF-8, so treating the message as text or as a
  // C string would damage it.
  const std::string bytes("\x08\x01\x00\xff", 4);
  EXPECT_TRUE(transport->send(bytes));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.receivedBinary().size() == 1; }));
  EXPECT_EQ(peer.receivedBinary().first(), QByteArray(bytes.data(), 4));

  ASSERT_TRUE(peer.sendBinary(QByteArray("\x00pong", 5)));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.size() == 1; }));
  EXPECT_EQ(frames[0], std::string("\x00pong", 5));
  EXPECT_EQ(closed, 0);
}

TEST_F(QtTransportTest, MessageLargerThanTheBoundEndsTheConnectionUnread) {
  ASSERT_TRUE(openAndWait());
  // One byte past the bound, while the second half sends exactly the bound, so the limit itself is
  // still allowed.
  ASSERT_TRUE(peer.sendBinary(QByteArray(qsizetype(QtTransport::kMaxMessageBytes) + 1, 'x')));
  ASSERT_TRUE(TestPeer::waitFor([&] { return closed == 1; }));
  EXPECT_TRUE(frames.empty());
  // The peer learns the close code only when the close reaches it, which can be after the
  // transport has reported.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.webSocketCloseCodes().isEmpty(); }));
  EXPECT_EQ(peer.webSocketCloseCodes().first(), int(QWebSocketProtocol::CloseCodeTooMuchData));

  // One at the bound is taken whole.
  ASSERT_TRUE(openAndWait());
  ASSERT_TRUE(peer.sendBinary(QByteArray(qsizetype(QtTransport::kMaxMessageBytes), 'y')));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.size() == 1; }));
  EXPECT_EQ(frames[0].size(), size_t(QtTransport::kMaxMessageBytes));
  // Still the one from the oversized message; the second connection has stayed open.
  EXPECT_EQ(closed, 1);
}

TEST_F(QtTransportTest, CloseReportsNothing) {
  transport->close();  // without a socket
  ASSERT_TRUE(openAndWait());
  transport->close();
  // For the caller the close takes effect at once, though the peer notices it later.
  EXPECT_FALSE(transport->isConnected());
  EXPECT_FALSE(transport->send("after close"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketClients() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 0);
}

TEST_F(QtTransportTest, LostConnectionIsReportedOnce) {
  ASSERT_TRUE(openAndWait());
  peer.dropWebSockets();
  ASSERT_TRUE(TestPeer::waitFor([&] { return closed == 1; }));
  EXPECT_FALSE(transport->send("after drop"));
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 1);

  // A refused connection reports through the error signal, again once.
  QTcpServer probe;
  // The probe finds a port and frees it again, so that nothing answers there.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  // The new transport feeds the same counters, so its single report brings closed from 1 to 2
  // while opened stays at 1.
  transport = std::make_unique<QtTransport>(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), callbacks());
  transport->open();
  ASSERT_TRUE(TestPeer::waitFor([&] { return closed == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(opened, 1);
}

TEST_F(QtTransportTest, ReopeningReplacesTheSocketSilently) {
  ASSERT_TRUE(openAndWait());
  // Opens again without closing first, so the transport has to let go of the old socket itself.
  ASSERT_TRUE(openAndWait());
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketConnectionsSeen() == 2 && peer.webSocketClients() == 1; }));
  EXPECT_EQ(closed, 0);  // the old socket's end is not reported
  EXPECT_TRUE(transport->send("on the new socket"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.receivedBinary().size() == 1; }));
}

TEST_F(QtTransportTest, DestroyingAConnectedTransportReportsNothing) {
  ASSERT_TRUE(openAndWait());
  transport.reset();
  // Seeing the client count fall to zero shows that the connection really ended and was not just
  // left unreported.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketClients() == 0; }));
  EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace pellumo::desktop
