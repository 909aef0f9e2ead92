/*
 * Checks how millisecond timestamps turn into the clock times and list dates of the interface. The
 * text depends on the language's locale, the 12 or 24-hour clock and, in lists, the age of the
 * date. Timestamps are built in local time from the current date, and expected month, day and
 * marker names mostly come from the same locale the formatter uses. The clock choice is an
 * override that outlives a test, so the tests that depend on it set it and the fixture removes it.
 */
#include "desktop/ui/time_format.h"

#include "desktop/ui/i18n.h"

#include "core/util/value_bounds.h"

#include <QDateTime>

#include <limits>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellumo::desktop {
namespace {

qint64 localMs(const QDate& date, const QTime& time)
{
    // Read as local time, the zone the expected texts are written in, so the tests hold in any
    // time zone.
    return QDateTime(date, time).toMSecsSinceEpoch();
}

qint64 todayAt(int h, int m, int s = 0)
{
    return localMs(QDate::currentDate(), QTime(h, m, s));
}

I18n withLanguage(const char* language)
{
    I18n i18n;
    i18n.load(QString::fromLatin1(language), QStringLiteral(":/i18n"));
    return i18n;
}

class TimeFormat : public ::testing::Test {
protected:
    // nullopt hands the choice back to the system format; a forced clock left behind would change
    // the outcome of later tests.
    void TearDown() override { setUses24HourClockOverride(std::nullopt); }
};

TEST_F(TimeFormat, ClockChoiceFromTheSystemFormat)
{
    // An AP or a marker anywhere in the format means the twelve-hour clock, whatever its position.
    // Without one, and for an empty format, the answer is 24 hours.
    EXPECT_FALSE(isTwentyFourHourFormat(QStringLiteral("h:mm AP")));
    EXPECT_FALSE(isTwentyFourHourFormat(QStringLiteral("AP h:mm")));
    EXPECT_FALSE(isTwentyFourHourFormat(QStringLiteral("h:mm a")));
    EXPECT_TRUE(isTwentyFourHourFormat(QStringLiteral("HH:mm")));
    EXPECT_TRUE(isTwentyFourHourFormat(QString()));

    setUses24HourClockOverride(false);
    EXPECT_FALSE(uses24HourClock());
    setUses24HourClockOverride(true);
    EXPECT_TRUE(uses24HourClock());
    setUses24HourClockOverride(std::nullopt);
    // The expected value comes from the machine's own locale, since the system format differs from
    // one machine to the next.
    EXPECT_EQ(uses24HourClock(), isTwentyFourHourFormat(QLocale::system().timeFormat(QLocale::ShortFormat)));
}

TEST_F(TimeFormat, LocalesOfTheInterfaceLanguages)
{
    EXPECT_EQ(localeForLanguage(QStringLiteral("zh-TW")).script(), QLocale::TraditionalHanScript);
    EXPECT_EQ(localeForLanguage(QStringLiteral("zh-TW")).territory(), QLocale::Taiwan);
    EXPECT_EQ(localeForLanguage(QStringLiteral("zh-CN")).script(), QLocale::SimplifiedHanScript);
    // zh-HK gets no territory of its own here and resolves to China, while pt-BR keeps Brazil.
    EXPECT_EQ(localeForLanguage(QStringLiteral("zh-HK")).territory(), QLocale::China);
    EXPECT_EQ(localeForLanguage(QStringLiteral("pt")).language(), QLocale::Portuguese);
    EXPECT_EQ(localeForLanguage(QStringLiteral("en")).language(), QLocale::English);
    EXPECT_EQ(localeForLanguage(QStringLiteral("pt-BR")).territory(), QLocale::Brazil);
}

// Arabic pages count in the Latin digits the texts and the wire use, with Arabic month and day names:
// a date or a figure written anywhere in the interface reads in one digit system.
TEST_F(TimeFormat, ArabicCountsInLatinDigitsWithItsOwnNames)
{
    const QLocale arabic = localeForLanguage(QStringLiteral("ar"));
    EXPECT_EQ(arabic.language(), QLocale::Arabic);
    EXPECT_EQ(arabic.toString(1234567), QStringLiteral("1,234,567"));
    // A regional code of the language counts the same way.
    EXPECT_EQ(localeForLanguage(QStringLiteral("ar-XB")).toString(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(arabic.monthName(6), QStringLiteral("\u064A\u0648\u0646\u064A\u0648"));
    // Two years back is certain to take the branch that writes the year, so the digits of a date
    // are checked along with those of the time.
    const qint64 earlier = localMs(QDate(QDate::currentDate().year() - 2, 3, 5), QTime(9, 30));
    const QString listed = formatListTime(earlier, withLanguage("ar"));
    // isDigit also accepts the digits of other scripts, such as Arabic-Indic ones from U+0660. A
    // digit above 0x7F is therefore one that is not Latin.
    for (const QChar c : listed)
        EXPECT_FALSE(c.isDigit() && c.unicode() > 0x7F) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QString::number(QDate::currentDate().year() - 2))) << listed.toStdString();
}

TEST_F(TimeFormat, TimeOfDayWithSeconds)
{
    // 15:05:09 tells the clocks apart and has single-digit minutes and seconds, so missing zero
    // padding would show.
    const qint64 afternoon = todayAt(15, 5, 9);
    const QString pmZh = localeForLanguage(QStringLiteral("zh-CN")).pmText();
    const QString pmKo = localeForLanguage(QStringLiteral("ko")).pmText();
    // The marker's place depends on the language: in front without a space in Chinese, in front
    // with a space in Korean, after the time in English.
    EXPECT_EQ(formatTimeOfDaySeconds(afternoon, withLanguage("zh-CN"), false), pmZh + QStringLiteral("3:05:09"));
    EXPECT_EQ(pmZh, QStringLiteral("下午"));
    EXPECT_EQ(formatTimeOfDaySeconds(afternoon, withLanguage("ko"), false), pmKo + QStringLiteral(" 3:05:09"));
    EXPECT_EQ(formatTimeOfDaySeconds(afternoon, withLanguage("en"), false), QStringLiteral("3:05:09 PM"));
    EXPECT_EQ(formatTimeOfDaySeconds(afternoon, withLanguage("en"), true), QStringLiteral("15:05:09"));

    const I18n en = withLanguage("en");
    // Hour 0 and hour 12 are both written as 12 on this clock and differ only in the marker: 00:07
    // is 12:07 AM and noon is 12:00 PM.
    EXPECT_EQ(formatTimeOfDaySeconds(todayAt(0, 7, 3), en, false), QStringLiteral("12:07:03 AM"));
    EXPECT_EQ(formatTimeOfDaySeconds(todayAt(12, 0, 0), en, false), QStringLiteral("12:00:00 PM"));
    EXPECT_EQ(formatTimeOfDaySeconds(todayAt(0, 7, 3), en, true), QStringLiteral("00:07:03"));
    // Zero and negative values stand for no time and give an empty text, not a moment in 1970.
    EXPECT_EQ(formatTimeOfDaySeconds(0, en, true), QString());
    EXPECT_EQ(formatTimeOfDaySeconds(-5, en, false), QString());

    // formatTimeOfDaySeconds is told the clock by its argument, formatClockTimeSeconds asks
    // uses24HourClock, which the override decides.
    setUses24HourClockOverride(true);
    EXPECT_EQ(formatClockTimeSeconds(afternoon, en), QStringLiteral("15:05:09"));
    setUses24HourClockOverride(false);
    EXPECT_EQ(formatClockTimeSeconds(afternoon, en), QStringLiteral("3:05:09 PM"));
}

// kLatestTimeMs is an exclusive bound: the value itself is hidden and the millisecond before it is
// shown. The extremes of qint64 must come out empty as well, and the three formatters have to
// agree on every row.
TEST_F(TimeFormat, TimesBeyondWhatATimeCanMeanShowNothing)
{
    const I18n en = withLanguage("en");
    const qint64 year9999 = QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        qint64 ms;
        bool shown;
    } cases[] = {
        {year9999, false},
        {std::numeric_limits<qint64>::max(), false},
        {std::numeric_limits<qint64>::min(), false},
        {-1, false},
        {kLatestTimeMs, false},
        {kLatestTimeMs - 1, true},
        {todayAt(23, 59), true},
    };
    for (const auto& c : cases) {
        for (const bool use24h : {false, true}) {
            EXPECT_EQ(formatTimeOfDaySeconds(c.ms, en, use24h).isEmpty(), !c.shown) << c.ms;
        }
        EXPECT_EQ(formatClockTime(c.ms, en).isEmpty(), !c.shown) << c.ms;
        EXPECT_EQ(formatListTime(c.ms, en).isEmpty(), !c.shown) << c.ms;
    }
}

