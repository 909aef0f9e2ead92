// Reserved ids of built-in entries that are no user, group or channel of their own, and the system
// account.
#pragma once

#include <QString>

namespace pellumo::desktop {

inline const QString kMentionAllId = QStringLiteral("all");
inline const QString kNewFriendsId = QStringLiteral("new_friends");
// The system account (the coin assistant); its one-to-one chat is a read-only notice chat.
inline const QString kSystemAccountId = QStringLiteral("9000000000000");

}  // namespace pellumo::desktop
