// Shared pieces of the invite and discover tests: the application object, a REST client talking
// to the local test peer, the English tables, and a hook in place of the system URL handler.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/channels/invite/external_url_opener.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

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

class InvitePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    auto* manager = api->findChild<QNetworkAccessManager*>();
    ASSERT_NE(manager, nullptr);
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [this] { ++finishedReplies; });
    ExternalUrlOpener::setHook([this](const QUrl& url) { opened.append(url); });
  }
  void TearDown() override { ExternalUrlOpener::setHook({}); }

  // Sends a marker through the same client and waits for its answer, so that anything sent
  // before it has arrived and been answered.
  void settle() {
    bool answered = false;
    api->request("GET", QStringLiteral("/settle"), QByteArray(), [&answered](const ApiResult&) { answered = true; });
    ASSERT_TRUE(TestPeer::waitFor([&answered] { return answered; }));
  }

  // Waits until `count` replies in total have reached the client, also ones that nobody takes.
  bool waitReplies(int count) {
    return TestPeer::waitFor([this, count] { return finishedReplies >= count; });
  }

  // Requests other than the markers.
  [[nodiscard]] QList<PeerRequest> sent() const {
    QList<PeerRequest> out;
    for (const PeerRequest& request : peer.requests()) {
      if (request.path != "/settle") out.append(request);
    }
    return out;
  }

  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  I18n i18n;
  QList<QUrl> opened;
  int finishedReplies = 0;
};

}  // namespace pellumo::desktop::testing
