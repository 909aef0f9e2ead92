/*
 * Picks the translation key of a call record from its end reason and direction, and writes call
 * lengths as clock text.
 */
#include "desktop/chat/items/call_record_text.h"

namespace pellumo::desktop {
namespace {

QString twoDigits(quint32 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

// For the callee the missed flag wins over the end reason; for the caller the flag is ignored and
// only the reason counts. A reason not listed falls through to the duration key.
QString callRecordKey(const QString& endReason, bool missed, bool mine) {
  if (!mine) {
    if (missed) return QStringLiteral("call.record_missed");
    if (endReason == QLatin1String("rejected")) return QStringLiteral("call.record_rejected");
    return QStringLiteral("call.record_duration");
  }
  if (endReason == QLatin1String("canceled")) return QStringLiteral("call.record_canceled");
  if (endReason == QLatin1String("rejected")) return QStringLiteral("call.record_peer_rejected");
  if (endReason == QLatin1String("busy")) return QStringLiteral("call.record_peer_busy");
  if (endReason == QLatin1String("missed")) return QStringLiteral("call.record_peer_no_answer");
  return QStringLiteral("call.record_duration");
}

bool callMissedByMe(bool missed, bool mine) { return missed && !mine; }

// 3725 seconds give 1, 2 and 5, so "1:02:05"; 59 seconds give "00:59".
QString formatCallDuration(quint32 seconds) {
  const quint32 hours = seconds / 3600;
  const quint32 minutes = (seconds % 3600) / 60;
  const quint32 rest = seconds % 60;
  if (hours == 0) return twoDigits(minutes) + QLatin1Char(':') + twoDigits(rest);
  return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(rest);
}

}  // namespace pellumo::desktop
