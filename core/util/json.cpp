/*
 * Reads JSON text by recursive descent into a flat array of nodes, builds an owning value tree
 * from that array on request, and writes strings back in escaped form. JsonDocument::parse lends
 * its stores for nodes, doubles and unescaped bytes to a JsonParser that lives for that one call.
 * A container is pushed before its children and gets its span and count once its closing bracket
 * is read; buildValue and the JsonRef iterators rely on that layout. Strings without escapes point
 * into the text, so it must stay alive while the nodes are read, whereas parseJson returns copies.
 */
#include "core/util/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellumo {

namespace {

// Bounds the recursion of parseValue, and with it that of buildValue. The root is depth 0 and
// depth 64 is still read, so a value may sit inside 64 containers but not 65.
constexpr int kMaxDepth = 64;

// Bytes that end a run of plain string content: the quote, the backslash and
// every control byte (which is refused inside strings).
struct StringStops {
    // Indexed by the byte as unsigned char; where char is signed, bytes from 0x80 up would
    // otherwise index before the table.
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

// Gives 0 to 15, or -1 for a byte that is no hex digit, which readUnit turns into a failed parse.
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

// Writes `cp` in UTF-8 at `out`; returns the position after it.
char* writeUtf8(char* out, std::uint32_t cp)
{
    // The lead byte holds the length marker and the highest bits, each later byte six more: 0x20AC
    // takes the three-byte branch and becomes E2 82 AC. parseEscape passes at most 0x10FFFF and no
    // lone surrogate.
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// For a token the converter found out of range: true when it is too large (an error),
// false when it is too small (the C library gives zero). Decided by the decimal
// exponent of its leading significant digit.
bool tokenOverflows(std::string_view token)
{
    // Power of ten of the first nonzero digit, before the exponent part is applied: 123 gives 2,
    // 0.001 gives -3.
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
    // Steps over the e; in a token without one, i is already at the end and the loop does not run.
    for (++i; i < token.size(); ++i) {
        const char c = token[i];
        if (c == '-')
            negative = true;
        else if (isDigit(c) && exponent < 100000000)
            exponent = exponent * 10 + (c - '0');
    }
    // A token out of range lies far from 1, so the sign is enough: 123e400 gives 402 and
    // overflows, 0.001e-400 gives -403 and does not.
    return lead + (negative ? -exponent : exponent) >= 0;
}

using Node = JsonDocument::Node;

// Reads a text into the flat node array of a JsonDocument. Strings without escapes are left in
// the text; the others are written, resolved, into one buffer of the text's size, which is never
// outgrown since an escape is never shorter than what it stands for.
class JsonParser {
public:
    // Keeps references, so the three stores must outlive the parser. The unescaped buffer must be
    // unset at the start: parseEscaped allocates it only when it is null, at the size of this
    // text.
    JsonParser(std::string_view input, std::vector<Node>& nodes, std::vector<double>& reals,
               std::unique_ptr<char[]>& unescaped)
        : text(input), nodes_(nodes), reals_(reals), unescaped_(unescaped)
    {
    }

    std::string_view text;
    // Next byte to read. It never passes text.size(), so text.size() - pos cannot wrap.
    std::size_t pos = 0;

    bool parseValue(int depth);

    void skipSpace()
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }

private:
    bool parseArray(std::size_t at, int depth);
    bool parseObject(std::size_t at, int depth);
    bool parseString(Node& out);
    bool parseEscaped(Node& out, std::size_t start, std::size_t runEnd);
    bool parseEscape(char*& out);
    bool readUnit(std::uint32_t& unit);
    bool parseNumber(Node& out, std::size_t start);

    // The new node is zeroed, so integer, size and flags need setting only where they differ from
    // zero. The reference holds until the next push, which may move the array.
    Node& push(JsonKind kind)
    {
        Node& n = nodes_.emplace_back();
        n.kind = static_cast<std::uint8_t>(kind);
        return n;
    }

    // Checks the word only, not what follows it: truex fails later, at the container's separator
    // or at the end-of-text check in parse.
    bool parseLiteral(std::string_view word)
    {
        if (text.size() - pos < word.size() || text.compare(pos, word.size(), word) != 0)
            return false;
        pos += word.size();
        return true;
    }

    std::vector<Node>& nodes_;
    std::vector<double>& reals_;
    std::unique_ptr<char[]>& unescaped_;
    // Bytes of the buffer taken by finished strings; the next string with escapes starts here.
    std::size_t unescapedUsed_ = 0;
};

// Chooses by the first byte and pushes the node before its content is known to be good. An error
// returns false without undoing anything, because JsonDocument::parse then clears all the stores.
bool JsonParser::parseValue(int depth)
{
    if (depth > kMaxDepth)
        return false;
    skipSpace();
    if (pos >= text.size())
        return false;
    switch (text[pos]) {
    case '"': {
        ++pos;
        // parseString adds no nodes, so this reference stays valid while it runs.
        Node& n = push(JsonKind::String);
        return parseString(n);
    }
    case '[': {
        // An index rather than a reference, since pushing the children may reallocate the array.
        const std::size_t at = nodes_.size();
        push(JsonKind::Array);
        return parseArray(at, depth);
    }
    case '{': {
        const std::size_t at = nodes_.size();
        push(JsonKind::Object);
        return parseObject(at, depth);
    }
    case 't':
        push(JsonKind::Bool).integer = 1;
        return parseLiteral("true");
    case 'f':
        push(JsonKind::Bool);
        return parseLiteral("false");
    case 'n':
        push(JsonKind::Null);
        return parseLiteral("null");
    case '-': {
        // start keeps the sign while pos moves on to the digits, so the scan in parseNumber does
        // not meet this minus and can still treat the token as a plain integer.
        const std::size_t start = pos++;
        if (pos >= text.size())
            return false;
        return parseNumber(push(JsonKind::Number), start);
    }
    default:
        // Any other byte is tried as a number and refused when the scan finds no digit. This also
        // rejects the bracket after a trailing comma, as in [1,].
        return parseNumber(push(JsonKind::Number), pos);
    }
}

bool JsonParser::parseArray(std::size_t at, int depth)
{
    ++pos;
    skipSpace();
    std::size_t count = 0;
    if (pos < text.size() && text[pos] == ']') {
        ++pos;
    } else {
        for (;;) {
            if (!parseValue(depth + 1))
                return false;
            ++count;
            skipSpace();
            if (pos >= text.size())
                return false;
            const char c = text[pos++];
            if (c == ']')
                break;
            if (c != ',')
                return false;
        }
    }
    // Looked up again by index, as the array may have moved. [1,[2]] makes four nodes: the outer
    // array gets span 4 and size 2, the inner one span 2 and size 1.
    Node& n = nodes_[at];
    n.span = nodes_.size() - at;
    n.setSize(count);
    return true;
}

bool JsonParser::parseObject(std::size_t at, int depth)
{
    ++pos;
    skipSpace();
    std::size_t count = 0;
    if (pos < text.size() && text[pos] == '}') {
        ++pos;
    } else {
        for (;;) {
            skipSpace();
            // A key is required here after a comma too, so {"a":1,} fails.
            if (pos >= text.size() || text[pos] != '"')
                return false;
            ++pos;
            // The key is a String node directly before its value, which buildValue and
            // MemberIterator count on. Duplicate keys are all kept.
            if (!parseString(push(JsonKind::String)))
                return false;
            skipSpace();
            if (pos >= text.size() || text[pos] != ':')
                return false;
            ++pos;
            if (!parseValue(depth + 1))
                return false;
            ++count;
            skipSpace();
            if (pos >= text.size())
                return false;
            const char c = text[pos++];
            if (c == '}')
                break;
            if (c != ',')
                return false;
        }
    }
    Node& n = nodes_[at];
    // Keys count in the span but not in the size: {"a":1} has span 3 and size 1.
    n.span = nodes_.size() - at;
    n.setSize(count);
    return true;
}

// Index of the first quote, backslash or control byte at or after `i`; `size` when there is none.
std::size_t findStringStop(const char* data, std::size_t size, std::size_t i)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time while none of them is a quote, a backslash or a control byte.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i controlMax = _mm_set1_epi8(0x1F);
    while (size - i >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // SSE2 has no unsigned byte compare, so the larger of the byte and 0x1F is tested: it is
        // 0x1F just for bytes up to 0x1F. A signed compare would take bytes from 0x80 up for
        // control bytes.
        const __m128i isControl = _mm_cmpeq_epi8(_mm_max_epu8(chunk, controlMax), controlMax);
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), isControl);
        const int mask = _mm_movemask_epi8(hits);
        // Bit k of the mask belongs to byte k, so the lowest set bit is the first stop: mask 0x28
        // gives i + 3.
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    // Takes the last bytes, fewer than sixteen, or the whole run where SSE2 is absent.
    while (i < size && !kStringStops.stop[static_cast<unsigned char>(data[i])])
        ++i;
    return i;
}

