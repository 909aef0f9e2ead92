/*
 * Converts between raw bytes and Base64 text, three bytes to four letters at a time, through a
 * 24-bit integer. Encoding indexes the alphabet directly, while decoding uses a reverse table
 * built from that same alphabet at compile time, so the two directions cannot drift apart.
 * Decoding gives either the whole result or nullopt, never a partial one; empty input gives an
 * empty string both ways.
 */
#include "core/util/base64.h"

#include <cstdint>

namespace pellumo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kInvalid = 0xFF;

struct DecodeTable {
    std::uint8_t value[256] = {};
    constexpr DecodeTable()
    {
        // Zero is the value of 'A', so every slot must first be marked invalid or unknown bytes
        // would decode as 'A'.
        for (auto& v : value)
            v = kInvalid;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
};
constexpr DecodeTable kDecode;

}  // namespace

std::string base64Encode(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    for (; left >= 3; left -= 3, p += 3) {
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(kAlphabet[(v >> 6) & 0x3F]);
        out.push_back(kAlphabet[v & 0x3F]);
    }
    // One leftover byte fills two letters, with four zero bits at the end: "M" (0x4D) gives 19 and
    // 16, so "TQ==".
    if (left == 1) {
        const std::uint32_t v = std::uint32_t{p[0]} << 16;
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.append("==");
    } else if (left == 2) {
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(kAlphabet[(v >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += 4, p += 4) {
        const bool last = at + 4 == text.size();
        // Padding counts only at the end of the last group: "x===" and "xx=y" stay invalid.
        int padding = 0;
        if (last && p[3] == '=')
            padding = p[2] == '=' ? 2 : 1;
        const std::uint8_t v0 = kDecode.value[p[0]];
        const std::uint8_t v1 = kDecode.value[p[1]];
        const std::uint8_t v2 = padding == 2 ? 0 : kDecode.value[p[2]];
        const std::uint8_t v3 = padding >= 1 ? 0 : kDecode.value[p[3]];
        // Valid values are 0 to 63 and leave the top two bits clear, so one test on the OR covers
        // all four letters. '=' is not in the alphabet, so misplaced padding fails here too.
        if (((v0 | v1 | v2 | v3) & 0xC0) != 0)  // kInvalid has the top bits set
            return std::nullopt;
        const std::uint32_t v = (std::uint32_t{v0} << 18) | (std::uint32_t{v1} << 12) | (std::uint32_t{v2} << 6) | v3;
        out.push_back(static_cast<char>(v >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

}  // namespace pellumo
