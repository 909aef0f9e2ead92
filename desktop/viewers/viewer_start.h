// What the viewers need once per process before any picture opens.
#pragma once

namespace pellumo::desktop {

inline constexpr int kImageAllocationLimitMb = 512;

// Lets a 48-megapixel phone photo decode (Qt's default limit refuses it) and removes edited copies
// older than a day.
void prepareViewers();

}  // namespace pellumo::desktop
