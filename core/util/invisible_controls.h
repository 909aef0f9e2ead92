// Characters that change how the text around them reads without showing themselves: the
// bidirectional controls (a file named "\u202Egpj.exe" reads "exe.jpg") and the zero-width
// characters. Names that other people chose are shown and saved without them.
#pragma once

#include <string>
#include <string_view>

namespace pellumo {

// U+061C, U+200B to U+200F, U+202A to U+202E, U+2060, U+2066 to U+2069 and U+FEFF.
[[nodiscard]] bool isInvisibleControl(char32_t c);

// `utf8` without those characters; everything else, invalid bytes too, stays as it is.
[[nodiscard]] std::string withoutInvisibleControls(std::string_view utf8);

}  // namespace pellumo
