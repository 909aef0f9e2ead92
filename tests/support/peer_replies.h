// Small builders for the local test peer's answers, and a reader for the JSON body of a request.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include "tests/support/test_peer.h"

namespace pellumo::testing {

// The same answer, sent after `delayMs`.
inline PeerResponse delayed(PeerResponse response, int delayMs) {
  response.delayMs = delayMs;
  return response;
}

// No answer at all: the connection closes, as a broken network would.
inline PeerResponse dropped() {
  PeerResponse response;
  response.drop = true;
  return response;
}

inline QJsonObject jsonBody(const PeerRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

}  // namespace pellumo::testing
