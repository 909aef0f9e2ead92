/*
 * Estimates the server's clock from round trips: update() turns a sample into an offset, which
 * now() adds to local time.
 */
#include "core/engine/server_clock.h"

#include <chrono>
#include <utility>

namespace pellumo {

namespace {

// Bounds the inputs of update() so that its sums and differences cannot overflow.
constexpr int64_t kLimitMs = 1000000000000000LL;  // 10^15 ms

long long systemMs() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<long long>(ns.count() / 1000000);
}

bool inRange(int64_t value) { return value > -kLimitMs && value < kLimitMs; }

int64_t absDiff(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

ServerClock::ServerClock(std::function<long long()> localClock) : localNow(std::move(localClock)) {
  if (!localNow) localNow = systemMs;
}

bool ServerClock::update(int64_t serverMs, int64_t sentMs, int64_t recvMs) {
  if (serverMs <= 0 || !inRange(serverMs) || !inRange(sentMs) || !inRange(recvMs)) return false;
  const int64_t rtt = recvMs - sentMs;
  if (rtt < 0) return false;
  // Takes the server's stamp as made midway: sent 1000, received 1200, server 5100 gives 5100 -
  // 1100 = 4000.
  const int64_t offset = serverMs - (sentMs + rtt / 2);
  const bool shorterRtt = rtt < bestRttMs.load();
  // A sample that is no faster counts only if it contradicts the held offset by more than its
  // round trip plus two seconds.
  if (!shorterRtt && absDiff(offset, offsetMs.load()) <= rtt + 2000) return false;
  offsetMs.exchange(offset);
  bestRttMs.exchange(rtt);
  return true;
}

int64_t ServerClock::now() const { return static_cast<int64_t>(localNow()) + offsetMs.load(); }

}  // namespace pellumo
