// A group call as the server describes it, and the media room access of a successful join.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct GroupCallParticipant {
  QString userId;
  qint64 joinedAtMs = 0;
};

struct GroupCallInfo {
  QString callId;
  QString groupId;  // bare group id, without "g_"
  QString starterId;
  QString media;  // "video" or "voice"
  QString state;  // "active" while the call runs
  QString endReason;
  qint64 createdAtMs = 0;
  int durationS = 0;
  QList<GroupCallParticipant> participants;
  QList<QString> invited;
  int maxParticipants = 0;

  // No value when "call_id" or "group_id" is missing or empty.
  [[nodiscard]] static std::optional<GroupCallInfo> fromJson(const QJsonObject& json);
  [[nodiscard]] bool hasParticipant(const QString& userId) const;
};

struct LiveKitAccess {
  QString url;
  QString token;  // issued by the server at run time; never logged
  QString room;

  // No value unless url and token are both present.
  [[nodiscard]] static std::optional<LiveKitAccess> fromJson(const QJsonObject& json);
};

}  // namespace pellumo::desktop
