#pragma once

#include <cstdint>
#include <functional>

#include "core/engine/backoff.h"
#include "core/engine/connection_actions.h"
#include "core/engine/connection_state.h"

namespace pellumo {

// Decides when the real-time connection is opened, authenticated, kept alive, given up
// and retried. It knows no sockets or clocks: every event comes with the current local
// time, and every decision goes out through ConnectionActions. No timers, no threads.
class ConnectionMachine {
 public:
  struct Options {
    int64_t connectTimeoutMs = 10000;
    int64_t authTimeoutMs = 10000;
    int64_t heartbeatIntervalMs = 25000;
    int64_t receiveTimeoutMs = 60000;
    // A connection that stayed up this long resets the back-off; so does one whose first sync of
    // all ended, once it stayed up the shorter time.
    int64_t provenAfterMs = 30000;
    int64_t syncedProvenAfterMs = 5000;
    Backoff::Options backoff;
  };

  // An empty jitter source selects uniformJitter.
  ConnectionMachine(ConnectionActions* actions, Options options, std::function<double()> jitter);

  void start(int64_t nowMs);
  void stop();
  void setNetworkAvailable(bool up, int64_t nowMs);
  void onTransportOpened(int64_t nowMs);
  void onTransportClosed(int64_t nowMs);
  void onAuthResult(int code, int64_t nowMs);
  void onFrameReceived(int64_t nowMs);
  void onKickedOut();
  // The connection's first sync of all ended: once it has stayed up a short while, the next
  // failure waits the shortest time again.
  void onSyncedAll(int64_t nowMs);
  void tick(int64_t nowMs);

  [[nodiscard]] ConnectionState state() const { return state_; }
  [[nodiscard]] const ConnectionInfo& info() const { return info_; }
  [[nodiscard]] bool networkAvailable() const { return networkAvailable_; }
  [[nodiscard]] int64_t phaseStartMs() const { return phaseStartMs_; }
  [[nodiscard]] int64_t backoffDeadlineMs() const { return backoffDeadlineMs_; }
  [[nodiscard]] int64_t lastReceiveMs() const { return lastReceiveMs_; }
  [[nodiscard]] int64_t lastHeartbeatMs() const { return lastHeartbeatMs_; }

 private:
  [[nodiscard]] bool isLive() const;
  void setState(ConnectionState state);
  void beginConnect(int64_t nowMs);
  void fail(int64_t nowMs);
  void tickOnline(int64_t nowMs);
  // Resets the back-off when the connection has lasted long enough.
  void checkProven(int64_t nowMs);

  ConnectionActions* actions_;
  Options options_;
  Backoff backoff_;
  ConnectionState state_ = ConnectionState::idle;
  ConnectionInfo info_;
  bool networkAvailable_ = true;
  int64_t phaseStartMs_ = 0;
  int64_t backoffDeadlineMs_ = 0;
  int64_t lastReceiveMs_ = 0;
  int64_t lastHeartbeatMs_ = 0;
  int64_t onlineSinceMs_ = 0;
  // Online, and the back-off not yet reset: a service that ends every connection soon after
  // authentication is retried with a growing wait.
  bool unproven_ = false;
  bool syncedAll_ = false;
};

}  // namespace pellumo
