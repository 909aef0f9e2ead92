/*
 * Escapes a URL path segment byte by byte, so that a slash or percent sign in an id cannot alter
 * the path around it.
 */
#include "core/engine/transfer_url.h"

namespace pellumo {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    // High nibble first: a slash, 0x2F, becomes %2F.
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string encodePathSegment(std::string_view segment) {
    const bool dotSegment = segment == "." || segment == "..";
    std::string out;
    out.reserve(segment.size());
    for (const char ch : segment) {
        // Unsigned, or a byte above 0x7F could give a negative index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) && !dotSegment) {
            out.push_back(ch);
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

}  // namespace pellumo
