// Per-request options of ApiClient::requestWithOptions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>

#include "desktop/host/api_result.h"

namespace pellumo::desktop {

struct RequestOptions {
  // Extra raw headers, set after the client's own in list order.
  QList<QPair<QByteArray, QByteArray>> headers;
  // Transfer time-out; 0 or less takes the client's default.
  int timeoutMs = 0;
  // A 2001 answer is delivered at once, never held for a token refresh.
  bool noAuthRetry = false;
  // Receives a successful reply that arrives after ApiClient::invalidateRequests made it stale.
  std::function<void(const ApiResult&)> onLateReply;
  // The body carries a client id by which the server recognises a repetition (an idempotency
  // key): the network layer may send the write again when its connection closes before any
  // answer. Every other write goes out at most once; reads always may be sent again.
  bool resendable = false;
};

// The options of a write whose body carries its client id (see `resendable`).
[[nodiscard]] inline RequestOptions clientIdWrite() {
  RequestOptions options;
  options.resendable = true;
  return options;
}

}  // namespace pellumo::desktop
