/*
 * Checks how a server reply fills an UploadResult: a field of the wrong JSON kind, or a reply that
 * is not an object, gives an empty string or 0 rather than a converted or stale value.
 */
#include "core/engine/upload_result.h"

#include <gtest/gtest.h>

#include "core/util/json.h"

namespace pellumo {
namespace {

TEST(UploadResult, DefaultIsEmpty) {
    const UploadResult r;
    EXPECT_FALSE(r.instant);
    EXPECT_TRUE(r.fileId.empty() && r.url.empty() && r.thumbUrl.empty() && r.blurHash.empty());
    EXPECT_EQ(r.width + r.height + r.durationMs, 0);
}

TEST(UploadResult, ParseReadsTheServerFieldsWithoutConvertingKinds) {
    const auto data = parseJson(
        R"({"file_id":5,"url":"https://x/y","thumb_url":"t","blur_hash":"LEHV","width":"640","height":480,)"
        R"("duration_ms":1500})");
    ASSERT_TRUE(data.has_value());
    UploadResult r;
    // Old values go in first, so that file_id 5, a number where a string is expected, has to clear
    // "old" and not merely be skipped.
    r.instant = true;
    r.fileId = "old";
    parseUploadResult(*data, r);
    EXPECT_TRUE(r.instant);  // left to the caller
    EXPECT_EQ(r.fileId, "");
    EXPECT_EQ(r.url, "https://x/y");
    EXPECT_EQ(r.thumbUrl, "t");
    EXPECT_EQ(r.blurHash, "LEHV");
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(r.durationMs, 1500);
}

TEST(UploadResult, ParseOfANonObjectClearsEveryField) {
    for (const char* text : {"null", "[1,2]", "\"s\""}) {
        const auto data = parseJson(text);
        ASSERT_TRUE(data.has_value());
        // Each parsed field starts non-empty or non-zero, so one that the parser left alone would
        // show.
        UploadResult r{false, "f", "u", "t", "b", 1, 2, 3};
        parseUploadResult(*data, r);
        EXPECT_TRUE(r.fileId.empty() && r.url.empty() && r.thumbUrl.empty() && r.blurHash.empty()) << text;
        EXPECT_EQ(r.width + r.height + r.durationMs, 0) << text;
    }
}

}  // namespace
}  // namespace pellumo