TEST_F(TimeFormat, ClockTimeOnTheTwelveHourClock)
{
    const qint64 ms = todayAt(15, 5);
    const struct {
        const char* language;
        bool markerFirst;
        const char* separator;
    } cases[] = {
        {"zh-CN", true, ""}, {"zh-TW", true, ""}, {"ja", true, ""}, {"ko", true, " "},
        {"en", false, " "},  {"de", false, " "},  {"ar", false, " "},
    };
    for (const auto& c : cases) {
        const I18n i18n = withLanguage(c.language);
        QString pm = localeForLanguage(i18n.language).pmText();
        // A locale may have no afternoon marker, and then PM is written. The test repeats that
        // rule so that it holds for such locale data too.
        if (pm.isEmpty())
            pm = QStringLiteral("PM");
        const QString sep = QString::fromLatin1(c.separator);
        const QString expected = c.markerFirst ? pm + sep + QStringLiteral("3:05") : QStringLiteral("3:05") + sep + pm;
        EXPECT_EQ(formatClockTime(ms, i18n), expected) << c.language;
    }
    // Written out in full, because the loop takes its marker from the same locale as the formatter
    // and would not notice a wrong one.
    EXPECT_EQ(formatClockTime(todayAt(15, 5), withLanguage("zh-TW")), QStringLiteral("下午3:05"));
    EXPECT_EQ(formatClockTime(todayAt(9, 30), withLanguage("en")), QStringLiteral("9:30 AM"));
}

