// Whether the user wants animations off; asked anew on every call.
#pragma once

namespace pellumo::desktop {

// PELLUMO_REDUCE_MOTION decides when set ("1" only means on); otherwise the desktop's animation
// setting; false when neither can be read.
[[nodiscard]] bool reduceMotionEnabled();

}  // namespace pellumo::desktop
