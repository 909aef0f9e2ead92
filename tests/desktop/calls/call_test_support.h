// A local test peer speaking REST and pushes to the call services under test, over real sockets.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "tests/support/frame_peer.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {

using pellumo::testing::FramePeer;
using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

inline QByteArray compactJson(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// REST answers by path suffix ("/v1/calls", "/accept", ...); unrouted requests get code 0 and {}.
// Pushes go out over the chat connection of an engine host signed in as `userId`.
class CallPeerFixture : public ::testing::Test {
 public:  // the table rows of the session test drive the fixture
  void SetUp() override {
    qtApp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(peer.start());
    peer.setHandler([this](const PeerRequest& request) {
      const QByteArray path = request.path;
      for (auto it = answers.rbegin(); it != answers.rend(); ++it) {
        if (path.endsWith(QByteArray::fromStdString(it->first))) return it->second(request);
      }
      return PeerResponse::envelope(0, "{}");
    });
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    api->setBearerToken(QStringLiteral("token-1"));

    EngineHostOptions o;
    o.webSocketUrl = QUrl(peer.wsUrl());
    o.dataDir = dir.path();
    o.userId = userId.toStdString();
    o.token = "token-1";
    o.platform = 4;
    o.deviceId = "device-1";
    o.model = "test-pc";
    o.appVersion = "0.1.16";
    o.language = "en";
    o.mediaDir = (dir.path() + QStringLiteral("/media")).toStdString();
    o.tickIntervalMs = 10;
    host = std::make_unique<EngineHost>(std::move(o));
    QObject::connect(host.get(), &EngineHost::notifiedPayload, [this](const QString&, const QByteArray&) { ++pushes; });
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(TestPeer::waitFor(
        [&] { return host->engine() != nullptr && host->engine()->connectionState() == ConnectionState::online; },
        8000));
  }

  void TearDown() override {
    if (host) host->stop();
  }

  // Answers requests whose path ends in `suffix`; later entries win over earlier ones.
  void answer(const std::string& suffix, std::function<PeerResponse(const PeerRequest&)> reply) {
    answers.emplace_back(suffix, std::move(reply));
  }
  void answer(const std::string& suffix, const PeerResponse& fixed) {
    answer(suffix, [fixed](const PeerRequest&) { return fixed; });
  }

  // Sends a push and waits until the host delivered it.
  void push(const char* type, const QByteArray& payload) {
    const int before = pushes;
    ASSERT_TRUE(frames.notify(type, payload.toStdString()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return pushes > before; }, 5000));
  }

  [[nodiscard]] QList<PeerRequest> requestsEndingIn(const QByteArray& suffix) const {
    QList<PeerRequest> found;
    for (const PeerRequest& r : peer.requests())
      if (r.path.endsWith(suffix)) found.append(r);
    return found;
  }

  static void settle(int ms = 50) {
    TestPeer::waitFor([] { return false; }, ms);
  }

  QString userId = QStringLiteral("1001");
  QTemporaryDir dir{testTmpRoot() + QStringLiteral("/calls-XXXXXX")};
  TestPeer peer;
  FramePeer frames{&peer};
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<EngineHost> host;
  std::vector<std::pair<std::string, std::function<PeerResponse(const PeerRequest&)>>> answers;
  int pushes = 0;
};

}  // namespace pellumo::desktop::test
