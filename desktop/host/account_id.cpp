/*
 * Tests ids character by character; all_of passes an empty range, hence the emptiness check.
 */
#include "desktop/host/account_id.h"

#include <algorithm>

namespace pellumo::desktop {

bool isAccountId(std::string_view userId) {
  return !userId.empty() && std::all_of(userId.begin(), userId.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace pellumo::desktop
