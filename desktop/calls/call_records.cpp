/*
 * Reads a call's JSON into a CallInfo, builds the REST path of a call action and maps error codes
 * and end reasons to i18n keys. The functions keep no state and do not call one another.
 */
#include "desktop/calls/call_records.h"

#include <QJsonValue>

#include "desktop/calls/call_json.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

using calls::jsonIdList;
using calls::jsonIdString;
using calls::jsonInt64;

// Only the call id is required: a missing or non-string media, state or end_reason becomes an
// empty string, so such a call counts as voice.
std::optional<CallInfo> parseCallInfo(const QJsonObject& json) {
  CallInfo info;
  info.callId = jsonIdString(json.value(QStringLiteral("call_id")));
  if (info.callId.isEmpty()) return std::nullopt;
  info.callerId = jsonIdString(json.value(QStringLiteral("caller_id")));
  info.calleeId = jsonIdString(json.value(QStringLiteral("callee_id")));
  info.video = json.value(QStringLiteral("media")).toString() == QLatin1String("video");
  info.state = json.value(QStringLiteral("state")).toString();
  info.endReason = json.value(QStringLiteral("end_reason")).toString();
  return info;
}

// The action is not encoded, so it must already be a plain path word.
QString callActionPath(const QString& callId, const QString& action) {
  return QStringLiteral("/v1/calls/") + restPathSegment(callId) + QLatin1Char('/') + action;
}

// 7002 gives "error.7002", while 7005 lies past the range and falls through to
// "call.start_failed".
QString callErrorKey(int code) {
  if (code >= 7001 && code <= 7004) return QStringLiteral("error.") + QString::number(code);
  if (code == 3002) return QStringLiteral("call.blocked");
  if (code == -1) return QStringLiteral("call.network_error");
  return QStringLiteral("call.start_failed");
}

// The side matters: "busy" tells the caller the peer was busy but shows the callee a missed call.
// An unknown or empty reason reads as "call.end_done".
QString endReasonKey(const QString& endReason, bool outgoing) {
  if (endReason == QLatin1String("rejected"))
    return outgoing ? QStringLiteral("call.record_peer_rejected") : QStringLiteral("call.record_rejected");
  if (endReason == QLatin1String("canceled"))
    return outgoing ? QStringLiteral("call.record_canceled") : QStringLiteral("call.end_peer_canceled");
  if (endReason == QLatin1String("busy"))
    return outgoing ? QStringLiteral("call.record_peer_busy") : QStringLiteral("call.record_missed");
  if (endReason == QLatin1String("missed"))
    return outgoing ? QStringLiteral("call.record_peer_no_answer") : QStringLiteral("call.record_missed");
  if (endReason == QLatin1String("failed")) return QStringLiteral("call.end_failed");
  return QStringLiteral("call.end_done");
}

}  // namespace pellumo::desktop