TEST_F(TimeFormat, TimeArgumentFollowsTheClock)
{
    const I18n en = withLanguage("en");
    const qint64 ms = todayAt(15, 5);
    const QHash<QString, QString> args = {{QStringLiteral("time"), QStringLiteral("15:05")},
                                          {QStringLiteral("name"), QStringLiteral("Ann")}};
    const QHash<QString, QString> noTime = {{QStringLiteral("name"), QStringLiteral("Ann")}};

    // The new text is computed from ms; the old "15:05" is not parsed. The other arguments pass
    // through unchanged.
    auto twelve = withTimeArgFormat(args, ms, en, false);
    EXPECT_EQ(twelve.value(QStringLiteral("time")), QStringLiteral("3:05 PM"));
    EXPECT_EQ(twelve.value(QStringLiteral("name")), QStringLiteral("Ann"));
    EXPECT_EQ(withTimeArgFormat(args, ms, en, true), args);
    // An argument set without a time does not gain one, so texts that have no such placeholder can
    // go through the same call.
    EXPECT_EQ(withTimeArgFormat(noTime, ms, en, false), noTime);
    EXPECT_EQ(withTimeArgFormat(noTime, ms, en, true), noTime);

    setUses24HourClockOverride(false);
    // On the 24-hour clock the given time is kept even when it is no time at all. On the 12-hour
    // clock it is overwritten from ms.
    const QHash<QString, QString> stale = {{QStringLiteral("time"), QStringLiteral("anything")}};
    EXPECT_EQ(withTimeArg(stale, ms, en).value(QStringLiteral("time")), QStringLiteral("3:05 PM"));
    setUses24HourClockOverride(true);
    EXPECT_EQ(withTimeArg(stale, ms, en), stale);
}

