// Shared pieces of the directory tests: the application object, a REST client talking to the local
// test peer, counting of finished replies, and scratch folders.
#pragma once

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The program's one application.
inline QApplication& testApp() { return test::qtApp(); }

// A fresh folder under PELLUMO_TEST_TMP (or the system temp folder).
inline QString scratchDir(const QString& label) {
  QString base = qEnvironmentVariable("PELLUMO_TEST_TMP");
  if (base.isEmpty()) base = QDir::tempPath();
  const QString path = base + QStringLiteral("/directory-") + label + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return path;
}

inline PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

// The shared peer test on the directory tests' own application object.
class PeerTest : public test::ApiPeerTest {
 protected:
  void SetUp() override {
    testApp();
    startPeer();
  }

  // Requests the peer saw for a path (query excluded).
  [[nodiscard]] QList<PeerRequest> to(const QByteArray& path) const { return peer.requestsTo(path); }
};

}  // namespace pellumo::desktop::testing
