#pragma once

#include <cstdint>
#include <functional>

namespace pellumo {

// Growing, jittered delay between failed connection attempts.
class Backoff {
 public:
  struct Options {
    int64_t initialMs = 1000;
    int64_t maxMs = 60000;
    double multiplier = 2.0;
    double jitter = 0.2;
  };

  // An empty source selects uniformJitter.
  Backoff(Options options, std::function<double()> uniform01);

  // The delay before the next attempt in ms; advances the attempt count.
  [[nodiscard]] int64_t next();
  void reset() { attempt_ = 0; }
  [[nodiscard]] int attempt() const { return attempt_; }

 private:
  Options options_;
  std::function<double()> uniform01_;
  int attempt_ = 0;
};

// Uniform in [0, 1), from a per-thread generator seeded once from the random device.
[[nodiscard]] double uniformJitter();

}  // namespace pellumo
