#pragma once

#include <string>

namespace pellumo {

// 32 lower-case hex digits from a per-thread generator seeded once from the random device;
// used as client message ids and client operation ids.
[[nodiscard]] std::string newClientId();

}  // namespace pellumo
