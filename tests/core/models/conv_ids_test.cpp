/*
 * Checks how the id of a conversation between two users is built from their ids and taken apart
 * again. Building puts the smaller number first, so both users arrive at the same id, and an empty
 * string reports input that cannot be used. A conversation with oneself has its own builder and
 * test.
 */
#include "core/models/conv_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace pellumo {
namespace {

// The ids are compared as digit strings of any length, since 18446744073709551616 no longer fits
// 64 bits. When the values are equal, as for 7 and 007, the shorter comes first. Identical ids are
// refused here.
TEST(ConvIds, SingleConvIdOrdersIdsNumerically) {
    struct Case {
        const char* a;
        const char* b;
        const char* want;
    };
    const Case cases[] = {
        {"10", "9", "s_9_10"},
        {"9", "10", "s_9_10"},
        {"7", "007", "s_7_007"},
        {"007", "7", "s_7_007"},
        {"123", "124", "s_123_124"},
        {"124", "123", "s_123_124"},
        {"18446744073709551616", "1", "s_1_18446744073709551616"},
        {"123", "123", ""},
        {"", "1", ""},
        {"1", "", ""},
        {"12a", "1", ""},
        {"-1", "2", ""},
        {"+1", "2", ""},
        {" 1", "2", ""},
        {"1", "2 ", ""},
        {"\xd9\xa1", "2", ""},  // Arabic-Indic digit one is not an ASCII digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(singleConvId(c.a, c.b), c.want);
    }
}

TEST(ConvIds, SelfConvId) {
    EXPECT_EQ(selfConvId("123"), "s_123_123");
    for (const char* bad : {"", "12a", "-1", "1 "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(selfConvId(bad), "");
    }
}

// The id is compared as text, so 042 does not stand for 42, and ids that are not decimal are
// refused.
TEST(ConvIds, IsSelfConv) {
    EXPECT_TRUE(isSelfConv("s_42_42", "42"));
    EXPECT_FALSE(isSelfConv("s_42_42", ""));
    EXPECT_FALSE(isSelfConv("", ""));
    EXPECT_FALSE(isSelfConv("s_42_43", "42"));
    EXPECT_FALSE(isSelfConv("s_042_042", "42"));
    EXPECT_FALSE(isSelfConv("s_a_a", "a"));
}

// Unlike the builders, this accepts parts that are not digits. For s_1_2_3 seen by 1, the whole
// rest 2_3 is the peer.
TEST(ConvIds, PeerOfSingleConv) {
    struct Case {
        const char* conv;
        const char* self;
        const char* want;
    };
    const Case cases[] = {
        {"s_1_2", "1", "2"},   {"s_1_2", "2", "1"}, {"s_1_2", "3", ""},   {"s_1_2", "", ""},
        {"s_5_5", "5", ""},    {"s_12", "12", ""},  {"s_", "1", ""},      {"s__2", "2", ""},
        {"s_1_", "1", ""},     {"g_1", "1", ""},    {"c_1_2", "1", ""},   {"", "", ""},
        {"s_1_2_3", "1", "2_3"}, {"s_a_b", "a", "b"}, {"S_1_2", "1", ""}, {"s", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.conv) + " as " + c.self);
        EXPECT_EQ(peerOfSingleConv(c.conv, c.self), c.want);
    }
}

TEST(ConvIds, BuiltIdsTakeApartAgain) {
    // As text 1000 would sort before 900; as numbers 900 comes first.
    const std::string id = singleConvId("900", "1000");
    EXPECT_EQ(peerOfSingleConv(id, "900"), "1000");
    EXPECT_EQ(peerOfSingleConv(id, "1000"), "900");
    EXPECT_EQ(peerOfSingleConv(selfConvId("77"), "77"), "");
}

}  // namespace
}  // namespace pellumo
