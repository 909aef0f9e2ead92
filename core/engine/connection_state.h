#pragma once

#include <cstdint>

namespace pellumo {

// The numbers travel unchanged to the desktop layer, where 4 means online.
enum class ConnectionState : int {
  idle = 0,
  waiting_network = 1,
  connecting = 2,
  authenticating = 3,
  online = 4,
  backoff = 5,
  auth_expired = 6,
  kicked_out = 7,
};

// Timing of the current connection attempt, handed along with every state change.
struct ConnectionInfo {
  int64_t connectMs = -1;  // start of the attempt to the transport's opening
  int64_t authMs = -1;     // transport opening to a successful authentication
  int attempt = 0;         // attempts since the last start or successful authentication
};

// "idle", "waiting_network", ...; "unknown" for any other value.
[[nodiscard]] const char* connectionStateName(ConnectionState state);

}  // namespace pellumo