// Expects pos just after the opening quote and leaves it just after the closing one. When the
// first stop is the quote, the node becomes a view into the text and nothing is copied.
bool JsonParser::parseString(Node& out)
{
    const std::size_t start = pos;
    const std::size_t i = findStringStop(text.data(), text.size(), start);
    if (i >= text.size())
        return false;
    const char c = text[i];
    if (c == '"') {
        out.chars = text.data() + start;
        out.setSize(i - start);
        pos = i + 1;
        return true;
    }
    if (c != '\\')
        return false;  // raw control byte
    return parseEscaped(out, start, i);
}

// The rest of a string from its first backslash on, written into the buffer.
bool JsonParser::parseEscaped(Node& out, std::size_t start, std::size_t runEnd)
{
    // Allocated at the first escape and not resized during the parse, so pointers in earlier nodes
    // stay valid.
    if (!unescaped_)
        unescaped_ = std::make_unique_for_overwrite<char[]>(text.size());
    char* const first = unescaped_.get() + unescapedUsed_;
    char* w = first;
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t runStart = start;
    std::size_t i = runEnd;
    for (;;) {
        // Copies the plain run before the stop, which may be empty. The four source bytes a\nb
        // come out as three: a, a newline, b.
        std::memcpy(w, data + runStart, i - runStart);
        w += i - runStart;
        const char c = data[i];
        if (c == '"') {
            pos = i + 1;
            break;
        }
        if (c != '\\')
            return false;  // raw control byte
        // parseEscape reads from pos and moves both pos and w, so the next plain run begins where
        // it stopped.
        pos = i + 1;
        if (!parseEscape(w))
            return false;
        runStart = pos;
        i = findStringStop(data, size, pos);
        if (i >= size)
            return false;
    }
    out.chars = first;
    out.setSize(static_cast<std::size_t>(w - first));
    unescapedUsed_ += static_cast<std::size_t>(w - first);
    return true;
}

