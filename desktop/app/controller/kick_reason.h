// The login page's notice for each reason of a kick-out push.
#pragma once

#include <QString>

namespace pellumo::desktop {

// "kick.*" by reason; empty (no notice) for 6, "error.2001" for any unknown value.
[[nodiscard]] QString kickReasonKey(int reason);

}  // namespace pellumo::desktop
