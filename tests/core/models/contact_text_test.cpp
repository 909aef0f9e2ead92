/*
 * Checks the small text helpers used for contacts: search normalization, ASCII folding, index
 * letters, ids read from JSON, and the first character of a name. They work on UTF-8 bytes without
 * requiring valid input, which is why many cases are written as byte escapes and some are cut
 * short.
 */
#include "core/models/contact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pellumo {
namespace {

// A non-ASCII blank is removed only as a complete sequence. The byte A0 also ends 张 (E5 BC A0) and
// has to survive there.
TEST(ContactText, NormalizeSearchTextDropsBlanksAndFoldsAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"Wan Xue", "wanxue"},
        {" \t\n\v\f\r", ""},
        {"\xc2\xa0\xe3\x80\x80", ""},
        {"A\xc2\xa0" "B\xe3\x80\x80" "C", "abc"},
        {"\xef\xbc\xa1", "\xef\xbc\xa1"},          // full-width A stays
        {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},  // only ASCII letters fold
        {"\xe5\xbc\xa0 \xe4\xb8\x89", "\xe5\xbc\xa0\xe4\xb8\x89"},
        {"\xc2", "\xc2"},  // a cut-off U+00A0 is kept
        {"\xe3\x80", "\xe3\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalizeSearchText(in), want);
    }
}

// The symbols are the direct neighbours of A to Z and a to z in ASCII, where a range check that is
// off by one would show.
TEST(ContactText, AsciiLowerOnlyTouchesAToZ) {
    EXPECT_EQ(asciiLower("ZhangSan @[`{"), "zhangsan @[`{");
    EXPECT_EQ(asciiLower("\xc3\x89"), "\xc3\x89");
}

// Everything but a single upper-case ASCII letter shares index 26, one past Z.
TEST(ContactText, LetterIndex) {
    EXPECT_EQ(letterIndex("A"), 0);
    EXPECT_EQ(letterIndex("Z"), 25);
    for (const char* other : {"#", "a", "", "AB", "\xe5\xbc\xa0", "@", "["}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(letterIndex(other), 26);
    }
}

// A quoted id keeps its leading zeros; JSON values that are neither string nor number give an
// empty id.
TEST(ContactText, JsonIdString) {
    const std::pair<const char*, const char*> cases[] = {
        {"42", "42"}, {"-7", "-7"}, {R"("0042")", "0042"}, {R"("")", ""}, {"null", ""}, {"true", ""},
        {"[1]", ""}, {"9223372036854775807", "9223372036854775807"},
    };
    for (const auto& [json, want] : cases) {
        SCOPED_TRACE(json);
        const auto v = parseJson(json);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(jsonIdString(*v), want);
    }
}

// The lead byte sets how many bytes are taken, and the following ones are not checked: E5
// announces three, so E5 z z comes back whole. A text that ends early gives what is there, and an
// invalid lead byte such as C0 or F5 counts as one byte.
TEST(ContactText, FirstCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"  \xe5\xbc\xa0\xe4\xb8\x89", "\xe5\xbc\xa0"},
        {"alice", "a"},
        {"\vx", "\v"},
        {"\fx", "\f"},
        {"\xc2\xa0x", "\xc2\xa0"},  // no-break space is not skipped
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80"},
        {"\xf0\x9f\x87\xa8\xf0\x9f\x87\xb3", "\xf0\x9f\x87\xa8"},  // flag: first regional indicator
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x91\x8d"},  // skin tone dropped
        {"\xe5\xbc", "\xe5\xbc"},  // cut inside a character
        {"\x80\x80", "\x80"},      // stray continuation byte
        {"\xc0\xaf", "\xc0"},
        {"\xf5\x80\x80\x80", "\xf5"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9"},
        {"\xe5zz", "\xe5zz"},  // following bytes copied as they are
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(firstCharacter(in), want);
    }
}

}  // namespace
}  // namespace pellumo
