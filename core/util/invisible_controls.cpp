#include "core/util/invisible_controls.h"

namespace pellumo {

namespace {

using ControlTest = bool (*)(char32_t);

// The length of the encoded character at `i` when `isControl` holds for it, else 0. Every control
// takes two or three bytes; a lead byte never appears inside another character, so a match at any
// position is that character.
size_t controlLength(std::string_view text, size_t i, ControlTest isControl) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const size_t left = text.size() - i;
    const unsigned char lead = byte(i);
    if (lead == 0xD8 && left >= 2 && byte(i + 1) == 0x9C) return isControl(0x061C) ? 2 : 0;
    if ((lead != 0xE2 && lead != 0xEF) || left < 3) return 0;
    const unsigned char b1 = byte(i + 1);
    const unsigned char b2 = byte(i + 2);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    const char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
    return isControl(c) ? 3 : 0;
}

std::string without(std::string_view utf8, ControlTest isControl) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t skip = controlLength(utf8, i, isControl);
        if (skip != 0) {
            i += skip;
            continue;
        }
        out.push_back(utf8[i]);
        ++i;
    }
    return out;
}

}  // namespace

bool isInvisibleControl(char32_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isShownNameControl(char32_t c) {
    return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string withoutInvisibleControls(std::string_view utf8) { return without(utf8, isInvisibleControl); }

std::string withoutShownNameControls(std::string_view utf8) { return without(utf8, isShownNameControl); }

}  // namespace pellumo
