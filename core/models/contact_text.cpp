/*
 * Turns contact names and ids into the forms used for search, letter indexing and avatars. All of
 * it works on raw bytes without a locale, so accented and non-Latin letters keep their bytes. Both
 * lower-casing functions share one ASCII fold, and so agree on every letter.
 */
#include "core/models/contact_text.h"

#include "core/util/json.h"

namespace pellumo {

namespace {

// Length of the ignorable sequence at i (ASCII white space, U+00A0, U+3000), 0 when none.
size_t blankLength(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >= 9 && b <= 13) || b == 32) return 1;
    // The size test comes before the look ahead, so a sequence cut off at the end of the text is
    // kept as ordinary bytes.
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) return 2;
    if (b == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    return 0;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string normalizeSearchText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Copying byte by byte can't mistake the middle of a UTF-8 character for a blank, since
        // 0xC2 and 0xE3 are not continuation bytes.
        const size_t skip = blankLength(text, i);
        if (skip != 0) {
            i += skip;
            continue;
        }
        out.push_back(lowerAscii(text[i]));
        ++i;
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

int letterIndex(std::string_view initial) {
    if (initial.size() != 1) return 26;
    const char c = initial[0];
    return (c >= 'A' && c <= 'Z') ? c - 'A' : 26;
}

std::string jsonIdString(const JsonValue& value) {
    if (value.kind == JsonKind::Number) return std::to_string(value.intValue);
    if (value.kind == JsonKind::String) return value.stringValue;
    return {};
}

std::string jsonIdString(JsonRef value) {
    if (value.kind() == JsonKind::Number) return std::to_string(value.intOr(0));
    if (value.kind() == JsonKind::String) return std::string(value.text());
    return {};
}

std::string firstCharacter(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ' ')) ++i;
    if (i == text.size()) return {};
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    // Continuation bytes and invalid leads, such as 0x80 or 0xF5, count as one byte.
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC2) {
        length = 2;
    }
    // substr stops at the end, so a truncated character gives fewer bytes.
    return std::string(text.substr(i, length));
}

}  // namespace pellumo
