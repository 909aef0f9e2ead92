/*
 * Checks that an id becomes a single URL path segment: separators, reserved characters, NUL and
 * non-ASCII bytes turn into percent escapes, and so do the whole segments . and .. while ...
 * stays.
 */
#include "core/engine/transfer_url.h"

#include <gtest/gtest.h>

namespace pellumo {
namespace {

TEST(TransferUrl, EncodePathSegmentKeepsOrdinaryIdsAndEscapesTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"f_0123abcXYZ-.~", "f_0123abcXYZ-.~"},
        {"", ""},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"?#%&=+", "%3F%23%25%26%3D%2B"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {std::string("a\0b", 3), "a%00b"},
        {"\xFF", "%FF"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(encodePathSegment(in), out) << in;
    }
}

}  // namespace
}  // namespace pellumo
