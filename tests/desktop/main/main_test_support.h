// Shared pieces of the main-window tests: the application object, a REST client on the local test
// peer, the English tables, scratch folders.
#pragma once

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The built-in English tables.
inline const I18n& english() {
  static const I18n tables = [] {
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return tables;
}

inline QString scratchDir(const QString& label) {
  QString base = qEnvironmentVariable("PELLUMO_TEST_TMP");
  if (base.isEmpty()) base = QDir::tempPath();
  const QString path = base + QStringLiteral("/main-") + label + QLatin1Char('-') +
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

// A test with the local peer and a REST client pointed at it; every finished reply is counted.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    auto* manager = api->findChild<QNetworkAccessManager*>();
    ASSERT_NE(manager, nullptr);
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [this] { ++finishedReplies; });
  }

  bool waitReplies(int count) {
    return TestPeer::waitFor([this, count] { return finishedReplies >= count; });
  }

  // Sends a marker through the same client and waits for it, so that whatever an earlier call sent
  // has arrived.
  void settle() {
    bool answered = false;
    api->request("GET", QStringLiteral("/settle"), QByteArray(), [&answered](const ApiResult&) { answered = true; });
    ASSERT_TRUE(TestPeer::waitFor([&answered] { return answered; }));
  }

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
