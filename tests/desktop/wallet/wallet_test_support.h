// Shared pieces of the wallet tests: the local peer with a REST client, reply builders, and the
// "client_txn_id" values the peer saw.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include "tests/support/api_peer_test.h"
#include "tests/support/peer_replies.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

inline PeerResponse ok(const QByteArray& data = "{}") { return PeerResponse::envelope(0, data); }
inline PeerResponse refusal(int code, int status = 200) {
  PeerResponse response = PeerResponse::envelope(code);
  response.status = status;
  return response;
}

class WalletPeerTest : public test::ApiPeerTest {
 protected:
  // The "client_txn_id" of every request to `path`, in order (repeats kept).
  [[nodiscard]] QStringList txnIds(const QByteArray& path) const {
    QStringList ids;
    for (const PeerRequest& request : peer.requestsTo(path))
      ids.append(jsonBody(request).value(QStringLiteral("client_txn_id")).toString());
    return ids;
  }
  [[nodiscard]] int distinctTxnIds(const QByteArray& path) const {
    const QStringList ids = txnIds(path);
    return int(QSet<QString>(ids.begin(), ids.end()).size());
  }
};

}  // namespace pellumo::desktop::testing
