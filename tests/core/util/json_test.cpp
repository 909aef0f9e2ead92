/*
 * Exercises the JSON reader and the string writer from outside, mostly through tables that pair an
 * input with its expected result. parseJson takes a complete text and yields a result that is
 * empty on refusal, so tests first check that a value is there and then walk its tree through
 * kind, items, members and the getters. The reader tests go from whole-text acceptance through
 * numbers, strings, objects and depth to getters and copies. The writer tests come last and close
 * the circle by parsing what appendJsonString wrote. The tests share no data, but the locale test
 * changes a process-wide setting and has to put it back.
 */
#include "core/util/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pellumo {
namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Wraps inner in depth pairs of brackets, so nested(2, "1") gives [[1]]. With an empty inner the
// innermost pair is itself the deepest value, which matters for the depth test. depth must not be
// negative, because the cast would turn it into a huge length.
std::string nested(int depth, const std::string& inner)
{
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

struct AcceptCase {
    std::string text;
    bool accepted;
};

TEST(JsonParse, AcceptsOnlyOneWholeValue)
{
    // Only space, tab, CR and LF count as blank around values; vertical tab, form feed and a UTF-8
    // byte order mark are refused. Inside strings the rule is different: raw control bytes such as
    // tab are refused, while 0x7F and bytes that are not valid UTF-8 are accepted.
    const std::vector<AcceptCase> cases = {
        {"", false},
        {" \t\r\n", false},
        {" 42 ", true},
        {"1 2", false},
        {"{}a", false},
        {"\xEF\xBB\xBF{}", false},
        {"null", true},
        {"true", true},
        {"false", true},
        {"nul", false},
        {"True", false},
        {"NULL", false},
        {"truex", false},
        {"[truefalse]", false},
        {"fals", false},
        {"{\"a\":1,}", false},
        {"{,}", false},
        {"{\"a\" 1}", false},
        {"{a:1}", false},
        {"{'a':1}", false},
        {"[1,]", false},
        {"[,1]", false},
        {"[1 2]", false},
        {"[1", false},
        {"{\"a\":1", false},
        {"{\"a\"", false},
        {"{ \t\n }", true},
        {"[ \r\n ]", true},
        {"\"abc", false},
        {"\"a\tb\"", false},
        {"\"a\nb\"", false},
        {"\"a\x7f\"", true},
        {"\"\xff\xfe\xc0\"", true},
        {"]", false},
        {"-", false},
        {"+", false},
        {"\v1", false},
        {"\f1", false},
        {"1\v", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseJson(c.text).has_value(), c.accepted) << "text: " << c.text;
}

TEST(JsonParse, LiteralsHaveTheirKinds)
{
    const auto value = parseJson("[true, false, null]");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind, JsonKind::Array);
    // Fatal on purpose: the lines below index items 0 to 2, and a shorter array would make them
    // read out of bounds.
    ASSERT_EQ(value->items.size(), 3u);
    EXPECT_EQ(value->items[0].kind, JsonKind::Bool);
    EXPECT_TRUE(value->items[0].boolValue);
    EXPECT_EQ(value->items[1].kind, JsonKind::Bool);
    EXPECT_FALSE(value->items[1].boolValue);
    EXPECT_EQ(value->items[2].kind, JsonKind::Null);
}

// A parsed number carries two readings at once, a double and a 64-bit integer. The integer drops
// the fraction toward zero, so -3.99 is expected as -3.99 and -3.
struct NumberCase {
    std::string text;
    double real;
    std::int64_t integer;
};

TEST(JsonParse, ReadsNumberForms)
{
    // The integer reading depends on how the number is spelled. Plain digits stay exact:
    // 123456789012345678 has no exact double (the nearest is 123456789012345680), so its integer
    // cannot come from realValue. Plain digits out of range stop at the nearer limit, as
    // 9223372036854775808 does at kInt64Max. With an exponent or a fraction, an out-of-range value
    // gives kInt64Min whatever its sign, as for 1e19, while 9.2e18 still fits below 2^63.
    // Underflow such as 1e-400 is accepted as zero.
    const std::vector<NumberCase> cases = {
        {"0", 0.0, 0},
        {"42", 42.0, 42},
        {"-12", -12.0, -12},
        {"3.99", 3.99, 3},
        {"-3.99", -3.99, -3},
        {"1e3", 1000.0, 1000},
        {"1E+3", 1000.0, 1000},
        {"+5", 5.0, 5},
        {".5", 0.5, 0},
        {"5.", 5.0, 5},
        {"007", 7.0, 7},
        {"-0", 0.0, 0},
        {"-0.0", 0.0, 0},
        {"2.5e-3", 0.0025, 0},
        {"-.5e1", -5.0, -5},
        {"1e-400", 0.0, 0},
        {"123456789012345678", 123456789012345678.0, 123456789012345678},
        {"9223372036854775807", 9223372036854775807.0, kInt64Max},
        {"9223372036854775808", 9223372036854775808.0, kInt64Max},
        {"-9223372036854775808", -9223372036854775808.0, kInt64Min},
        {"99999999999999999999", 1e20, kInt64Max},
        {"-99999999999999999999", -1e20, kInt64Min},
        {"1e19", 1e19, kInt64Min},
        {"-1e19", -1e19, kInt64Min},
        {"9.3e18", 9.3e18, kInt64Min},
        {"9.2e18", 9.2e18, 9200000000000000000},
        {"1.7976931348623157e308", 1.7976931348623157e308, kInt64Min},
    };
    for (const auto& c : cases) {
        const auto value = parseJson(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->kind, JsonKind::Number) << c.text;
        // Exact comparison, so a result that is off by one rounding step fails. Since -0.0 equals
        // 0.0, the sign of a zero is not checked.
        EXPECT_EQ(value->realValue, c.real) << c.text;
        EXPECT_EQ(value->intValue, c.integer) << c.text;
    }
}

TEST(JsonParse, RefusesMalformedNumbers)
{
    // Overflow is refused although underflow is accepted: 1.7976931348623159e308 would round past
    // the largest double, while the same number ending in 157 still parses. A single leading plus
    // is allowed, but a second sign is not.
    for (const std::string text : {"1.5.3", "--1", "-+1", "+-1", "++1", "1-2", "0e", "1e", "1e+", "1e400", "-1e400",
                                   "1.7976931348623159e308", "-", "+", ".", "e5", "-e5", "1x", "0x10", "Infinity",
                                   "NaN", "-Infinity", "1..2", "[-]", "[+]"}) {
        EXPECT_FALSE(parseJson(text)) << text;
    }
}

// The reader accepts what the C library's strtod converts whole, nothing more and nothing less.
TEST(JsonParse, NumbersAgreeWithCLibraryConversion)
{
    // Several tokens sit on rounding edges: 2.4e-324 is under half of the smallest subnormal
    // double and becomes zero, while 2.5e-324 rounds up to it. The literals that follow
    // 8.98846567431158e307 without commas join into one long token. The huge exponents check that
    // exponent overflow is handled: a nonzero mantissa overflows or vanishes, and a zero one stays
    // zero.
    const char* const tokens[] = {
        "0.1", "1.", ".1", "+.5", "+0", "-.0", "00.00e-0", "1e-0", "1E-07", "+1e+5", "3.14159265358979323846264338327950288",
        "4.9e-324", "2.4e-324", "2.5e-324", "1e-320", "2.2250738585072011e-308", "123456789012345678901234567890",
        "0.000000000000000000000000000001e30", "1e22", "1e23", "8.98846567431158e307", "179769313486231580000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000",
        "1e", ".e1", "1.e1", "5e-", "1e1.5", "1+1", "-", ".", "+-0", "1e99999999999999999999", "1e-99999999999999999999",
        "0e99999999999999999999",
    };
    for (const char* token : tokens) {
        char* end = nullptr;
        // strtod takes its decimal point from LC_NUMERIC, so the comparison is only meaningful
        // while the active locale uses a dot.
        const double expected = std::strtod(token, &end);
        // strtod stops at the first character it cannot use: for "1e" it converts the 1 and leaves
        // end at the e, so the token does not count as whole. The second condition covers an empty
        // token, where *end is already the terminator although nothing was converted.
        const bool whole = *end == '\0' && end != token;
        // On overflow strtod consumes the whole token and returns infinity, which the reader must
        // refuse, so being whole is not enough.
        const bool accepted = whole && std::isfinite(expected);
        const auto value = parseJson(token);
        ASSERT_EQ(value.has_value(), accepted) << token;
        if (accepted) {
            EXPECT_EQ(value->realValue, expected) << token;
        }
    }
}

// German number formatting uses a decimal comma, so a conversion that followed the locale would
// stop after the 3 of 3.99.
TEST(JsonParse, NumbersIgnoreTheProcessLocale)
{
    const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that previous points
    // to.
    const std::string saved = previous != nullptr ? previous : "C";
    bool switched = false;
    // Systems spell this locale differently, so the first installed name wins. A failed setlocale
    // changes nothing, which is why the skip below needs no restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched)
        GTEST_SKIP() << "no German locale installed";

    const auto value = parseJson("[3.99, 1e3, -0.25]");
    // Restored before any assertion: a failing ASSERT returns from the test and would leave the
    // rest of the process in the German locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->items[0].realValue, 3.99);
    EXPECT_EQ(value->items[0].intValue, 3);
    EXPECT_EQ(value->items[1].intValue, 1000);
    EXPECT_EQ(value->items[2].realValue, -0.25);
}

struct StringCase {
    std::string text;
    std::string bytes;
};

TEST(JsonParse, ResolvesStringEscapes)
{
    const std::vector<StringCase> cases = {
        {R"("")", ""},
        {R"("plain")", "plain"},
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00E9")", "\xC3\xA9"},
        {R"("\u0041")", "A"},
        {R"("\u07ff")", "\xDF\xBF"},
        {R"("\u4e2d\u6587")", "\xE4\xB8\xAD\xE6\x96\x87"},
        {R"("\uffff")", "\xEF\xBF\xBF"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\/")", "/"},
        {R"("\"\\\b\f\n\r\t")", "\"\\\b\f\n\r\t"},
        {"\"\xE4\xB8\xAD\"", "\xE4\xB8\xAD"},
        {"\"\xFF\x80\"", "\xFF\x80"},
        {"\"a\\u0000b\"", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        const auto value = parseJson(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->kind, JsonKind::String) << c.text;
        EXPECT_EQ(value->stringValue, c.bytes) << c.text;
    }
}

