/*
 * Chooses the text key for a finished call's record and formats its length.
 */
#include "desktop/calls/call_record_text.h"

#include "core/util/value_bounds.h"

namespace pellumo::desktop {
namespace {

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

// The first match wins, so the receiver's cases come first: "rejected" gives call.record_rejected
// to the receiver but call.record_peer_rejected to the caller. A "failed" call that has a duration
// falls through to the duration checks.
QString callRecordKey(const QString& endReason, bool missed, bool mine, qint64 durationS) {
  if (!mine && missed) return QStringLiteral("call.record_missed");
  if (!mine && endReason == QLatin1String("rejected")) return QStringLiteral("call.record_rejected");
  if (endReason == QLatin1String("canceled")) return QStringLiteral("call.record_canceled");
  if (endReason == QLatin1String("rejected")) return QStringLiteral("call.record_peer_rejected");
  if (endReason == QLatin1String("busy")) return QStringLiteral("call.record_peer_busy");
  if (endReason == QLatin1String("missed")) return QStringLiteral("call.record_peer_no_answer");
  if (endReason == QLatin1String("failed") && durationS <= 0) return QStringLiteral("call.end_failed");
  // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
  if (durationS < 0 || !isCallDurationS(quint64(durationS))) return QStringLiteral("call.end_done");
  return QStringLiteral("call.record_duration");
}

bool callMissedByMe(bool missed, bool mine) { return missed && !mine; }

QString formatCallDuration(qint64 seconds) {
  // Negative lengths show as 00:00. Hours appear only from 3600 on: 3599 gives 59:59, 3725 gives
  // 1:02:05.
  const qint64 s = qMax<qint64>(0, seconds);
  if (s < 3600) return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
  return QString::number(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60) + QLatin1Char(':') +
         twoDigits(s % 60);
}

}  // namespace pellumo::desktop
