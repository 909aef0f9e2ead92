// Characters that change how the text around them reads without showing themselves: the
// bidirectional controls (a file named "\u202Egpj.exe" reads "exe.jpg") and the zero-width
// characters. Names that other people chose are shown without the controls that mislead, and saved
// without any of them.
#pragma once

#include <string>
#include <string_view>

namespace pellumo {

// The full set, kept out of saved names: U+061C, U+200B to U+200F, U+202A to U+202E, U+2060,
// U+2066 to U+2069 and U+FEFF.
[[nodiscard]] bool isInvisibleControl(char32_t c);

// The part of the set kept out of shown names: the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which reorder what follows them, the zero-width space and
// the byte order mark. ZWNJ and ZWJ stay: Persian and Indic spellings and emoji sequences need them.
[[nodiscard]] bool isShownNameControl(char32_t c);

// `utf8` without the full set; everything else, invalid bytes too, stays as it is.
[[nodiscard]] std::string withoutInvisibleControls(std::string_view utf8);
// `utf8` without the controls of shown names; everything else stays as it is.
[[nodiscard]] std::string withoutShownNameControls(std::string_view utf8);

}  // namespace pellumo