TEST(JsonParse, RefusesBrokenEscapes)
{
    for (const std::string text : {R"("\ud83d")", R"("\ud83dx")", R"("\ud83d\n")", R"("\ud83d\u0041")",
                                   R"("\ud83d\ud83d")", R"("\ude00")", R"("\u12")", R"("\u12g4")", R"("\x")",
                                   R"("\U00e9")", R"("\)", R"("\u)", R"("\ud83d\u)", "\"\\'\""}) {
        EXPECT_FALSE(parseJson(text)) << text;
    }
}

TEST(JsonParse, StringLongerThanASimdBlockEndsAtItsQuote)
{
    // Exercises the wide scan around quotes, escapes and control bytes at every offset.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string body(40, 'x');
        body[at] = '"';
        const auto value = parseJson("[\"" + body + "\"]");
        EXPECT_FALSE(value) << at;  // the remaining bytes after the early quote are not JSON

        std::string escaped(40, 'y');
        // One y becomes two source characters, so the literal holds 41 characters between its
        // quotes but must decode to 40, with the newline at offset at.
        escaped.replace(at, 1, "\\n");
        const auto withEscape = parseJson("\"" + escaped + "\"");
        ASSERT_TRUE(withEscape) << at;
        EXPECT_EQ(withEscape->stringValue.size(), 40u);
        EXPECT_EQ(withEscape->stringValue[at], '\n');

        std::string control(40, 'z');
        // 0x1F is the highest control byte, right below the space, so a scan with its limit one
        // too low would let it through.
        control[at] = '\x1f';
        EXPECT_FALSE(parseJson("\"" + control + "\"")) << at;
    }
}

