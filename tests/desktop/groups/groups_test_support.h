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
#include "tests/support/api_peer_test.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

inline PeerResponse ok(const QByteArray& data = "null") { return PeerResponse::envelope(0, data); }
inline PeerResponse failure(int code) { return PeerResponse::envelope(code); }

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

// The shared peer test, with the peer answering by "METHOD path" from the tables below.
class PeerTest : public test::ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    peer.setHandler([this](const PeerRequest& request) {
      const QByteArray key = request.method + ' ' + request.path;
      auto queue = scripted.find(key);
      if (queue != scripted.end() && !queue->isEmpty()) return queue->takeFirst();
      return answers.value(key, ok());
    });
  }

  // "METHOD target" of every request other than the settle markers, in arrival order.
  [[nodiscard]] QStringList sent() const {
    QStringList out;
    for (const PeerRequest& request : realRequests()) out.append(QString::fromUtf8(request.method + ' ' + request.target));
    return out;
  }

  [[nodiscard]] QList<PeerRequest> to(const QByteArray& path) const { return peer.requestsTo(path); }

  // Answers by "METHOD path": the scripted ones first, in order, then the standing answer, else success.
  QHash<QByteArray, PeerResponse> answers;
  QHash<QByteArray, QList<PeerResponse>> scripted;
};

}  // namespace pellumo::desktop::testing
