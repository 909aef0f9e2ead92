// The clock of lockouts and resend countdowns: it never jumps with the wall clock.
#pragma once

#include <QtGlobal>

#include <functional>

namespace pellumo::desktop {

// Milliseconds since the system started, counting on through suspend, unaffected by changes of
// the wall clock.
[[nodiscard]] qint64 monotonicMs();

// Tests replace the clock; an empty function brings the system clock back.
void setMonotonicClockForTesting(std::function<qint64()> clock);

}  // namespace pellumo::desktop
