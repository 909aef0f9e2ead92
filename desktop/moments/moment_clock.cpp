/*
 * Turns creation times into short texts such as minutes ago, yesterday or a date. setNow has to
 * run first, since relativeTime compares against the time and day boundaries it stored.
 */
#include "desktop/moments/moment_clock.h"

#include <QDateTime>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kHourMs = 3600000;

}  // namespace

void MomentClock::setNow(qint64 nowMs) {
  now_ = nowMs;
  // A time before today's start also fails this test, so a clock set back renews the boundaries.
  if (dayKnown_ && nowMs >= todayStart_ && nowMs < tomorrowStart_) return;
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  // The boundaries come from calendar days, not from steps of 24 hours, because a day with a clock
  // change is shorter or longer.
  todayStart_ = today.startOfDay().toMSecsSinceEpoch();
  tomorrowStart_ = today.addDays(1).startOfDay().toMSecsSinceEpoch();
  yesterdayStart_ = today.addDays(-1).startOfDay().toMSecsSinceEpoch();
  yearStart_ = QDate(today.year(), 1, 1).startOfDay().toMSecsSinceEpoch();
  dayKnown_ = true;
  // The texts depend on the current year: "3-5" needs its year in front once the year has turned.
  dates_.clear();
}

QString MomentClock::relativeTime(qint64 createdMs, const I18n& i18n) {
  const qint64 d = now_ - createdMs;
  // A creation time ahead of now gives a negative difference and also lands here.
  if (d < kMinuteMs) return i18n.tr(QStringLiteral("moment.just_now"));
  // Tested before the day boundaries: at 00:20 a moment from 23:50 reads as 30 minutes ago, not as
  // yesterday.
  if (d < kHourMs)
    return i18n.trCount(QStringLiteral("moment.minutes_ago"), d / kMinuteMs,
                        {{QStringLiteral("n"), QString::number(d / kMinuteMs)}});
  // From here the moment lies at least an hour back, so before tomorrow's start.
  if (createdMs >= todayStart_)
    return i18n.trCount(QStringLiteral("moment.hours_ago"), d / kHourMs,
                        {{QStringLiteral("n"), QString::number(d / kHourMs)}});
  if (createdMs >= yesterdayStart_) return i18n.tr(QStringLiteral("moment.yesterday"));
  const auto known = dates_.constFind(createdMs);
  if (known != dates_.constEnd()) return *known;
  const QString date = QDateTime::fromMSecsSinceEpoch(createdMs).toString(
      createdMs >= yearStart_ ? QStringLiteral("M-d") : QStringLiteral("yyyy-M-d"));
  dates_.insert(createdMs, date);
  return date;
}

}  // namespace pellumo::desktop
