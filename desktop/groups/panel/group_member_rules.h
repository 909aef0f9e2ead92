// What the user may do with a group member, and the texts of animated-avatar failures.
#pragma once

#include <QString>
#include <QStringList>

namespace pellumo::desktop {

struct GroupMember;

// Action keys of a member's menu after "send_message", in menu order; empty for the user themself.
[[nodiscard]] QStringList memberActions(int myRole, const GroupMember& member, bool isSelf, qint64 nowMs);
// Whether a user card opened from the group may offer adding the user as a friend.
[[nodiscard]] bool groupAllowsAddFriend(int myRole, bool forbid, bool refuse);
// The i18n key of a failed animated-avatar write or upload; empty for codes without one.
[[nodiscard]] QString avatarVideoErrorKey(int code);
// Member actions asked with the plain yes/no question first.
[[nodiscard]] bool memberActionNeedsConfirm(const QString& action);
// The preset mute durations in ms; 0 for other actions.
[[nodiscard]] qint64 memberMuteDurationMs(const QString& action);

}  // namespace pellumo::desktop
