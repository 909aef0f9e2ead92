#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace pellumo {

// Estimate of the server's clock relative to the local one. The engine updates it from its
// authentication answers; other threads may read offsetMs and bestRttMs at any time.
class ServerClock {
 public:
  // An empty function selects the system clock in ms since the epoch.
  explicit ServerClock(std::function<long long()> localClock = {});

  // True when the sample (server time, local send and receive times) was taken.
  bool update(int64_t serverMs, int64_t sentMs, int64_t recvMs);
  // Local time plus the estimated offset.
  [[nodiscard]] int64_t now() const;

  std::function<long long()> localNow;
  std::atomic<int64_t> offsetMs{0};
  std::atomic<int64_t> bestRttMs{INT64_MAX};
};

}  // namespace pellumo
