/*
 * Decides what a user may do with a group member, and maps action keys and error codes to values
 * the panels use. The functions keep no state between calls and take role and time as arguments.
 * The keys memberActions returns are those the confirm and duration lookups understand.
 */
#include "desktop/groups/panel/group_member_rules.h"

#include <QSet>

#include "desktop/groups/group_records.h"

namespace pellumo::desktop {

QStringList memberActions(int myRole, const GroupMember& member, bool isSelf, qint64 nowMs) {
  if (isSelf) return {};
  QStringList actions;
  if (canSetAdmin(myRole, member.role)) {
    actions << (member.role == GroupRoleAdmin ? QStringLiteral("unset_admin") : QStringLiteral("set_admin"));
  }
  if (canManageMember(myRole, member.role)) {
    // A mute that ends exactly now counts as over, so the presets are offered again.
    if (member.muteUntilMs > nowMs) {
      actions << QStringLiteral("unmute");
    } else {
      actions << QStringLiteral("mute_1h") << QStringLiteral("mute_1d") << QStringLiteral("mute_7d");
    }
    actions << QStringLiteral("remove");
  }
  if (myRole == GroupRoleOwner) actions << QStringLiteral("transfer");
  return actions;
}

bool groupAllowsAddFriend(int myRole, bool forbid, bool refuse) {
  if (refuse) return false;
  // refuse has already ruled out every role; forbid holds back only roles of 0 and below.
  return !forbid || myRole > 0;
}

QString avatarVideoErrorKey(int code) {
  switch (code) {
    case 1001: return QStringLiteral("avatar_video.bad_format");
    case 1003: return QStringLiteral("avatar_video.process_failed");
    case 1004:
    case 6003: return QStringLiteral("avatar_video.expired");
    case 6001: return QStringLiteral("avatar_video.too_large");
    case -1: return QStringLiteral("avatar_video.network_failed");
    default: return {};
  }
}

bool memberActionNeedsConfirm(const QString& action) {
  // "remove" and "transfer" are left out because runMemberAction asks about them with the member's
  // name.
  static const QSet<QString> confirmed{QStringLiteral("set_admin"), QStringLiteral("unset_admin"),
                                       QStringLiteral("mute_1h"),   QStringLiteral("mute_1d"),
                                       QStringLiteral("mute_7d"),   QStringLiteral("unmute")};
  return confirmed.contains(action);
}

qint64 memberMuteDurationMs(const QString& action) {
  if (action == QLatin1String("mute_1h")) return 3600000;
  if (action == QLatin1String("mute_1d")) return 86400000;
  if (action == QLatin1String("mute_7d")) return 604800000;
  // 0 doubles as "not a preset", which callers test for with duration > 0.
  return 0;
}

}  // namespace pellumo::desktop
