/*
 * Moves the time forward, ignoring zero or negative steps, then announces it.
 */
#include "desktop/host/driven_clock.h"

namespace pellumo::desktop {

void DrivenClock::advance(qint64 ms) {
  if (ms <= 0) return;
  nowMs_ += ms;
  emit advanced(nowMs_);
}

}  // namespace pellumo::desktop
