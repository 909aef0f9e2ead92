/*
 * Turns epoch milliseconds into local clock and list texts in the interface language. The
 * formatters first give an empty text for a time that isShowableTimeMs refuses. The choice of a
 * 24-hour clock comes from an override when one is set, otherwise from the system's short time
 * format; formatClockTimeSeconds and withTimeArg look it up and pass it to the variants that take
 * it as a parameter. formatClockTime does not consult it and writes twelve-hour text.
 */
#include "desktop/ui/time_format.h"

#include "desktop/ui/i18n.h"

#include "core/util/value_bounds.h"

#include <QDateTime>
#include <QRegularExpression>

namespace pellumo::desktop {

namespace {

// Empty means the system's format decides. It has no lock, so set and read it on one thread.
std::optional<bool> g_use24hOverride;

QString marker(const QLocale& locale, const QTime& time)
{
    const bool am = time.hour() < 12;
    const QString text = am ? locale.amText() : locale.pmText();
    // A locale may have no marker text of its own; the Latin one then keeps morning and afternoon
    // apart.
    if (!text.isEmpty())
        return text;
    return am ? QStringLiteral("AM") : QStringLiteral("PM");
}

int twelveHour(const QTime& time)
{
    // Hours 0 and 12 both leave 0 and are written as 12, so 00:05 reads 12:05 and 13:05 reads
    // 1:05.
    const int hour = time.hour() % 12;
    return hour == 0 ? 12 : hour;
}

// Joins the clock digits and the AM/PM marker in the order the language writes them.
QString joinTwelveHour(const QString& language, const QString& digits, const QString& mark)
{
    // With digits "3:05" and mark "PM" this gives "PM3:05" for Chinese and Japanese, "PM 3:05" for
    // Korean and "3:05 PM" for the rest.
    if (language.startsWith(QLatin1String("zh")) || language == QLatin1String("ja"))
        return mark + digits;
    if (language == QLatin1String("ko"))
        return mark + QLatin1Char(' ') + digits;
    return digits + QLatin1Char(' ') + mark;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// For another year the locale's short format stays, with its year widened to four digits:
// "dd.MM.yy" becomes "dd.MM.yyyy". For the current year only the stretch from the first to the
// last month or day letter is kept, which cuts the year and its separator: "dd.MM.yy" becomes
// "dd.MM".
QString listDateFormat(const QLocale& locale, const QDate& date, const QDate& today)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (date.year() != today.year()) {
        static const QRegularExpression years(QStringLiteral("y+"));
        return format.replace(years, QStringLiteral("yyyy"));
    }
    if (locale.language() == QLocale::Chinese)
        return QStringLiteral("M月d日");
    if (locale.language() == QLocale::English)
        return QStringLiteral("MMM d");
    static const QRegularExpression monthOrDay(QStringLiteral("[Md]"));
    const qsizetype first = format.indexOf(monthOrDay);
    const qsizetype last = format.lastIndexOf(monthOrDay);
    if (first < 0 || last < 0)
        return format;
    return format.mid(first, last - first + 1);
}

}  // namespace

bool isTwentyFourHourFormat(const QString& shortTimeFormat)
{
    if (shortTimeFormat.isEmpty())
        return true;
    return !shortTimeFormat.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

bool uses24HourClock()
{
    if (g_use24hOverride)
        return *g_use24hOverride;
    return isTwentyFourHourFormat(QLocale::system().timeFormat(QLocale::ShortFormat));
}

void setUses24HourClockOverride(std::optional<bool> use24h)
{
    g_use24hOverride = use24h;
}

QLocale localeForLanguage(const QString& language)
{
    // This must come before the prefix test below, which would otherwise turn zh-TW into
    // Simplified Chinese.
    if (language == QLatin1String("zh-TW"))
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    if (language.startsWith(QLatin1String("zh")))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    // Arabic pages write Latin digits everywhere, as the texts and the values of the wire do: a
    // locale of the language that keeps its month and day names but counts in Latin digits. A
    // regional code of the language counts the same way.
    if (language.section(QLatin1Char('-'), 0, 0) == QLatin1String("ar"))
        return QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates);
    return QLocale(QString(language).replace(QLatin1Char('-'), QLatin1Char('_')));
}

QString formatTimeOfDaySeconds(qint64 ms, const I18n& i18n, bool use24h)
{
    if (!isShowableTimeMs(ms))
        return {};
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
    if (use24h)
        return time.toString(QStringLiteral("HH:mm:ss"));
    // 15:04:09 gives "3:04:09": the hour goes unpadded, minutes and seconds keep two digits.
    const QString digits = QStringLiteral("%1:%2:%3")
                               .arg(twelveHour(time))
                               .arg(twoDigits(time.minute()), twoDigits(time.second()));
    return joinTwelveHour(i18n.language, digits, marker(localeForLanguage(i18n.language), time));
}

QString formatClockTimeSeconds(qint64 ms, const I18n& i18n)
{
    return formatTimeOfDaySeconds(ms, i18n, uses24HourClock());
}

QString formatClockTime(qint64 ms, const I18n& i18n)
{
    if (!isShowableTimeMs(ms))
        return {};
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
    const QString digits = QStringLiteral("%1:%2").arg(twelveHour(time)).arg(twoDigits(time.minute()));
    return joinTwelveHour(i18n.language, digits, marker(localeForLanguage(i18n.language), time));
}

QHash<QString, QString> withTimeArgFormat(const QHash<QString, QString>& args, qint64 ms, const I18n& i18n,
                                          bool use24h)
{
    // On a 24-hour clock the caller's own "time" text stands as it is. Otherwise it is replaced in
    // a copy, and by an empty text when `ms` is refused.
    if (use24h || !args.contains(QStringLiteral("time")))
        return args;
    QHash<QString, QString> adapted = args;
    adapted.insert(QStringLiteral("time"), formatClockTime(ms, i18n));
    return adapted;
}

QHash<QString, QString> withTimeArg(const QHash<QString, QString>& args, qint64 ms, const I18n& i18n)
{
    return withTimeArgFormat(args, ms, i18n, uses24HourClock());
}

QString formatListTime(qint64 ms, const I18n& i18n)
{
    if (!isShowableTimeMs(ms))
        return {};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate date = when.date();
    const QDate today = QDate::currentDate();
    const QString hm = when.time().toString(QStringLiteral("HH:mm"));
    // Counts calendar days, not spans of 24 hours: 23:50 seen at 00:10 is already 1. A future date
    // gives a negative count and falls through to the dated forms below.
    const qint64 days = date.daysTo(today);

    if (days == 0)
        return hm;
    if (days == 1)
        return i18n.tr(QStringLiteral("time.yesterday"), {{QStringLiteral("time"), hm}}).trimmed();

    const QLocale locale = localeForLanguage(i18n.language);
    // Stops at 6 because a date 7 days back has the same weekday name as today.
    if (days >= 2 && days <= 6)
        return locale.dayName(date.dayOfWeek(), QLocale::LongFormat) + QLatin1Char(' ') + hm;

    // Thai builds its date here because the year number is computed: a day in 2023 seen in 2024
    // ends in 2566.
    if (locale.language() == QLocale::Thai) {
        QString text = locale.toString(date, QStringLiteral("d MMM"));
        // Thai dates count years in the Buddhist era.
        if (date.year() != today.year())
            text += QLatin1Char(' ') + QString::number(date.year() + 543);
        return text + QLatin1Char(' ') + hm;
    }
    return locale.toString(date, listDateFormat(locale, date, today)) + QLatin1Char(' ') + hm;
}

}  // namespace pellumo::desktop