TEST_F(TimeFormat, ListTimeByAgeOfTheDate)
{
    // The twelve-hour clock is forced, yet the list times below stay in the 24-hour form, as 15:05
    // shows: lists do not follow the clock choice.
    setUses24HourClockOverride(false);
    const I18n en = withLanguage("en");
    const I18n zh = withLanguage("zh-CN");
    const QDate today = QDate::currentDate();
    const QLocale enLocale = localeForLanguage(QStringLiteral("en"));

    EXPECT_EQ(formatListTime(todayAt(15, 5), en), QStringLiteral("15:05"));
    EXPECT_EQ(formatListTime(localMs(today.addDays(-1), QTime(9, 30)), en), QStringLiteral("Yesterday 09:30"));
    EXPECT_EQ(formatListTime(localMs(today.addDays(-1), QTime(9, 30)), zh), QStringLiteral("昨天 09:30"));
    // Two to six days back are written as a weekday. Seven days back would have today's own
    // weekday name, so from there on the date is used.
    for (int days : {2, 3, 6}) {
        const QDate date = today.addDays(-days);
        EXPECT_EQ(formatListTime(localMs(date, QTime(8, 1)), en),
                  enLocale.dayName(date.dayOfWeek(), QLocale::LongFormat) + QStringLiteral(" 08:01"))
            << days;
    }
    const QDate zhDate = today.addDays(-3);
    EXPECT_EQ(formatListTime(localMs(zhDate, QTime(8, 1)), zh),
              localeForLanguage(QStringLiteral("zh-CN")).dayName(zhDate.dayOfWeek()) + QStringLiteral(" 08:01"));

    const QDate weekAgo = today.addDays(-7);
    // Without a year the format fits only while both days fall in the same year. In the first week
    // of January it stays empty and the check is skipped.
    const QString weekAgoFormat = weekAgo.year() == today.year() ? QStringLiteral("MMM d") : QString();
    if (!weekAgoFormat.isEmpty()) {
        EXPECT_EQ(formatListTime(localMs(weekAgo, QTime(8, 1)), en),
                  enLocale.toString(weekAgo, weekAgoFormat) + QStringLiteral(" 08:01"));
    }

    // A future date is never shown as today or as a weekday.
    const QDate tomorrow = today.addDays(1);
    // Tomorrow must take the date form: the time at the end with something other than a weekday in
    // front of it.
    const QString future = formatListTime(localMs(tomorrow, QTime(10, 0)), en);
    EXPECT_NE(future, QStringLiteral("10:00"));
    EXPECT_TRUE(future.endsWith(QStringLiteral(" 10:00")));
    EXPECT_FALSE(future.startsWith(enLocale.dayName(tomorrow.dayOfWeek())));
}

TEST_F(TimeFormat, ListDatesPerLocale)
{
    const QDate today = QDate::currentDate();
    // 5 March exists in every year, so going back two years always gives a valid date.
    const QDate earlier(today.year() - 2, 3, 5);
    const qint64 earlierMs = localMs(earlier, QTime(9, 30));

    // English, an earlier year: the short date with a four-digit year.
    const QString en = formatListTime(earlierMs, withLanguage("en"));
    EXPECT_TRUE(en.contains(QString::number(earlier.year()))) << en.toStdString();
    EXPECT_TRUE(en.endsWith(QStringLiteral(" 09:30")));

    // Thai, an earlier year: day, abbreviated month, Buddhist-era year.
    const QLocale th = localeForLanguage(QStringLiteral("th"));
    // The Buddhist era runs 543 years ahead, so 2020 is written as 2563. The day and month are not
    // shifted.
    EXPECT_EQ(formatListTime(earlierMs, withLanguage("th")),
              th.toString(earlier, QStringLiteral("d MMM")) + QLatin1Char(' ') + QString::number(earlier.year() + 543)
                  + QStringLiteral(" 09:30"));

    // Same year, at least a week back (skipped early in January when no such day exists this year).
    const QDate sameYear = today.addDays(-10);
    if (sameYear.year() != today.year())
        return;
    const qint64 ms = localMs(sameYear, QTime(9, 30));
    const QLocale enLocale = localeForLanguage(QStringLiteral("en"));
    EXPECT_EQ(formatListTime(ms, withLanguage("en")), enLocale.toString(sameYear, QStringLiteral("MMM d")) + " 09:30");
    // Month and day are inserted as plain numbers without zero padding: 5 March gives 3月5日.
    EXPECT_EQ(formatListTime(ms, withLanguage("zh-TW")),
              QStringLiteral("%1月%2日 09:30").arg(sameYear.month()).arg(sameYear.day()));

    const QLocale de = localeForLanguage(QStringLiteral("de"));
    const QString deFormat = de.dateFormat(QLocale::ShortFormat);
    // The German form is the locale's short date with its year removed, dd.MM.yy becoming dd.MM.
    // It is checked only where the locale data has that pattern.
    if (deFormat == QStringLiteral("dd.MM.yy")) {
        EXPECT_EQ(formatListTime(ms, withLanguage("de")), sameYear.toString(QStringLiteral("dd.MM")) + " 09:30");
    }
    // Within the current year the Thai form leaves the year out, so no shifted number appears.
    EXPECT_EQ(formatListTime(ms, withLanguage("th")), th.toString(sameYear, QStringLiteral("d MMM")) + " 09:30");
}

}  // namespace
}  // namespace pellumo::desktop
