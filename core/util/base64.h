#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellumo {

// Standard alphabet with '=' padding, no line breaks.
[[nodiscard]] std::string base64Encode(std::string_view data);

// Strict: no white space, no URL-safe letters, padding only at the very end.
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

}  // namespace pellumo
