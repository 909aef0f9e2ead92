/*
 * Computes a retry delay that grows by the multiplier per attempt, is capped, spread by a random
 * factor and capped again, so jitter never exceeds the maximum.
 */
#include "core/engine/backoff.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

namespace pellumo {

double uniformJitter() {
  thread_local std::mt19937_64 generator([] {
    std::random_device device("default");
    return static_cast<std::mt19937_64::result_type>(device());
  }());
  // 53 random bits scaled into [0, 1): never 1.0, unlike some distribution implementations.
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

Backoff::Backoff(Options options, std::function<double()> uniform01)
    : options_(options), uniform01_(std::move(uniform01)) {
  if (!uniform01_) uniform01_ = uniformJitter;
}

int64_t Backoff::next() {
  const double base = static_cast<double>(options_.initialMs) * std::pow(options_.multiplier, attempt_);
  if (attempt_ < INT_MAX) ++attempt_;
  const double maxMs = static_cast<double>(options_.maxMs);
  const double capped = std::min(maxMs, base);
  const double u = uniform01_();
  // With jitter 0.2 the factor runs from 0.8 to about 1.2, so 4000 ms becomes roughly 3200 to 4800
  // ms.
  const double factor = (1.0 - options_.jitter) + 2.0 * options_.jitter * u;
  return static_cast<int64_t>(std::min(maxMs, capped * factor));
}

}  // namespace pellumo