TEST(JsonParse, KeepsEveryMemberAndLastOneWins)
{
    const auto value = parseJson(R"({"a":1,"b":"x","a":2})");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->members.size(), 3u);
    EXPECT_EQ(value->members[0].first, "a");
    EXPECT_EQ(value->members[1].first, "b");
    EXPECT_EQ(value->members[2].first, "a");
    // Duplicate keys stay in members in source order, and get picks the last: with a stored as 1
    // and later as 2, it returns 2.
    EXPECT_EQ(value->get("a").intOr(0), 2);
    EXPECT_EQ(value->get("b").stringOr(""), "x");
}

TEST(JsonParse, KeysCompareAfterEscapes)
{
    // Members are found by their decoded bytes, so a lookup uses the UTF-8 form of the key and not
    // its escaped spelling.
    const auto value = parseJson(R"({"caf\u00e9":1, "a\/b":2})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->get("caf\xC3\xA9").intOr(0), 1);
    EXPECT_EQ(value->get("a/b").intOr(0), 2);
}

TEST(JsonParse, DepthIsLimitedToSixtyFourContainers)
{
    // The limit applies to the containers around a value, at most 64. In nested(65, "1") the
    // number has 65 around it and is refused; in nested(65, "") the deepest value is the empty
    // array, with 64 around it, so it passes.
    EXPECT_TRUE(parseJson(nested(64, "1")));
    EXPECT_FALSE(parseJson(nested(65, "1")));
    EXPECT_TRUE(parseJson(nested(65, "")));
    EXPECT_FALSE(parseJson(nested(66, "")));

    std::string objects;
    for (int i = 0; i < 64; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(64, '}');
    EXPECT_TRUE(parseJson(objects));
    // One more object puts the number inside 65 containers, so objects count toward the limit just
    // as arrays do.
    EXPECT_FALSE(parseJson("{\"k\":" + objects + "}"));

    // Far beyond the limit: refused without exhausting the stack.
    EXPECT_FALSE(parseJson(std::string(1000000, '[')));
}

// Holds the reader to filling only the fields that belong to a value's kind. The string "7" sits
// beside the number 7 to show that digits in a string leave intValue and realValue at zero.
TEST(JsonParse, UnusedFieldsKeepTheirDefaults)
{
    const auto value = parseJson(R"({"s":"7","n":7,"b":true,"a":[1],"o":{"x":null}})");
    ASSERT_TRUE(value);
    const JsonValue& s = value->get("s");
    EXPECT_EQ(s.kind, JsonKind::String);
    EXPECT_EQ(s.intValue, 0);
    EXPECT_EQ(s.realValue, 0.0);
    EXPECT_FALSE(s.boolValue);
    const JsonValue& n = value->get("n");
    EXPECT_TRUE(n.stringValue.empty());
    EXPECT_TRUE(n.items.empty());
    EXPECT_TRUE(n.members.empty());
    const JsonValue& b = value->get("b");
    EXPECT_EQ(b.intValue, 0);
    EXPECT_TRUE(b.boolValue);
    EXPECT_EQ(value->get("a").items.size(), 1u);
    EXPECT_TRUE(value->get("a").members.empty());
    EXPECT_EQ(value->get("o").get("x").kind, JsonKind::Null);
}

TEST(JsonValueGetters, NeverConvertBetweenKinds)
{
    // Each fallback differs from what a conversion would give, so a silent conversion shows up:
    // "123" would read as 123 instead of -1, 1 as true instead of false, and true as 1 instead of
    // 9.
    const auto value = parseJson(R"({"digits":"123","num":1,"flag":true,"text":"hi"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->get("digits").intOr(-1), -1);
    EXPECT_EQ(value->get("num").stringOr("fb"), "fb");
    EXPECT_EQ(value->get("num").boolOr(false), false);
    EXPECT_EQ(value->get("flag").intOr(9), 9);
    EXPECT_EQ(value->get("flag").boolOr(false), true);
    EXPECT_EQ(value->get("text").stringOr("fb"), "hi");
    EXPECT_EQ(value->get("num").intOr(9), 1);
}

TEST(JsonValueGetters, MissingMembersAreTheSharedNull)
{
    const auto object = parseJson(R"({"a":1})");
    const auto array = parseJson(R"([{"a":1}])");
    const auto text = parseJson(R"("a")");
    ASSERT_TRUE(object && array && text);
    // The address is kept to prove that each failed lookup yields the same object, whether the key
    // is absent or the value is no object at all. That also lets lookups be chained without
    // checking each step.
    const JsonValue& missing = object->get("b");
    EXPECT_EQ(missing.kind, JsonKind::Null);
    EXPECT_EQ(&missing, &array->get("a"));
    EXPECT_EQ(&missing, &text->get("a"));
    // The temporary is gone after this statement, so the null that get returns must not live
    // inside it.
    EXPECT_EQ(&missing, &JsonValue().get("a"));
    EXPECT_EQ(missing.intOr(7), 7);
    EXPECT_EQ(missing.get("deeper").get("still").stringOr("none"), "none");
}

TEST(JsonValue, CopiesOwnTheirTree)
{
    auto parsed = parseJson(R"({"list":[{"name":"a"}]})");
    ASSERT_TRUE(parsed);
    JsonValue copy = *parsed;
    // Changes the deepest string after the copy was made: list, first item, name. A copy sharing
    // any node on that path would show the new text.
    parsed->members[0].second.items[0].members[0].second.stringValue = "changed";
    EXPECT_EQ(copy.get("list").items[0].get("name").stringOr(""), "a");
    JsonValue moved = std::move(copy);
    EXPECT_EQ(moved.get("list").items[0].get("name").stringOr(""), "a");
}

TEST(JsonParse, ReadsARealisticReply)
{
    const std::string body = R"({
        "code": 0, "msg": "ok",
        "data": {"items": [
            {"conv_id": "s_1001_1002", "name": "\u5f20\u4e09", "unread": 3, "pinned": true,
             "last": {"seq": 18446744073709551615, "text": "\u4f60\u597d \ud83d\ude00", "ts_ms": 1700000000123}},
            {"conv_id": "g_77", "name": "Team", "unread": 0, "pinned": false, "last": null}
        ], "has_more": false}
    })";
    const auto reply = parseJson(body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get("code").intOr(-1), 0);
    // A missing step on this path would end in the null value with empty items, so the size check
    // below stops the test before anything is indexed. The reference points into reply, which has
    // to outlive it.
    const auto& items = reply->get("data").get("items").items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].get("name").stringOr(""), "\xE5\xBC\xA0\xE4\xB8\x89");
    EXPECT_EQ(items[0].get("unread").intOr(0), 3);
    EXPECT_TRUE(items[0].get("pinned").boolOr(false));
    // The body holds 18446744073709551615, which is 2^64 - 1 and too large for a signed 64-bit
    // integer, so it reads as the maximum.
    EXPECT_EQ(items[0].get("last").get("seq").intOr(0), kInt64Max);
    EXPECT_EQ(items[0].get("last").get("ts_ms").intOr(0), 1700000000123);
    EXPECT_EQ(items[0].get("last").get("text").stringOr(""), "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80");
    EXPECT_EQ(items[1].get("last").kind, JsonKind::Null);
    // The fallback is true so that a missing member would fail here instead of passing as false.
    EXPECT_FALSE(reply->get("data").get("has_more").boolOr(true));
}