bool JsonParser::readUnit(std::uint32_t& unit)
{
    if (text.size() - pos < 4)
        return false;
    // Highest digit first: 20ac builds 0x2, 0x20, 0x20a and then 0x20ac. pos moves only when all
    // four digits are good.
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

bool JsonParser::parseEscape(char*& out)
{
    if (pos >= text.size())
        return false;
    const char c = text[pos++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        *out++ = c;
        return true;
    case 'b':
        *out++ = '\b';
        return true;
    case 'f':
        *out++ = '\f';
        return true;
    case 'n':
        *out++ = '\n';
        return true;
    case 'r':
        *out++ = '\r';
        return true;
    case 't':
        *out++ = '\t';
        return true;
    case 'u':
        break;
    default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!readUnit(unit))
        return false;
    // A low surrogate is valid only as the second half of a pair, which the branch below consumes.
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (text.size() - pos < 2 || text[pos] != '\\' || text[pos + 1] != 'u')
            return false;
        pos += 2;
        std::uint32_t low = 0;
        if (!readUnit(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        out = writeUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return true;
    }
    out = writeUtf8(out, unit);
    return true;
}

// Takes the longest run of number characters first and checks its form afterwards. Short plain
// integers are converted here; from_chars decides on the rest.
bool JsonParser::parseNumber(Node& out, std::size_t start)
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

    const bool negative = data[start] == '-';
    const std::size_t digitsStart = negative ? start + 1 : start;
    const std::size_t digitCount = i - digitsStart;
    if (plain && digitCount <= 18) {
        // Fits an int64 without overflow; its double is that of `integer` (see buildValue).
        std::int64_t v = 0;
        for (std::size_t k = digitsStart; k < i; ++k)
            v = v * 10 + (data[k] - '0');
        out.integer = negative ? -v : v;
        if (negative && v == 0) {
            // -0 keeps its sign as a double.
            out.flags = Node::kOwnReal;
            // A number uses its size field as the index of its double, so the index is taken
            // before the push.
            out.setSize(reals_.size());
            reals_.push_back(-0.0);
        }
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
    // Refuses runs that are not one single number, such as 1-2 or 1.2.3, where the converter stops
    // early.
    if (end != last)
        return false;
    if (ec == std::errc::result_out_of_range) {
        if (tokenOverflows(std::string_view(first, static_cast<std::size_t>(last - first))))
            return false;
        // Too small for a double: zero, with the token's sign kept.
        real = *first == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(real))
        return false;
    out.flags = Node::kOwnReal;
    out.setSize(reals_.size());
    reals_.push_back(real);

    if (plain) {
        // Saturating like strtoll.
        constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
        std::uint64_t v = 0;
        for (std::size_t k = digitsStart; k < i; ++k) {
            const auto d = static_cast<std::uint64_t>(data[k] - '0');
            // Tested before multiplying, so v cannot wrap. At the last digit of
            // 9223372036854775808, v is 922337203685477580 and (limit - 8) / 10 is
            // 922337203685477579, so v becomes the limit. With a minus sign the limit is one
            // higher and the value fits exactly.
            if (v > (limit - d) / 10) {
                v = limit;
                break;
            }
            v = v * 10 + d;
        }
        // Negated as unsigned, because 2^63 itself does not fit an int64.
        out.integer = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
        return true;
    }
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // Converting a double outside the int64 range is undefined, so such values of either sign get
    // the minimum. The others lose their fraction: 2.7 gives 2.
    if (std::fabs(real) >= kTwoTo63)
        out.integer = std::numeric_limits<std::int64_t>::min();
    else
        out.integer = static_cast<std::int64_t>(real);
    return true;
}

// Builds the JsonValue of `n` into `out`, each container at its final size; returns the node
// after `n`'s subtree.
const Node* buildValue(const Node* n, const double* reals, JsonValue& out)
{
    // Sets only the fields of this kind, so `out` is expected to be default-constructed.
    out.kind = static_cast<JsonKind>(n->kind);
    switch (out.kind) {
    case JsonKind::Null:
        return n + 1;
    case JsonKind::Bool:
        out.boolValue = n->integer != 0;
        return n + 1;
    case JsonKind::Number:
        out.intValue = n->integer;
        // A plain integer of up to 18 digits: its nearest double, as strtod gives it.
        out.realValue = (n->flags & Node::kOwnReal) != 0 ? reals[n->size()] : static_cast<double>(n->integer);
        return n + 1;
    case JsonKind::String:
        out.stringValue.assign(n->chars, n->size());
        return n + 1;
    case JsonKind::Array: {
        const Node* child = n + 1;
        // Sized before the recursion, so items are filled in place and not moved. Each call
        // returns where the next child starts, so the spans are not needed here.
        out.items.resize(n->size());
        for (JsonValue& item : out.items)
            child = buildValue(child, reals, item);
        return child;
    }
    case JsonKind::Object: {
        const Node* child = n + 1;
        out.members.resize(n->size());
        for (auto& member : out.members) {
            // child is the key's node here; the value's subtree starts right after it.
            member.first.assign(child->chars, child->size());
            child = buildValue(child + 1, reals, member.second);
        }
        return child;
    }
    }
    return n + 1;
}

static_assert(sizeof(Node) == 16);

// Room for the nodes of a typical text up front, so that the array seldom grows.
std::size_t expectedNodes(std::string_view text)
{
    // An 800-byte text reserves 108 nodes; a denser one still grows the array.
    return text.size() / 8 + 8;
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
        // Searched from the back, so the first hit is the last duplicate: for {"a":1,"a":2} the
        // result is 2.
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
    JsonDocument document;
    if (!document.parse(text))
        return std::nullopt;
    // The tree holds copies of its strings, so it may outlive both the document and the text.
    return document.toValue();
}

bool JsonDocument::parse(std::string_view text)
{
    // Earlier JsonRefs end here. The buffer must go too, since one sized for the previous text
    // could be too small for this one.
    nodes_.clear();
    reals_.clear();
    unescaped_.reset();
    nodes_.reserve(expectedNodes(text));
    JsonParser parser(text, nodes_, reals_, unescaped_);
    bool accepted = parser.parseValue(0);
    if (accepted) {
        parser.skipSpace();
        // Only white space may follow the value, so 1 2 is refused.
        accepted = parser.pos == text.size();
    }
    if (!accepted) {
        nodes_.clear();
        reals_.clear();
        unescaped_.reset();
    }
    return accepted;
}

JsonRef JsonDocument::root() const
{
    // The handle points into nodes_, so it holds only until the next parse or the end of the
    // document.
    return nodes_.empty() ? JsonRef() : JsonRef(nodes_.data());
}

JsonValue JsonDocument::toValue() const
{
    JsonValue value;
    if (!nodes_.empty())
        buildValue(nodes_.data(), reals_.data(), value);
    return value;
}

JsonRef JsonRef::get(std::string_view key) const
{
    JsonRef found;
    // Spans lead forwards only, so the whole object is scanned and the last match wins. For other
    // kinds the range is empty and the null handle is returned.
    for (const JsonMember member : members()) {
        if (member.key == key)
            found = member.value;
    }
    return found;
}

void appendJsonString(std::ostream& out, const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, as bytes from 0x80 up could otherwise compare below 0x20; they pass through
        // unchanged and UTF-8 text stays as it is.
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
