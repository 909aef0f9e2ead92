/*
 * Turns times, sizes, durations, image dimensions and message text into what a chat screen shows.
 * The functions are pure: the current time and the UTC offset come in as arguments, and no state
 * is shared. Time labels are returned as a translation key plus arguments, with days counted from
 * the epoch in local time, whereas sizes and durations come back as finished strings.
 */
#include "core/util/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace pellumo {

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kMinuteMs = 60000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates toward zero, so a negative inexact quotient is one too high: -1 ms /
    // kDayMs gives 0, but the instant belongs to day -1.
    std::int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// t + offset without overflow: instants this far out are nonsense anyway, but must not be UB.
std::int64_t addSaturated(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day counted from 1970-01-01.
CivilDate civilFromDays(std::int64_t z)
{
    // Moves day 0 to 0000-03-01. Years that start in March have the leap day last, so month
    // lengths follow one formula, and January and February are given back to the next year below.
    // Day 0 becomes 719468: era 4, yoe 369, doy 306, mp 10, hence 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::string twoDigits(std::int64_t v)
{
    // Holds only for 0 to 99; callers pass hours, minutes or seconds already reduced.
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// Fixed-point text of `v`; to_chars ignores the process locale, unlike printf.
std::string fixed(double v, int precision)
{
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return std::string(buf, result.ptr);
}

// Whole seconds, halves up, without overflowing near the top of the range.
std::uint64_t roundedSeconds(std::uint64_t durationMs)
{
    return durationMs / 1000 + (durationMs % 1000 >= 500 ? 1 : 0);
}

bool isPreviewSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

std::size_t utf8CharLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    // ASCII, stray continuation bytes and invalid leads all advance by one byte.
    return 1;
}

}  // namespace

bool needsTimeDivider(std::int64_t previousMs, std::int64_t currentMs)
{
    if (previousMs <= 0)
        return true;
    std::int64_t gap = 0;
    // previousMs is positive here, so the subtraction can overflow only for a far negative
    // currentMs, which gives false.
    if (__builtin_sub_overflow(currentMs, previousMs, &gap))
        return currentMs > previousMs;
    // A gap of exactly five minutes (300000 ms) already gets a divider; a row older than the
    // previous one gets none.
    return gap > 299999;
}

TimeText timeLabel(std::int64_t timeMs, std::int64_t nowMs, std::int32_t utcOffsetMinutes)
{
    const std::int64_t offset = static_cast<std::int64_t>(utcOffsetMinutes) * kMinuteMs;
    const std::int64_t localTime = addSaturated(timeMs, offset);
    const std::int64_t dayT = floorDiv(localTime, kDayMs);
    const std::int64_t dayN = floorDiv(addSaturated(nowMs, offset), kDayMs);

    TimeText text;
    const std::int64_t minuteOfDay = (localTime - dayT * kDayMs) / kMinuteMs;
    text.args["time"] = twoDigits(minuteOfDay / 60) + ":" + twoDigits(minuteOfDay % 60);

    const std::int64_t diff = dayN - dayT;
    // Times later than now, such as from a clock running ahead, also count as today.
    if (diff <= 0) {
        text.key = "time.today";
    } else if (diff == 1) {
        text.key = "time.yesterday";
    } else if (diff <= 6) {
        // Day 0 was a Thursday, hence + 4; the second + 7 keeps days before 1970 in range. Sunday
        // comes out as 0 and is renamed 7. Seven days back would repeat today's weekday, so dates
        // take over there.
        const std::int64_t weekday = ((dayT + 4) % 7 + 7) % 7;
        text.key = "time.weekday." + std::to_string(weekday == 0 ? 7 : weekday);
    } else {
        const CivilDate date = civilFromDays(dayT);
        text.args["month"] = std::to_string(date.month);
        text.args["day"] = std::to_string(date.day);
        if (date.year == civilFromDays(dayN).year) {
            text.key = "time.month_day";
        } else {
            text.key = "time.full_date";
            text.args["year"] = std::to_string(date.year);
        }
    }
    return text;
}

std::string formatBytes(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at TB, the last entry of kUnits, so larger values just get a bigger number.
    while (unit < 3 && v >= 1024.0) {
        v /= 1024.0;
        ++unit;
    }
    std::string number;
    if (v < 10.0) {
        // The decimal is dropped when rounding leaves a whole number: 1536 bytes give "1.5 KB",
        // 2048 give "2 KB".
        const double r = std::round(v * 10.0) / 10.0;
        number = fixed(r, r != std::floor(r) ? 1 : 0);
    } else {
        number = fixed(std::round(v), 0);
    }
    return number + " " + kUnits[unit];
}

std::string formatDuration(std::uint64_t durationMs)
{
    if (durationMs == 0)
        return "0:00";
    // Without this, 1 to 499 ms would round down to "0:00" and look empty.
    if (durationMs < 1500)
        return "0:01";
    // Rounding comes before the choice of layout, so 3599500 ms shows "1:00:00", not "60:00".
    const std::uint64_t s = roundedSeconds(durationMs);
    if (s < 3600)
        return std::to_string(s / 60) + ":" + twoDigits(static_cast<std::int64_t>(s % 60));
    return std::to_string(s / 3600) + ":" + twoDigits(static_cast<std::int64_t>(s % 3600 / 60)) + ":" +
           twoDigits(static_cast<std::int64_t>(s % 60));
}

int voiceBubbleWidth(std::uint64_t durationMs)
{
    const std::uint64_t s = std::min<std::uint64_t>(roundedSeconds(durationMs), 1000);
    // 10 s gives 110; the limit of 220 is reached from 47 s on.
    return static_cast<int>(std::min<std::uint64_t>(80 + 3 * s, 220));
}

std::pair<std::int32_t, std::int32_t> fitThumbnail(std::uint32_t width, std::uint32_t height, std::int32_t maxSide,
                                                   std::int32_t minSide)
{
    if (width == 0 || height == 0)
        return {maxSide, maxSide};
    // The longer side sets the scale. Raising a thin side to minSide gives up the aspect ratio:
    // 4000x100 with limits 200 and 40 gives 200x40, not 200x5.
    const double scale = std::min(1.0, static_cast<double>(maxSide) / static_cast<double>(std::max(width, height)));
    const auto clampSide = [&](std::uint32_t side) {
        const long v = std::lround(static_cast<double>(side) * scale);
        return static_cast<std::int32_t>(std::min<long>(std::max<long>(v, minSide), maxSide));
    };
    return {clampSide(width), clampSide(height)};
}

std::string clipPreviewText(const std::string& text, std::uint64_t maxChars)
{
    std::size_t i = 0;
    while (i < text.size() && isPreviewSpace(text[i]))
        ++i;
    std::string out;
    std::uint64_t count = 0;
    bool gap = false;
    while (i < text.size()) {
        if (isPreviewSpace(text[i])) {
            gap = true;
            ++i;
            continue;
        }
        // A character cut off at the end of the text must not read past it.
        const std::size_t length = std::min(utf8CharLength(static_cast<unsigned char>(text[i])), text.size() - i);
        // A pending space is counted and written only together with the next character, so
        // trailing white space vanishes. With maxChars 2, "a b" would need 3 and becomes "a…".
        count += gap ? 2 : 1;
        if (count > maxChars)
            return out + "\xE2\x80\xA6";
        if (gap)
            out.push_back(' ');
        out.append(text, i, length);
        gap = false;
        i += length;
    }
    return out;
}

}  // namespace pellumo
