/*
 * Checks two filters that strip invisible characters from UTF-8 text, and the code point
 * predicates that go with them. One set is wider: it also takes the joiners, which the filter for
 * shown names has to leave in place. Cases common to both sit in a shared table that each filter
 * test runs before its own.
 */
#include "core/util/invisible_controls.h"

#include <gtest/gtest.h>

namespace pellumo {
namespace {

struct ControlCase {
    std::string in;
    std::string out;
};

// The reordering controls and the direction marks: both sets remove them.
const ControlCase kDirectionCases[] = {
    {"\u202Egpj.exe", "gpj.exe"},
    {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "abcdef"},
    {"\u2066x\u2067y\u2068z\u2069", "xyz"},
    {"\u200Eleft\u200Fright\u061Carabic", "leftrightarabic"},
};

TEST(InvisibleControls, AreRemovedAndEverythingElseStays) {
    // U+2010 shares its first two UTF-8 bytes with U+200B, so a match must look at the whole
    // sequence. Text made of controls alone becomes empty.
    const ControlCase cases[] = {
        {"zero\u200Bwidth\u200C\u200D\u2060\uFEFF.txt", "zerowidth.txt"},
        {"\u202E\u200B\uFEFF", ""},
        // Neighbours of the controls and other characters stay.
        {"\u200A\u2010\u2029\u202F\u205F\u206A\uFEFE\uFF01", "\u200A\u2010\u2029\u202F\u205F\u206A\uFEFE\uFF01"},
        {"文件\U0001F600.txt", "文件\U0001F600.txt"},
        // Invalid bytes and a cut control stay as they are.
        {std::string("\xE2\x80", 2), std::string("\xE2\x80", 2)},
        {std::string("a\xFF\xD8", 3), std::string("a\xFF\xD8", 3)},
    };
    for (const auto& c : kDirectionCases) EXPECT_EQ(withoutInvisibleControls(c.in), c.out) << c.in;
    for (const auto& c : cases) EXPECT_EQ(withoutInvisibleControls(c.in), c.out) << c.in;
}

TEST(InvisibleControls, ShownNamesLoseTheReorderingControlsZwspAndTheBomOnly) {
    const ControlCase cases[] = {
        {"zero\u200Bwidth\uFEFF.txt", "zerowidth.txt"},
        // The joiners stay: a Persian word, an emoji family, a word joiner.
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"a\u2060b", "a\u2060b"},
        {std::string("\xE2\x80", 2), std::string("\xE2\x80", 2)},
    };
    for (const auto& c : kDirectionCases) EXPECT_EQ(withoutShownNameControls(c.in), c.out) << c.in;
    for (const auto& c : cases) EXPECT_EQ(withoutShownNameControls(c.in), c.out) << c.in;
    // These three are exactly where the two sets part in this test: removed in general, kept in
    // shown names because joiners change how letters and emoji are drawn.
    for (const char32_t c : {0x200C, 0x200D, 0x2060}) {
        EXPECT_TRUE(isInvisibleControl(c)) << std::hex << uint32_t(c);
        EXPECT_FALSE(isShownNameControl(c)) << std::hex << uint32_t(c);
    }
}

TEST(InvisibleControls, TheSetIsTheBidirectionalAndZeroWidthControls) {
    for (const char32_t c : {0x061C, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E,
                             0x2060, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF}) {
        EXPECT_TRUE(isInvisibleControl(c)) << std::hex << uint32_t(c);
    }
    // Mostly the code points just outside each range, such as 200A and 2010 around 200B to 200F,
    // to catch a range that is one too wide. 1F600 doesn't fit in 16 bits.
    for (const char32_t c : {0x0020, 0x061B, 0x200A, 0x2010, 0x2029, 0x202F, 0x2061, 0x206A, 0xFEFE, 0x1F600}) {
        EXPECT_FALSE(isInvisibleControl(c)) << std::hex << uint32_t(c);
    }
}

}  // namespace
}  // namespace pellumo
