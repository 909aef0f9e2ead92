/*
 * Checks the Base64 encoder and decoder against fixed pairs, then against each other over growing
 * inputs, and finally feeds the decoder malformed or unusual text. Decoding returns an
 * optional-like result, so the tests assert it before dereferencing.
 */
#include "core/util/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pellumo {
namespace {

struct Vector {
    std::string bytes;
    std::string text;
};

const std::vector<Vector> kRfc4648 = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfc4648Vectors)
{
    for (const auto& v : kRfc4648)
        EXPECT_EQ(base64Encode(v.bytes), v.text) << v.bytes;
    // These three bytes split into the six-bit values 62, 63, 62, 63, covering the two symbols
    // that differ in the URL-safe alphabet.
    EXPECT_EQ(base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
}

TEST(Base64, DecodesRfc4648Vectors)
{
    for (const auto& v : kRfc4648) {
        const auto decoded = base64Decode(v.text);
        ASSERT_TRUE(decoded) << v.text;
        EXPECT_EQ(*decoded, v.bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    std::mt19937 rng(3);
    for (std::size_t length = 0; length <= all.size(); ++length) {
        std::string data = all.substr(0, length);
        std::shuffle(data.begin(), data.end(), rng);
        const std::string text = base64Encode(data);
        // Each started group of three bytes takes four characters: length 4 gives 6 / 3 * 4 = 8.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        const auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded) << length;
        ASSERT_EQ(*decoded, data);
    }
}

TEST(Base64, RefusesAnythingButStrictStandardText)
{
    for (const std::string text : {"Zm9vY", "Z", "Zm9", "Zm9v\n", "Zm9v Zm9v", "Zm 9", "Zm-v", "Zm_v", "Zg==Zm9v",
                                   "Zm=v", "Zg=a", "=Zm9", "Z===", "====", "Zm9v====", "Zm9\x80", "Zm9v\r\nZm9v",
                                   "Zm9v="}) {
        EXPECT_FALSE(base64Decode(text)) << text;
    }
    // The explicit length keeps the zero byte in the input.
    EXPECT_FALSE(base64Decode(std::string("Zm9\0", 4)));
}

TEST(Base64, IgnoresLeftoverBitsOfTheLastGroup)
{
    // The second characters are 16, 17 and 23; their upper two bits agree, and the lower four are
    // dropped.
    for (const std::string text : {"QQ==", "QR==", "QX=="}) {
        const auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, "A") << text;
    }
    const auto two = base64Decode("QUF=");
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, "AA");
}

}  // namespace
}  // namespace pellumo