// Returns the complete JSON literal for text, quotes included, so the result can go straight into
// parseJson.
std::string written(const std::string& text)
{
    std::ostringstream out;
    appendJsonString(out, text);
    return out.str();
}

TEST(JsonWrite, EscapesOnlyWhatJsonNeeds)
{
    const std::string sample("a\n\"\\\x01/", 6);
    EXPECT_EQ(written(sample), R"("a\n\"\\\u0001/")");
    EXPECT_EQ(written(sample).size(), 16u);

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"\t\r", R"("\t\r")"},
        {"\b\f\x1f", R"("\u0008\u000c\u001f")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x7f\xE4\xB8\xAD\xFF", "\"\x7f\xE4\xB8\xAD\xFF\""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(written(text), expected);
}

TEST(JsonWrite, FailedStreamReceivesNothing)
{
    std::ostringstream out;
    // The stream is already failed when the writer gets it, so output that went around the
    // stream's state would become visible in str().
    out.setstate(std::ios::failbit);
    appendJsonString(out, "abc");
    EXPECT_EQ(out.str(), "");
}

TEST(JsonWrite, EveryByteStringReadsBackUnchanged)
{
    // A fixed seed repeats the same inputs on each run with a given standard library, so a failure
    // can be reproduced. Lengths from 0 to 80 and all 256 byte values bring in zero bytes, quotes
    // and broken UTF-8, which only survive if writer and reader agree on what is escaped and what
    // stays raw.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 80);
    for (int round = 0; round < 2000; ++round) {
        std::string text(static_cast<std::size_t>(length(rng)), '\0');
        for (char& c : text)
            c = static_cast<char>(byte(rng));
        const auto value = parseJson(written(text));
        ASSERT_TRUE(value);
        ASSERT_EQ(value->stringValue, text);
    }
}

}  // namespace
}  // namespace pellumo
