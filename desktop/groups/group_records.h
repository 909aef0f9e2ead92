// A group as the REST server describes it: information, members and pending join requests, the
// role scale with its permission rules, REST paths and the local limits of the editable texts.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellumo::desktop {

// Member roles as the server carries them in "role" and "my_role"; other values pass through.
enum GroupRole : int { GroupRoleMember = 0, GroupRoleAdmin = 1, GroupRoleOwner = 2 };

// One group as seen by the signed-in user.
struct GroupInfo {
  QString id;
  QString convId;
  QString name;
  bool nameAuto = false;
  QString intro;
  QString notice;
  bool noticeScroll = false;
  QString avatarFileId;
  QString avatarVideoFileId;
  QString ownerId;
  int memberCount = 0;
  int myRole = 0;
  std::optional<qint64> myMuteUntilMs;
  int status = 0;
  QString myGroupRemark;
  QJsonObject settings;
};

// One entry of a member list; muted while the server's time is below muteUntilMs.
struct GroupMember {
  QString userId;
  int role = 0;
  QString groupNickname;
  // The member's own nickname, as the list carried it: shown when nothing better names the member.
  QString nickname;
  qint64 muteUntilMs = 0;

  bool operator==(const GroupMember&) const = default;
};

// One pending request to join; inviterId is empty when the applicant asked by themself.
struct GroupJoinRequest {
  QString id;
  QString userId;
  QString inviterId;
  QString reason;
  qint64 createdMs = 0;

  bool operator==(const GroupJoinRequest&) const = default;
};

// The group reply's data; ok tells whether it names one usable group (positive decimal id, matching
// conversation id). The record is returned as read either way.
[[nodiscard]] GroupInfo parseGroupInfo(const QByteArray& data, bool* ok);
// The "members" array, owner first, then admins, then members, each in the server's order.
[[nodiscard]] QList<GroupMember> parseGroupMembers(const QByteArray& data, bool* ok);
// The "requests" array: pending entries with an id and an applicant, in the server's order, the
// first `limit` of them (all when negative).
[[nodiscard]] QList<GroupJoinRequest> parseJoinRequests(const QByteArray& data, bool* ok, qsizetype limit = -1);

[[nodiscard]] bool isManagerRole(int role);
// Muting, unmuting and removing: only over a lower rank, never over the owner.
[[nodiscard]] bool canManageMember(int myRole, int targetRole);
// Only the owner grants or withdraws the admin role, never on the owner.
[[nodiscard]] bool canSetAdmin(int myRole, int targetRole);

// The group id of a "g_" conversation id; empty unless the rest is a group id (decimal digits).
[[nodiscard]] QString groupIdOf(const QString& convId);
// "/v1/groups/" and the encoded group id.
[[nodiscard]] QString groupPath(const QString& groupId);
// One path segment, percent-encoded as UTF-8 ("." and ".." encoded whole).
[[nodiscard]] QString percentEncoded(const QString& text);

// Code points the service takes in a group's name, introduction and notice. What is read is cut at
// twice as many UTF-16 units, so a longer text from outside never reaches a label whole.
inline constexpr qsizetype kGroupNameLimit = 64;
inline constexpr qsizetype kGroupIntroLimit = 500;
inline constexpr qsizetype kGroupNoticeLimit = 2000;

// Empty when the trimmed value may be sent, else the i18n key of the failure.
[[nodiscard]] QString validateGroupField(const QString& field, const QString& value);
// The ten boolean group settings in display order.
[[nodiscard]] const QStringList& groupSettingKeys();
// A setting's value: the JSON boolean when there is one, else the key's default.
[[nodiscard]] bool groupSetting(const QJsonObject& settings, const QString& key);

// Code points of the text once trimmed.
[[nodiscard]] qsizetype trimmedCodePoints(const QString& text);

}  // namespace pellumo::desktop
