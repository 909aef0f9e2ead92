// A test with the local peer and a REST client pointed at it; every finished reply is counted, so a
// test can wait until the client has handed a reply on, also one that nobody takes.
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

class ApiPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    startPeer();
  }

  // Starts the peer and points a fresh client at it; for fixtures that make their own application.
  void startPeer() {
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    auto* manager = api->findChild<QNetworkAccessManager*>();
    ASSERT_NE(manager, nullptr);
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [this] { ++finishedReplies; });
  }

  // Waits until `count` replies in total have reached the client.
  bool waitReplies(int count) {
    return pellumo::testing::TestPeer::waitFor([this, count] { return finishedReplies >= count; });
  }

  // Sends a marker request through the same client and waits for its answer, so that anything a
  // call before it might have sent has had its chance to arrive and be answered.
  void settle() {
    bool answered = false;
    api->request("GET", QStringLiteral("/settle"), QByteArray(), [&answered](const ApiResult&) { answered = true; });
    ASSERT_TRUE(pellumo::testing::TestPeer::waitFor([&answered] { return answered; }));
  }

  // Requests the peer saw, without the markers.
  [[nodiscard]] QList<pellumo::testing::PeerRequest> realRequests() const {
    QList<pellumo::testing::PeerRequest> out;
    for (const pellumo::testing::PeerRequest& request : peer.requests()) {
      if (request.path != "/settle") out.append(request);
    }
    return out;
  }

  pellumo::testing::TestPeer peer;
  std::unique_ptr<ApiClient> api;
  int finishedReplies = 0;
};

}  // namespace pellumo::desktop::test
