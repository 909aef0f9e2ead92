/*
 * Exercises parseUpdateInfo, which turns a server's JSON reply into an optional update record. The
 * tests feed it literal JSON and separate two kinds of refusal: no record, when the data holds no
 * object with "has_update", and a record whose hasUpdate is false, when the offer can't be used. A
 * usable offer here carries a build above zero, an https address and a SHA-256 of 64 hex digits.
 * Two records can also be compared as a whole, which shows that different spellings of one reply
 * give equal results.
 */
#include "desktop/remote/update_info.h"

#include <QString>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

const QString kHash = QString(64, QLatin1Char('a'));

TEST(UpdateInfo, ReadsEveryFieldTrimmedWithTheHashLowerCased)
{
    // Both address members are present, so the result also shows that "download_url" wins over
    // "url". The build needs 64 bits: 202701010000 is far above the 32-bit maximum of 4294967295.
    const auto info = parseUpdateInfo(R"({"has_update":true,"force":true,"version":"  2.0.1 ","build":202701010000,
        "notes":"\n Faster \n","download_url":" https://dl.example.com/p.exe ","url":"https://other/x",
        "sha256":" )" + QString(64, QLatin1Char('A')).toLatin1() + R"( "})");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasUpdate);
    EXPECT_TRUE(info->force);
    EXPECT_EQ(info->version, "2.0.1");
    EXPECT_EQ(info->build, 202701010000);
    EXPECT_EQ(info->notes, "Faster");
    EXPECT_EQ(info->url, "https://dl.example.com/p.exe");
    EXPECT_EQ(info->sha256, kHash);
}

TEST(UpdateInfo, LatestMemberReplacesTheWholeObject)
{
    // "has_update" at the top level does not count once "latest" is an object.
    EXPECT_FALSE(parseUpdateInfo(R"({"has_update":true,"latest":{"build":5}})"));

    const auto inner = parseUpdateInfo(R"({"has_update":false,"build":1,"latest":{"has_update":true,"build":7,
        "url":"https://h/p","sha256":")" + kHash.toLatin1() + R"("}})");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->hasUpdate);
    EXPECT_EQ(inner->build, 7);
    EXPECT_EQ(inner->url, "https://h/p");

    // A "latest" that is not an object is an ordinary member.
    const auto outer = parseUpdateInfo(R"({"has_update":false,"latest":"x"})");
    ASSERT_TRUE(outer);
    EXPECT_FALSE(outer->hasUpdate);
}

TEST(UpdateInfo, NoRecordWithoutAnObjectOrHasUpdate)
{
    // "{}" and the last entry are valid objects, refused only because "has_update" is absent.
    for (const char* data : {"", "[]", "null", "\"x\"", "{", "{}", R"({"build":5,"force":true})"})
        EXPECT_FALSE(parseUpdateInfo(data)) << data;
}

TEST(UpdateInfo, LooseTypesReadAsAbsent)
{
    // A fractional build counts as no number: 1.5 gives 0, not 1.
    const auto info = parseUpdateInfo(R"({"has_update":"yes","force":1,"version":3,"notes":{},"build":1.5,
        "download_url":"","url":"https://h/p","sha256":7})");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->hasUpdate);
    EXPECT_FALSE(info->force);
    EXPECT_TRUE(info->version.isEmpty());
    EXPECT_TRUE(info->notes.isEmpty());
    EXPECT_EQ(info->build, 0);
    EXPECT_EQ(info->url, "https://h/p");  // the fallback when "download_url" is empty
    EXPECT_TRUE(info->sha256.isEmpty());
}

TEST(UpdateInfo, BuildAsStringOrNumberGivesOneRecord)
{
    // The tail starts with a comma and ends the object, so each case only puts its own "build"
    // member in front.
    const QByteArray tail = R"(,"has_update":true,"url":"https://h/p","sha256":")" + kHash.toLatin1() + "\"}";
    const auto asString = parseUpdateInfo("{\"build\":\"202701010000\"" + tail);
    const auto asNumber = parseUpdateInfo("{\"build\":202701010000" + tail);
    ASSERT_TRUE(asString && asNumber);
    EXPECT_EQ(*asString, *asNumber);
    EXPECT_TRUE(asString->hasUpdate);

    // The leading digits of "12ab" are not used: the build becomes 0, and that alone withdraws the
    // offer.
    const auto notANumber = parseUpdateInfo("{\"build\":\"12ab\"" + tail);
    ASSERT_TRUE(notANumber);
    EXPECT_EQ(notANumber->build, 0);
    EXPECT_FALSE(notANumber->hasUpdate);
}

TEST(UpdateInfo, UnusableOfferKeepsItsFieldsButOffersNothing)
{
    // The plain http address is what spoils this offer. The force flag must fall together with
    // hasUpdate, or a caller could insist on an update it can't fetch.
    const auto info = parseUpdateInfo(R"({"has_update":true,"force":true,"version":"9","build":9,
        "url":"http://example.com/p.exe","sha256":")" + kHash.toLatin1() + R"("})");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->hasUpdate);
    EXPECT_FALSE(info->force);
    EXPECT_EQ(info->version, "9");
    EXPECT_EQ(info->build, 9);
    EXPECT_EQ(info->url, "http://example.com/p.exe");
}

}  // namespace
}  // namespace pellumo::desktop
