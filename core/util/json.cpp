#include "core/util/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellumo {

namespace {

constexpr int kMaxDepth = 64;

// Bytes that end a run of plain string content: the quote, the backslash and
// every control byte (which is refused inside strings).
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops()
    {
        for (int c = 0; c < 0x20; ++c)
            stop[c] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStringStops;

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else if (cp < 0x10000) {
        const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                               static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 4);
    }
}

// For a token the converter found out of range: true when it is too large (an error),
// false when it is too small (the C library gives zero). Decided by the decimal
// exponent of its leading significant digit.
bool tokenOverflows(std::string_view token)
{
    std::int64_t lead = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    std::size_t i = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c == '+' || c == '-')
            continue;
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (c == 'e' || c == 'E')
            break;
        if (!seenNonZero) {
            if (c != '0') {
                seenNonZero = true;
                if (afterPoint)
                    --lead;
            } else if (afterPoint) {
                --lead;
            }
        } else if (!afterPoint) {
            ++lead;
        }
    }
    std::int64_t exponent = 0;
    bool negative = false;
    for (++i; i < token.size(); ++i) {
        const char c = token[i];
        if (c == '-')
            negative = true;
        else if (isDigit(c) && exponent < 100000000)
            exponent = exponent * 10 + (c - '0');
    }
    return lead + (negative ? -exponent : exponent) >= 0;
}

class JsonParser {
public:
    explicit JsonParser(std::string_view input) : text(input) {}

    std::string_view text;
    std::size_t pos = 0;

    bool parseValue(JsonValue& out, int depth);
    bool parseObject(JsonValue& out, int depth);

    void skipSpace()
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }

private:
    bool parseArray(JsonValue& out, int depth);
    bool parseString(std::string& out);
    bool parseEscape(std::string& out);
    bool readUnit(std::uint32_t& unit);
    bool parseNumber(JsonValue& out, std::size_t start);
    // Children of the open containers, so that each container gets one allocation of
    // its final size instead of a growing vector.
    std::vector<JsonValue> itemStack_;
    std::vector<std::pair<std::string, JsonValue>> memberStack_;

    bool parseLiteral(std::string_view word)
    {
        if (text.size() - pos < word.size() || text.compare(pos, word.size(), word) != 0)
            return false;
        pos += word.size();
        return true;
    }
};

bool JsonParser::parseValue(JsonValue& out, int depth)
{
    if (depth > kMaxDepth)
        return false;
    skipSpace();
    if (pos >= text.size())
        return false;
    switch (text[pos]) {
    case '"':
        out.kind = JsonKind::String;
        ++pos;
        return parseString(out.stringValue);
    case '[':
        out.kind = JsonKind::Array;
        return parseArray(out, depth);
    case '{':
        return parseObject(out, depth);
    case 't':
        out.kind = JsonKind::Bool;
        out.boolValue = true;
        return parseLiteral("true");
    case 'f':
        out.kind = JsonKind::Bool;
        return parseLiteral("false");
    case 'n':
        return parseLiteral("null");
    case '-': {
        const std::size_t start = pos++;
        if (pos >= text.size())
            return false;
        return parseNumber(out, start);
    }
    default:
        return parseNumber(out, pos);
    }
}

bool JsonParser::parseArray(JsonValue& out, int depth)
{
    ++pos;
    skipSpace();
    if (pos < text.size() && text[pos] == ']') {
        ++pos;
        return true;
    }
    const std::size_t base = itemStack_.size();
    for (;;) {
        JsonValue item;
        if (!parseValue(item, depth + 1))
            return false;
        itemStack_.push_back(std::move(item));
        skipSpace();
        if (pos >= text.size())
            return false;
        const char c = text[pos++];
        if (c == ']') {
            out.items.assign(std::make_move_iterator(itemStack_.begin() + static_cast<std::ptrdiff_t>(base)),
                             std::make_move_iterator(itemStack_.end()));
            itemStack_.resize(base);
            return true;
        }
        if (c != ',')
            return false;
    }
}

bool JsonParser::parseObject(JsonValue& out, int depth)
{
    out.kind = JsonKind::Object;
    ++pos;
    skipSpace();
    if (pos < text.size() && text[pos] == '}') {
        ++pos;
        return true;
    }
    const std::size_t base = memberStack_.size();
    for (;;) {
        skipSpace();
        if (pos >= text.size() || text[pos] != '"')
            return false;
        ++pos;
        std::pair<std::string, JsonValue> member;
        if (!parseString(member.first))
            return false;
        skipSpace();
        if (pos >= text.size() || text[pos] != ':')
            return false;
        ++pos;
        if (!parseValue(member.second, depth + 1))
            return false;
        memberStack_.push_back(std::move(member));
        skipSpace();
        if (pos >= text.size())
            return false;
        const char c = text[pos++];
        if (c == '}') {
            out.members.assign(std::make_move_iterator(memberStack_.begin() + static_cast<std::ptrdiff_t>(base)),
                               std::make_move_iterator(memberStack_.end()));
            memberStack_.resize(base);
            return true;
        }
        if (c != ',')
            return false;
    }
}

