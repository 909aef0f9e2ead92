/*
 * Turns the server's JSON into the call and media access values that the rest of the client works
 * on. A reply without the ids or credentials a caller needs gives no value; the other fields fall
 * back to empty or zero. The member lists are cut while they are read, with the user's own id
 * exempt from the cut.
 */
#include "desktop/calls/group_call_info.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

#include "desktop/calls/call_json.h"

namespace pellumo::desktop {

using calls::jsonIdList;
using calls::jsonIdString;
using calls::jsonInt64;

std::optional<GroupCallInfo> GroupCallInfo::fromJson(const QJsonObject& json, const QString& userId) {
  GroupCallInfo call;
  call.callId = jsonIdString(json.value(QStringLiteral("call_id")));
  call.groupId = jsonIdString(json.value(QStringLiteral("group_id")));
  if (call.callId.isEmpty() || call.groupId.isEmpty()) return std::nullopt;
  call.starterId = jsonIdString(json.value(QStringLiteral("starter_id")));
  call.media = json.value(QStringLiteral("media")).toString();
  call.state = json.value(QStringLiteral("state")).toString();
  call.endReason = json.value(QStringLiteral("end_reason")).toString();
  call.createdAtMs = jsonInt64(json.value(QStringLiteral("created_at_ms")));
  call.durationS = json.value(QStringLiteral("duration_s")).toInt(0);
  call.invited = jsonIdList(json.value(QStringLiteral("invited")), kMaxHeldMembers, userId);
  call.maxParticipants = json.value(QStringLiteral("max_participants")).toInt(0);
  const QJsonArray participants = json.value(QStringLiteral("participants")).toArray();
  for (const QJsonValue& element : participants) {
    const QJsonObject entry = element.toObject();
    GroupCallParticipant participant;
    participant.userId = jsonIdString(entry.value(QStringLiteral("user_id")));
    if (participant.userId.isEmpty()) continue;
    ++call.participantCount;
    // The count above comes before this cut: of 150 entries with ids, participantCount says 150
    // while the first 100 are held. The user's own entry is kept even at place 120, so that
    // hasParticipant() still finds it.
    if (call.participants.size() >= kMaxHeldMembers && participant.userId != userId) continue;
    participant.joinedAtMs = jsonInt64(entry.value(QStringLiteral("joined_at_ms")));
    call.participants.append(participant);
  }
  return call;
}

bool GroupCallInfo::hasParticipant(const QString& userId) const {
  for (const GroupCallParticipant& participant : participants) {
    if (participant.userId == userId) return true;
  }
  return false;
}

int GroupCallInfo::capacity() const {
  // 0, which a missing field gives as well, and negative numbers lead to 16; 8 stays 8 and 500
  // becomes 100.
  return maxParticipants >= 1 ? std::min(maxParticipants, kMaxHeldMembers) : kDefaultCapacity;
}

std::optional<LiveKitAccess> LiveKitAccess::fromJson(const QJsonObject& json) {
  LiveKitAccess access;
  access.url = json.value(QStringLiteral("url")).toString();
  access.token = json.value(QStringLiteral("token")).toString();
  access.room = json.value(QStringLiteral("room")).toString();
  // An empty room is let through.
  if (access.url.isEmpty() || access.token.isEmpty()) return std::nullopt;
  return access;
}

}  // namespace pellumo::desktop
