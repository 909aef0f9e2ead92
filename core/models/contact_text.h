#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

// Text helpers of the contact views and avatars.
namespace pellumo {

// Drops ASCII white space (bytes 9-13, 32), U+00A0 and U+3000 anywhere, then lower-cases A-Z.
[[nodiscard]] std::string normalizeSearchText(std::string_view text);

// A-Z lower-cased; every other byte unchanged.
[[nodiscard]] std::string asciiLower(std::string_view text);

// 0-25 for a one-byte initial "A"-"Z", 26 for anything else.
[[nodiscard]] int letterIndex(std::string_view initial);

// A number's decimal text, a string unchanged, empty for any other kind.
[[nodiscard]] std::string jsonIdString(const JsonValue& value);
[[nodiscard]] std::string jsonIdString(JsonRef value);

// First character of a display name for an avatar, after leading tabs, line ends and spaces.
[[nodiscard]] std::string firstCharacter(std::string_view text);

}  // namespace pellumo
