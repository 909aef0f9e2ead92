#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

#include <optional>

namespace pellumo::desktop {

class I18n;

// Clock and date texts of the interface. Timestamps are milliseconds since the epoch, shown in local time;
// one that isShowableTimeMs refuses (none, or beyond what a time can mean) gives an empty text.

[[nodiscard]] bool uses24HourClock();
void setUses24HourClockOverride(std::optional<bool> use24h);
// Whether a system short time format (such as "HH:mm" or "h:mm AP") reads as a 24-hour clock.
[[nodiscard]] bool isTwentyFourHourFormat(const QString& shortTimeFormat);

// The locale the interface formats numbers, dates and names in: one digit system per language.
[[nodiscard]] QLocale localeForLanguage(const QString& language);

[[nodiscard]] QString formatTimeOfDaySeconds(qint64 ms, const I18n& i18n, bool use24h);
[[nodiscard]] QString formatClockTimeSeconds(qint64 ms, const I18n& i18n);
[[nodiscard]] QString formatClockTime(qint64 ms, const I18n& i18n);

[[nodiscard]] QHash<QString, QString> withTimeArgFormat(const QHash<QString, QString>& args, qint64 ms,
                                                        const I18n& i18n, bool use24h);
[[nodiscard]] QHash<QString, QString> withTimeArg(const QHash<QString, QString>& args, qint64 ms, const I18n& i18n);

[[nodiscard]] QString formatListTime(qint64 ms, const I18n& i18n);

}  // namespace pellumo::desktop
