/*
 * Pins down the text and layout helpers for a message list: time dividers and labels, sizes,
 * durations, bubble widths, thumbnails and previews. Most tests walk a table of inputs and
 * expected results, with pairs on both sides of a rounding or cut-off point and extreme integers
 * where plain arithmetic would overflow. The tests are independent of each other, except that one
 * switches the process-wide numeric locale and has to put it back.
 */
#include "core/util/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pellumo {
namespace {

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kMinute = 60000;

TEST(NeedsTimeDivider, SplitsRowsFiveMinutesApart)
{
    struct Case {
        std::int64_t previous;
        std::int64_t current;
        bool divided;
    };
    // The limit is inclusive: 301000 - 1000 is exactly 300000 ms and divides, one millisecond less
    // does not. A previous time of zero or below divides as well, while a clock running backwards
    // doesn't. In the last case the difference doesn't fit in 64 bits.
    const std::vector<Case> cases = {
        {0, 0, true},
        {0, 123456, true},
        {-1, 5, true},
        {1000, 301000, true},
        {1000, 300999, false},
        {5000, 1000, false},
        {1, std::numeric_limits<std::int64_t>::max(), true},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsTimeDivider(c.previous, c.current), c.divided) << c.previous << " -> " << c.current;
}

// The offset is in minutes east of UTC: 480 turns midnight into 08:00. Args are compared as a
// whole map, so a surplus entry fails too.
struct LabelCase {
    std::int64_t timeMs;
    std::int64_t nowMs;
    std::int32_t offset;
    std::string key;
    std::map<std::string, std::string> args;
};

TEST(TimeLabel, PicksTheKeyByLocalDay)
{
    // Calendar days count, not elapsed hours: 23:59 and the following midnight are a minute apart,
    // yet give yesterday. Weekdays run from Monday as 1 to Sunday as 7; day 0 of the epoch was a
    // Thursday, hence 4. Six days back is still a weekday, seven is a date, and the year appears
    // once it differs from the current one. Future times count as today.
    const std::vector<LabelCase> cases = {
        {0, 0, 0, "time.today", {{"time", "00:00"}}},
        {0, 0, 480, "time.today", {{"time", "08:00"}}},
        {0, 0, -330, "time.today", {{"time", "18:30"}}},
        {kDay - kMinute, kDay, 0, "time.yesterday", {{"time", "23:59"}}},
        {0, 4 * kDay, 0, "time.weekday.4", {{"time", "00:00"}}},
        {4 * kDay + 5 * 60 * kMinute + 7 * kMinute, 10 * kDay, 0, "time.weekday.1", {{"time", "05:07"}}},
        {3 * kDay, 9 * kDay, 0, "time.weekday.7", {{"time", "00:00"}}},
        {0, 7 * kDay, 0, "time.month_day", {{"time", "00:00"}, {"month", "1"}, {"day", "1"}}},
        {0, 365 * kDay, 0, "time.full_date", {{"time", "00:00"}, {"month", "1"}, {"day", "1"}, {"year", "1970"}}},
        {kDay * 10, 0, 0, "time.today", {{"time", "00:00"}}},
        {-1, 10 * kDay, 0, "time.full_date", {{"time", "23:59"}, {"month", "12"}, {"day", "31"}, {"year", "1969"}}},
        // 2024-02-29 12:34 UTC seen in Beijing on 2024-03-10.
        {1709210040000, 1710072000000, 480, "time.month_day", {{"time", "20:34"}, {"month", "2"}, {"day", "29"}}},
        // Year 0 and before.
        {-62167219200000, 0, 0, "time.full_date", {{"time", "00:00"}, {"month", "1"}, {"day", "1"}, {"year", "0"}}},
        {-62198755200000, 0, 0, "time.full_date", {{"time", "00:00"}, {"month", "1"}, {"day", "1"}, {"year", "-1"}}},
    };
    for (const auto& c : cases) {
        const TimeText text = timeLabel(c.timeMs, c.nowMs, c.offset);
        EXPECT_EQ(text.key, c.key) << c.timeMs << " at " << c.nowMs;
        EXPECT_EQ(text.args, c.args) << c.timeMs << " at " << c.nowMs;
    }
}

TEST(TimeLabel, ExtremeInstantsStayWellFormed)
{
    // Adding the offset to these limits would overflow a 64-bit integer. The exact clock time is
    // left open; just the key and the five-character form are fixed.
    const auto big = timeLabel(std::numeric_limits<std::int64_t>::max(), 0, 840);
    EXPECT_EQ(big.key, "time.today");
    EXPECT_EQ(big.args.at("time").size(), 5u);
    const auto small = timeLabel(std::numeric_limits<std::int64_t>::min(), 0, -720);
    EXPECT_EQ(small.key, "time.full_date");
    EXPECT_EQ(small.args.at("time").size(), 5u);
}

TEST(FormatBytes, ChoosesUnitAndPrecision)
{
    // One decimal is kept below 10: 10188 / 1024 is 9.949 and gives 9.9, while 10189 rounds up to
    // 10 and loses its decimal. The unit is picked before rounding, so 1048575 reads 1024 KB, not
    // 1 MB. TB is the last unit, whatever the size.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {10188, "9.9 KB"},
        {10189, "10 KB"},
        {10240, "10 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {5 * 1048576 + 314573, "5.3 MB"},
        {1073741824, "1 GB"},
        {1099511627776, "1 TB"},
        {1ull << 50, "1024 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatBytes(bytes), text) << bytes;
}

TEST(FormatBytes, DecimalPointIgnoresTheProcessLocale)
{
    const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the returned string, so it is copied.
    const std::string saved = previous != nullptr ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    // Without a comma locale the test would prove nothing. No switch happened on this path, so
    // there is nothing to restore.
    if (!switched)
        GTEST_SKIP() << "no German locale installed";
    const std::string text = formatBytes(1536);
    // Restored before the check, so that later tests see the old locale whatever the outcome.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.5 KB");
}

TEST(FormatDuration, RoundsToWholeSeconds)
{
    // Halves round up, and rounding comes before the split into fields: 3599500 ms becomes 3600 s
    // and so 1:00:00, not 59:60. For the largest value, adding 500 before dividing would wrap
    // around.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0:00"},
        {1, "0:01"},
        {1499, "0:01"},
        {1500, "0:02"},
        {59499, "0:59"},
        {59500, "1:00"},
        {245000, "4:05"},
        {3599499, "59:59"},
        {3599500, "1:00:00"},
        {36000000, "10:00:00"},
        {std::numeric_limits<std::uint64_t>::max(), "5124095576030:25:52"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(formatDuration(ms), text) << ms;
}

TEST(VoiceBubbleWidth, GrowsThreePixelsPerSecondUpToTheCap)
{
    // Seconds are rounded first: 46499 ms is 46 s, so 80 + 46 * 3 = 218; 46500 ms is 47 s, and 221
    // is capped at 220.
    const std::vector<std::pair<std::uint64_t, int>> cases = {
        {0, 80}, {499, 80}, {500, 83}, {46499, 218}, {46500, 220}, {47000, 220},
        {std::numeric_limits<std::uint64_t>::max(), 220},
    };
    for (const auto& [ms, width] : cases)
        EXPECT_EQ(voiceBubbleWidth(ms), width) << ms;
}

TEST(FitThumbnail, ScalesDownAndKeepsSidesInBounds)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::int32_t maxSide;
        std::int32_t minSide;
        std::pair<std::int32_t, std::int32_t> size;
    };
    // A zero side gives a square of maxSide. Small images aren't scaled up, but a short side is
    // raised to minSide, so 100x50 becomes 100x60. For 1001x333 the height is 333 * 240 / 1001 =
    // 79.8, rounded to 80. When maxSide is below minSide, maxSide wins.
    const std::vector<Case> cases = {
        {0, 100, 240, 60, {240, 240}},
        {100, 0, 240, 60, {240, 240}},
        {1000, 500, 240, 60, {240, 120}},
        {500, 1000, 240, 60, {120, 240}},
        {100, 50, 240, 60, {100, 60}},
        {1000, 10, 240, 60, {240, 60}},
        {30, 30, 240, 60, {60, 60}},
        {1001, 333, 240, 60, {240, 80}},
        {4000000000u, 4000000000u, 240, 60, {240, 240}},
        {100, 50, 40, 60, {40, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitThumbnail(c.width, c.height, c.maxSide, c.minSide), c.size) << c.width << "x" << c.height;
}

TEST(ClipPreviewText, FoldsWhiteSpaceAndClips)
{
    const std::string fifty(50, 'x');
    const std::string cjk = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94";
    struct Case {
        std::string text;
        std::uint64_t maxChars;
        std::string result;
    };
    // The limit counts characters, not bytes, and the ellipsis comes on top of it. A space left at
    // the cut is dropped, so "ab cd" at 3 gives "ab" plus the ellipsis. Blank text folds to
    // nothing and gets no ellipsis even at 0. A stray continuation byte counts as one character,
    // and a broken sequence passes through.
    const std::vector<Case> cases = {
        {"  hello \n\tworld  ", 50, "hello world"},
        {"", 50, ""},
        {" \t\r\n ", 50, ""},
        {fifty, 50, fifty},
        {fifty + "y", 50, fifty + "\xE2\x80\xA6"},
        {"ab cd", 3, "ab\xE2\x80\xA6"},
        {"ab cd", 4, "ab c\xE2\x80\xA6"},
        {"ab cd", 5, "ab cd"},
        {"ab", 0, "\xE2\x80\xA6"},
        {"   ", 0, ""},
        {cjk, 3, "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE2\x80\xA6"},
        {"a\vb\fc", 50, "a\vb\fc"},
        {"\x80\x80", 1, "\x80\xE2\x80\xA6"},
        {"a\xE4\xB8", 50, "a\xE4\xB8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipPreviewText(c.text, c.maxChars), c.result) << c.text << " / " << c.maxChars;
}

}  // namespace
}  // namespace pellumo
