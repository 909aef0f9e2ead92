/*
 * Moves one connection from connecting through authenticating to online, and into a wait or a stop
 * when that fails. Transport, network and authentication events change the state at once, while
 * timeouts, heartbeats and due retries wait for tick(), so the owner must keep calling it.
 * Retryable failures meet in fail(), which expects the transport to be closed already. The times
 * passed in must come from one clock, since every limit is a difference between two of them.
 */
#include "core/engine/connection_machine.h"

#include <utility>

namespace pellumo {

const char* connectionStateName(ConnectionState state) {
  switch (state) {
    case ConnectionState::idle: return "idle";
    case ConnectionState::waiting_network: return "waiting_network";
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::authenticating: return "authenticating";
    case ConnectionState::online: return "online";
    case ConnectionState::backoff: return "backoff";
    case ConnectionState::auth_expired: return "auth_expired";
    case ConnectionState::kicked_out: return "kicked_out";
  }
  return "unknown";
}

ConnectionMachine::ConnectionMachine(ConnectionActions* actions, Options options,
                                     std::function<double()> jitter)
    : actions_(actions), options_(options), backoff_(options.backoff, std::move(jitter)) {}

bool ConnectionMachine::isLive() const {
  return state_ == ConnectionState::connecting || state_ == ConnectionState::authenticating ||
         state_ == ConnectionState::online;
}

// Reports only real changes; the state is set before the owner hears of it.
void ConnectionMachine::setState(ConnectionState state) {
  if (state_ == state) return;
  state_ = state;
  actions_->onConnectionState(state_, info_);
}

void ConnectionMachine::beginConnect(int64_t nowMs) {
  ++info_.attempt;
  phaseStartMs_ = nowMs;
  info_.connectMs = -1;
  info_.authMs = -1;
  // The state turns to connecting before the transport is opened, so an opening reported from
  // inside openTransport() is still accepted by onTransportOpened().
  setState(ConnectionState::connecting);
  actions_->openTransport();
}

void ConnectionMachine::fail(int64_t nowMs) {
  // Without a network no wait is drawn: the retry comes from setNetworkAvailable(), not from a
  // deadline.
  if (!networkAvailable_) {
    setState(ConnectionState::waiting_network);
    return;
  }
  backoffDeadlineMs_ = nowMs + backoff_.next();
  setState(ConnectionState::backoff);
}

void ConnectionMachine::start(int64_t nowMs) {
  if (isLive()) return;
  backoff_.reset();
  info_ = ConnectionInfo{};
  if (!networkAvailable_) {
    setState(ConnectionState::waiting_network);
    return;
  }
  phaseStartMs_ = nowMs;
  info_.attempt = 1;
  setState(ConnectionState::connecting);
  actions_->openTransport();
}

void ConnectionMachine::stop() {
  if (isLive()) actions_->closeTransport();
  setState(ConnectionState::idle);
}

void ConnectionMachine::setNetworkAvailable(bool up, int64_t nowMs) {
  networkAvailable_ = up;
  // A returning network ends a back-off early and starts the waits over. A live connection is left
  // alone; if it is lost while the network is down, fail() takes it to waiting_network.
  if (up && (state_ == ConnectionState::waiting_network || state_ == ConnectionState::backoff)) {
    backoff_.reset();
    beginConnect(nowMs);
    return;
  }
  if (!up && state_ == ConnectionState::backoff) setState(ConnectionState::waiting_network);
}

void ConnectionMachine::onTransportOpened(int64_t nowMs) {
  if (state_ != ConnectionState::connecting) return;
  info_.connectMs = nowMs - phaseStartMs_;
  lastReceiveMs_ = nowMs;
  // Authentication gets its own time limit, counted from here rather than from the start of the
  // attempt.
  phaseStartMs_ = nowMs;
  setState(ConnectionState::authenticating);
  actions_->sendAuth();
}

void ConnectionMachine::onTransportClosed(int64_t nowMs) {
  if (!isLive()) return;  // a time-out already closed it and scheduled the retry
  fail(nowMs);
}

void ConnectionMachine::onAuthResult(int code, int64_t nowMs) {
  if (state_ != ConnectionState::authenticating) return;
  if (code == 0) {
    info_.authMs = nowMs - phaseStartMs_;
    lastReceiveMs_ = nowMs;
    lastHeartbeatMs_ = nowMs;
    onlineSinceMs_ = nowMs;
    unproven_ = true;
    syncedAll_ = false;
    info_.attempt = 0;
    setState(ConnectionState::online);
    return;
  }
  actions_->closeTransport();
  // Neither code schedules a retry: ticks and network changes leave both states untouched, so a
  // new start() is needed to connect again.
  if (code == 2001) {
    setState(ConnectionState::auth_expired);
  } else if (code == 2002) {
    setState(ConnectionState::kicked_out);
  } else {
    fail(nowMs);
  }
}

void ConnectionMachine::onFrameReceived(int64_t nowMs) { lastReceiveMs_ = nowMs; }

void ConnectionMachine::onSyncedAll(int64_t nowMs) {
  if (state_ != ConnectionState::online) return;
  syncedAll_ = true;
  checkProven(nowMs);
}

void ConnectionMachine::checkProven(int64_t nowMs) {
  if (!unproven_) return;
  const int64_t up = nowMs - onlineSinceMs_;
  // With the default options 30000 ms online is enough alone, or 5000 ms after a full sync. A sync
  // ending at 2000 ms resets nothing yet; a tick at 5000 ms does.
  if (up < options_.provenAfterMs && !(syncedAll_ && up >= options_.syncedProvenAfterMs)) return;
  unproven_ = false;
  backoff_.reset();
}

void ConnectionMachine::onKickedOut() {
  if (state_ == ConnectionState::idle || state_ == ConnectionState::kicked_out) return;
  actions_->closeTransport();
  setState(ConnectionState::kicked_out);
}

void ConnectionMachine::tickOnline(int64_t nowMs) {
  // Comes before the timeout check, so a connection that has lasted long enough has its back-off
  // reset before fail() draws the next wait.
  checkProven(nowMs);
  if (nowMs - lastReceiveMs_ >= options_.receiveTimeoutMs) {
    actions_->closeTransport();
    fail(nowMs);
    return;
  }
  if (nowMs - lastHeartbeatMs_ >= options_.heartbeatIntervalMs) {
    // Counted from this tick, so a late tick sends one heartbeat and does not catch up on missed
    // ones.
    lastHeartbeatMs_ = nowMs;
    actions_->sendHeartbeat();
  }
}

void ConnectionMachine::tick(int64_t nowMs) {
  switch (state_) {
    case ConnectionState::connecting:
      if (nowMs - phaseStartMs_ >= options_.connectTimeoutMs) {
        actions_->closeTransport();
        fail(nowMs);
      }
      return;
    case ConnectionState::authenticating:
      if (nowMs - phaseStartMs_ >= options_.authTimeoutMs) {
        actions_->closeTransport();
        fail(nowMs);
      }
      return;
    case ConnectionState::online:
      tickOnline(nowMs);
      return;
    case ConnectionState::backoff:
      if (nowMs >= backoffDeadlineMs_) beginConnect(nowMs);
      return;
    default:
      return;
  }
}

}  // namespace pellumo