bool JsonParser::parseString(std::string& out)
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = pos;
    for (;;) {
        const std::size_t runStart = i;
#if defined(__SSE2__)
        // Sixteen bytes at a time while none of them is a quote, a backslash or a control byte.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i controlMax = _mm_set1_epi8(0x1F);
        while (size - i >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i isControl = _mm_cmpeq_epi8(_mm_max_epu8(chunk, controlMax), controlMax);
            const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                              isControl);
            const int mask = _mm_movemask_epi8(hits);
            if (mask != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
            i += 16;
        }
#endif
        while (i < size && !kStringStops.stop[static_cast<unsigned char>(data[i])])
            ++i;
        if (i >= size)
            return false;
        out.append(data + runStart, i - runStart);
        const char c = data[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\')
            return false;  // raw control byte
        pos = i + 1;
        if (!parseEscape(out))
            return false;
        i = pos;
    }
}

bool JsonParser::readUnit(std::uint32_t& unit)
{
    if (text.size() - pos < 4)
        return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hexValue(text[pos + static_cast<std::size_t>(k)]);
        if (v < 0)
            return false;
        unit = (unit << 4) | static_cast<std::uint32_t>(v);
    }
    pos += 4;
    return true;
}

bool JsonParser::parseEscape(std::string& out)
{
    if (pos >= text.size())
        return false;
    const char c = text[pos++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out.push_back(c);
        return true;
    case 'b':
        out.push_back('\b');
        return true;
    case 'f':
        out.push_back('\f');
        return true;
    case 'n':
        out.push_back('\n');
        return true;
    case 'r':
        out.push_back('\r');
        return true;
    case 't':
        out.push_back('\t');
        return true;
    case 'u':
        break;
    default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!readUnit(unit))
        return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (text.size() - pos < 2 || text[pos] != '\\' || text[pos + 1] != 'u')
            return false;
        pos += 2;
        std::uint32_t low = 0;
        if (!readUnit(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return true;
    }
    appendUtf8(out, unit);
    return true;
}

bool JsonParser::parseNumber(JsonValue& out, std::size_t start)
{
    const char* const data = text.data();
    bool plain = true;
    bool sawDigit = false;
    std::size_t i = pos;
    for (; i < text.size(); ++i) {
        const char c = data[i];
        if (isDigit(c)) {
            sawDigit = true;
        } else if (c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E') {
            plain = false;
        } else {
            break;
        }
    }
    pos = i;
    if (!sawDigit)
        return false;
    out.kind = JsonKind::Number;

    const bool negative = data[start] == '-';
    const std::size_t digitsStart = negative ? start + 1 : start;
    const std::size_t digitCount = i - digitsStart;
    if (plain && digitCount <= 18) {
        // Fits an int64 without overflow, and converts to the nearest double exactly.
        std::int64_t v = 0;
        for (std::size_t k = digitsStart; k < i; ++k)
            v = v * 10 + (data[k] - '0');
        out.intValue = negative ? -v : v;
        out.realValue = negative ? -static_cast<double>(v) : static_cast<double>(v);
        return true;
    }

    // The converter refuses a leading plus sign, which the C library accepts once.
    const char* first = data + start;
    const char* const last = data + i;
    if (*first == '+') {
        ++first;
        if (first == last || *first == '+' || *first == '-')
            return false;
    }
    double real = 0.0;
    const auto [end, ec] = std::from_chars(first, last, real, std::chars_format::general);
    if (end != last)
        return false;
    if (ec == std::errc::result_out_of_range) {
        if (tokenOverflows(std::string_view(first, static_cast<std::size_t>(last - first))))
            return false;
        real = *first == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(real))
        return false;
    out.realValue = real;

    if (plain) {
        // Saturating like strtoll.
        constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
        std::uint64_t v = 0;
        for (std::size_t k = digitsStart; k < i; ++k) {
            const auto d = static_cast<std::uint64_t>(data[k] - '0');
            if (v > (limit - d) / 10) {
                v = limit;
                break;
            }
            v = v * 10 + d;
        }
        out.intValue = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
        return true;
    }
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::fabs(real) >= kTwoTo63)
        out.intValue = std::numeric_limits<std::int64_t>::min();
    else
        out.intValue = static_cast<std::int64_t>(real);
    return true;
}

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue& JsonValue::get(const std::string& key) const
{
    static const JsonValue null;
    if (kind == JsonKind::Object) {
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            if (it->first == key)
                return it->second;
        }
    }
    return null;
}

std::string JsonValue::stringOr(const std::string& fallback) const
{
    return kind == JsonKind::String ? stringValue : fallback;
}

std::int64_t JsonValue::intOr(std::int64_t fallback) const
{
    return kind == JsonKind::Number ? intValue : fallback;
}

bool JsonValue::boolOr(bool fallback) const
{
    return kind == JsonKind::Bool ? boolValue : fallback;
}

std::optional<JsonValue> parseJson(std::string_view text)
{
    std::optional<JsonValue> result(std::in_place);
    JsonParser parser(text);
    if (!parser.parseValue(*result, 0))
        return std::nullopt;
    parser.skipSpace();
    if (parser.pos != text.size())
        return std::nullopt;
    return result;
}

void appendJsonString(std::ostream& out, const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.write(text.data() + runStart, static_cast<std::streamsize>(i - runStart));
        runStart = i + 1;
        switch (c) {
        case '\t':
            out.write("\\t", 2);
            break;
        case '\n':
            out.write("\\n", 2);
            break;
        case '\r':
            out.write("\\r", 2);
            break;
        case '"':
            out.write("\\\"", 2);
            break;
        case '\\':
            out.write("\\\\", 2);
            break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.write(escape, 6);
            break;
        }
        }
    }
    out.write(text.data() + runStart, static_cast<std::streamsize>(text.size() - runStart));
    out.put('"');
}

}  // namespace pellumo
