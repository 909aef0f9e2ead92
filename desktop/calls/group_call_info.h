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
  // The members of a call the program holds, each list: far above a call's capacity (16 unless the
  // service names another), so a list of any length costs the call's window and bar no more than
  // this; the user's own id is held wherever it is listed.
  static constexpr int kMaxHeldMembers = 100;
  // The people a call takes when the service names no number.
  static constexpr int kDefaultCapacity = 16;

  QString callId;
  QString groupId;  // bare group id, without "g_"
  QString starterId;
  QString media;  // "video" or "voice"
  QString state;  // "active" while the call runs
  QString endReason;
  qint64 createdAtMs = 0;
  int durationS = 0;
  QList<GroupCallParticipant> participants;  // the first kMaxHeldMembers listed, and the user
  int participantCount = 0;                   // as many as the service listed
  QList<QString> invited;                     // the first kMaxHeldMembers listed, and the user
  int maxParticipants = 0;

  // No value when "call_id" or "group_id" is missing or empty. `userId` (the user's own) is held
  // in either list wherever it stands.
  [[nodiscard]] static std::optional<GroupCallInfo> fromJson(const QJsonObject& json, const QString& userId = {});
  [[nodiscard]] bool hasParticipant(const QString& userId) const;
  // The people the call takes: the number the service names, at most the members held, else
  // kDefaultCapacity.
  [[nodiscard]] int capacity() const;
};

struct LiveKitAccess {
  QString url;
  QString token;  // issued by the server at run time; never logged
  QString room;

  // No value unless url and token are both present.
  [[nodiscard]] static std::optional<LiveKitAccess> fromJson(const QJsonObject& json);
};

}  // namespace pellumo::desktop
