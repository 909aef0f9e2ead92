#include "core/engine/slice_pace.h"

#include <algorithm>

namespace pellumo {

void SlicePace::noteSlice(size_t count, int64_t tookMs) {
  if (tookMs <= kAimMs) {
    messages_ = std::min(kMostMessages, 2 * messages_);
    return;
  }
  // What the aim holds at the rate just measured; a short slice (the end of a frame) says as much.
  const size_t fit = static_cast<size_t>(static_cast<double>(std::max<size_t>(count, 1)) * double(kAimMs) /
                                         static_cast<double>(tookMs));
  messages_ = std::clamp(std::min(fit, messages_), kLeastMessages, kMostMessages);
}

}  // namespace pellumo
