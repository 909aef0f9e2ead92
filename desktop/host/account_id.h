// Checks on the signed-in user's id before it names anything on disk.
#pragma once

#include <string_view>

namespace pellumo::desktop {

// True for a non-empty id of ASCII digits only: the only ids that may name an account folder.
[[nodiscard]] bool isAccountId(std::string_view userId);

}  // namespace pellumo::desktop
