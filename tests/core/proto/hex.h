#pragma once

#include <string>
#include <string_view>

namespace pellumo::test {

// "08 01 10 05" -> the four bytes; spaces are ignored.
[[nodiscard]] std::string fromHex(std::string_view hex);

// Bytes -> "08 01 10 05", upper case, one space between bytes.
[[nodiscard]] std::string toHex(std::string_view bytes);

}  // namespace pellumo::test
