/*
 * Checks how a remote configuration text is turned into a value. Text that isn't a JSON object
 * gives no result at all; inside an object, a bad section or entry is dropped on its own and the
 * rest is kept. Lists are cut at a fixed bound, and sizes in megabytes are formatted for display.
 */
#include "desktop/remote/config_payload.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(ConfigPayload, RejectsOnlyNonObjects)
{
    EXPECT_FALSE(parseConfigPayload("[1,2]"));
    EXPECT_FALSE(parseConfigPayload("{\"revision\":1"));
    EXPECT_FALSE(parseConfigPayload(""));
    // An empty object is still a valid payload, with revision 0 and empty sections. Callers can
    // tell it from a rejected text, which gives no value.
    const auto empty = parseConfigPayload("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->revision, 0);
    EXPECT_TRUE(empty->banners.isEmpty());
}

TEST(ConfigPayload, KeepsOnlyWellTypedEntries)
{
    const auto config = parseConfigPayload(QStringLiteral(R"({
        "revision": 42,
        "features": {"a": true, "b": false, "c": 1, "d": "true"},
        "texts": {"k.one": " spaced ", "k.empty": "", "k.num": 5},
        "limits": {"file_max_mb": 0, "neg": -1, "frac": 1.5, "str": "3", "big": 9007199254740993},
        "web_hosts": ["  Example.COM ", "", 7, "a.example"]
    })"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->revision, 42);
    // Only real booleans count: the number 1 and the string "true" are dropped, not converted.
    EXPECT_EQ(config->features, (QHash<QString, bool>{{"a", true}, {"b", false}}));
    EXPECT_EQ(config->texts, (QHash<QString, QString>{{"k.one", " spaced "}}));
    // Zero is a valid limit, while negative, fractional and quoted numbers are dropped. The last
    // value is 2^53 + 1, which a double can't hold, so it survives only if it is read as an
    // integer.
    EXPECT_EQ(config->limits, (QHash<QString, qint64>{{"file_max_mb", 0}, {"big", Q_INT64_C(9007199254740993)}}));
    EXPECT_EQ(config->webHosts, (QStringList{"example.com", "a.example"}));
}

TEST(ConfigPayload, WrongSectionTypesCountAsEmpty)
{
    const auto config = parseConfigPayload(R"({"revision":"9","features":[],"texts":"x","banners":{}})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->revision, 0);
    EXPECT_TRUE(config->features.isEmpty());
    EXPECT_TRUE(config->texts.isEmpty());
    EXPECT_TRUE(config->banners.isEmpty());
}

// A payload listing banners without end keeps its first ones.
TEST(ConfigPayload, BannersPastTheBoundAreLeftUnread)
{
    QString list;
    for (int i = 0; i < 5000; ++i)
        list += (i ? QStringLiteral(",") : QString()) + QStringLiteral(R"({"id":"b%1","text":"t"})").arg(i);
    const auto config = parseConfigPayload(QStringLiteral(R"({"banners":[)") + list + QStringLiteral("]}"));
    ASSERT_TRUE(config);
    ASSERT_EQ(config->banners.size(), kMaxBanners);
    // Ids count from 0, so the last one kept is numbered one below the bound.
    EXPECT_EQ(config->banners.back().id, QStringLiteral("b%1").arg(kMaxBanners - 1));
}

// Nothing consults the host patterns: a payload listing them without end keeps its first ones.
TEST(ConfigPayload, WebHostsPastTheBoundAreLeftUnread)
{
    QString list;
    for (int i = 0; i < 100000; ++i)
        list += (i ? QStringLiteral(",") : QString()) + QStringLiteral(R"("h%1.example")").arg(i);
    const auto config = parseConfigPayload(QStringLiteral(R"({"web_hosts":[)") + list + QStringLiteral("]}"));
    ASSERT_TRUE(config);
    ASSERT_EQ(config->webHosts.size(), kMaxWebHosts);
    EXPECT_EQ(config->webHosts.back(), QStringLiteral("h%1.example").arg(kMaxWebHosts - 1));
}

TEST(ConfigPayload, BannerRules)
{
    // One character over the limit: the banner stays and its text is cut to 500.
    const QString longText(501, QLatin1Char('x'));
    const auto config = parseConfigPayload(QStringLiteral(R"({"banners":[
        {"id":" b1 ","text":" Hello ","level":"warn","url":" https://Example.COM/a ","end_at":1700000000000},
        {"id":"b2","text":"%1","level":"WARN","url":"http://example.com"},
        {"id":"b3","text":"t","level":" info","url":"https:///nohost","end_at":1.5},
        {"id":"  ","text":"no id"},
        {"id":"b4","text":"   "},
        7,
        {"id":"b5","text":"t","level":"critical"}
    ]})").arg(longText));
    ASSERT_TRUE(config);
    // Seven entries go in. The blank id, the blank text and the bare 7 are dropped, which leaves
    // b1, b2, b3 and b5.
    ASSERT_EQ(config->banners.size(), 4);
    const RemoteBanner& first = config->banners[0];
    EXPECT_EQ(first.id, "b1");
    EXPECT_EQ(first.text, "Hello");
    EXPECT_EQ(first.level, "warn");
    EXPECT_EQ(first.url, "https://example.com/a");
    EXPECT_EQ(first.endAt, Q_INT64_C(1700000000000));
    EXPECT_EQ(config->banners[1].text.size(), 500);
    // Levels are matched by case, so "WARN" falls back to "info". An http address, or an https one
    // without a host, is emptied but doesn't cost the banner its place.
    EXPECT_EQ(config->banners[1].level, "info");
    EXPECT_TRUE(config->banners[1].url.isEmpty());
    EXPECT_EQ(config->banners[2].level, "info");
    EXPECT_TRUE(config->banners[2].url.isEmpty());
    EXPECT_EQ(config->banners[2].endAt, 0);
    EXPECT_EQ(config->banners[3].level, "critical");
}

TEST(ConfigPayload, FormatSizeMb)
{
    // Whole multiples of 1024 show as GB. 1536 would be one and a half, so it stays in MB.
    const std::vector<std::pair<qint64, QString>> cases = {
        {1024, "1 GB"}, {3072, "3 GB"}, {2048, "2 GB"}, {1000, "1000 MB"}, {1536, "1536 MB"}, {500, "500 MB"}};
    for (const auto& [mb, text] : cases)
        EXPECT_EQ(formatSizeMb(mb), text) << mb;
}

}  // namespace
}  // namespace pellumo::desktop
