#include "desktop/security/monotonic_clock.h"

#include <ctime>
#include <utility>

namespace pellumo::desktop {

namespace {

std::function<qint64()>& testClock() {
  static std::function<qint64()> clock;
  return clock;
}

}  // namespace

qint64 monotonicMs() {
  if (const auto& clock = testClock()) return clock();
  // CLOCK_BOOTTIME keeps counting while the machine sleeps, so a lockout ends on time after a
  // suspend; CLOCK_MONOTONIC would stand still meanwhile.
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000 + qint64(now.tv_nsec / 1000000);
}

void setMonotonicClockForTesting(std::function<qint64()> clock) { testClock() = std::move(clock); }

}  // namespace pellumo::desktop
