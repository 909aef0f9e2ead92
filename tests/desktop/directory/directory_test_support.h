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
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

inline QApplication& testApp() {
  static int argc = 1;
  static char name[] = "directory-tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    // CTest hands the test only the first of its environment entries; widgets need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  return *qobject_cast<QApplication*>(QApplication::instance());
}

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

inline PeerResponse delayed(PeerResponse response, int delayMs) {
  response.delayMs = delayMs;
  return response;
}

inline PeerResponse dropped() {
  PeerResponse response;
  response.drop = true;
  return response;
}

inline QJsonObject jsonBody(const PeerRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

// A test with the local peer and a REST client pointed at it. Every finished reply is counted, so a
// test can wait until the client has handed a reply on, also one that the service drops.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    auto* manager = api->findChild<QNetworkAccessManager*>();
    ASSERT_NE(manager, nullptr);
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [this] { ++finishedReplies; });
  }

  // Waits until `count` replies in total have reached the client.
  bool waitReplies(int count) {
    return TestPeer::waitFor([this, count] { return finishedReplies >= count; });
  }

  // Requests the peer saw for a path (query excluded).
  [[nodiscard]] QList<PeerRequest> to(const QByteArray& path) const { return peer.requestsTo(path); }

  // Sends a marker request through the same client and waits for its reply, so that anything a
  // call before it might have sent has had its chance to arrive.
  void settle() {
    bool answered = false;
    api->request("GET", QStringLiteral("/settle"), QByteArray(), [&answered](const ApiResult&) { answered = true; });
    ASSERT_TRUE(TestPeer::waitFor([&answered] { return answered; }));
  }

  // Requests other than the settle markers.
  [[nodiscard]] QList<PeerRequest> realRequests() const {
    QList<PeerRequest> out;
    for (const PeerRequest& request : peer.requests()) {
      if (request.path != "/settle") out.append(request);
    }
    return out;
  }

  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  int finishedReplies = 0;
};

}  // namespace pellumo::desktop::testing
