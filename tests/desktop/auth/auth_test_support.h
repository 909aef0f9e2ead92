// Shared pieces of the sign-in tests: the application, a REST client talking to the local test
// peer, a settable monotonic clock, scratch folders and small reply builders.
#pragma once

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/host/server_time.h"
#include "desktop/security/monotonic_clock.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// A fresh folder under PELLUMO_TEST_TMP (or the system temp folder).
inline QString scratchDir(const QString& label) {
  const QString base = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  const QString path = base + QStringLiteral("/auth-") + label + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::Id128).left(12);
  QDir().mkpath(path);
  return path;
}

inline PeerResponse ok(const QByteArray& data = "{}") { return PeerResponse::envelope(0, data); }
inline PeerResponse refusal(int code, const QByteArray& data = "null", int status = 200) {
  PeerResponse response = PeerResponse::envelope(code, data);
  response.status = status;
  return response;
}
using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

// Fires a single-shot timer now instead of waiting for it; the test then lets the event loop run.
inline void fireNow(QTimer* timer) { timer->start(0); }

// The local peer, a REST client pointed at it, and a monotonic clock that moves only when told.
class PeerTest : public test::ApiPeerTest {
 protected:
  void SetUp() override {
    test::qtApp();
    resetServerClockEstimate();
    setMonotonicClockForTesting([this] { return fakeNowMs; });
    startPeer();
  }
  void TearDown() override { setMonotonicClockForTesting({}); }

  // Waits until the peer has seen `count` requests in total.
  bool waitRequests(int count) {
    return TestPeer::waitFor([this, count] { return peer.requests().size() >= count; });
  }

  qint64 fakeNowMs = 1000000;
};

}  // namespace pellumo::desktop::testing
