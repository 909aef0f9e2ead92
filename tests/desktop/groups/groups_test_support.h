// Shared pieces of the group tests: the application, a REST client talking to the local test peer,
// and helpers to script and read its requests.
#pragma once

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

inline PeerResponse ok(const QByteArray& data = "null") { return PeerResponse::envelope(0, data); }
inline PeerResponse failure(int code) { return PeerResponse::envelope(code); }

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
    peer.setHandler([this](const PeerRequest& request) {
      const QByteArray key = request.method + ' ' + request.path;
      auto queue = scripted.find(key);
      if (queue != scripted.end() && !queue->isEmpty()) return queue->takeFirst();
      return answers.value(key, ok());
    });
  }

  bool waitReplies(int count) {
    return TestPeer::waitFor([this, count] { return finishedReplies >= count; });
  }

  // A marker request through the same client: whatever was sent before it has arrived by its answer.
  void settle() {
    bool answered = false;
    api->request("GET", QStringLiteral("/settle"), QByteArray(), [&answered](const ApiResult&) { answered = true; });
    ASSERT_TRUE(TestPeer::waitFor([&answered] { return answered; }));
  }

  // "METHOD target" of every request other than the settle markers, in arrival order.
  [[nodiscard]] QStringList sent() const {
    QStringList out;
    for (const PeerRequest& request : peer.requests()) {
      if (request.path != "/settle") out.append(QString::fromUtf8(request.method + ' ' + request.target));
    }
    return out;
  }

  [[nodiscard]] QList<PeerRequest> to(const QByteArray& path) const { return peer.requestsTo(path); }

  // Answers by "METHOD path": the scripted ones first, in order, then the standing answer, else success.
  QHash<QByteArray, PeerResponse> answers;
  QHash<QByteArray, QList<PeerResponse>> scripted;
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  int finishedReplies = 0;
};

}  // namespace pellumo::desktop::testing
