#pragma once

#include "core/engine/connection_state.h"

namespace pellumo {

// What the connection machine asks its owner to do. The engine implements it privately.
class ConnectionActions {
 public:
  virtual ~ConnectionActions() = default;

  virtual void openTransport() = 0;
  // Must be harmless when nothing is open.
  virtual void closeTransport() = 0;
  virtual void sendAuth() = 0;
  virtual void sendHeartbeat() = 0;
  // Called after every change of state, and only then.
  virtual void onConnectionState(ConnectionState state, const ConnectionInfo& info) = 0;
};

}  // namespace pellumo
