// Whether the signed-in user may act on a message in a group. Pure rules, no state.
#pragma once

namespace pellumo::desktop {

// Roles: 0 a plain member, higher values managers of rising rank; below 0 (unknown) counts as 0.
// A manager may act only on messages of members of a lower role; own messages and messages outside
// groups are decided by the caller's other rules.
[[nodiscard]] bool canManageMessage(bool inGroup, bool isMine, int myRole, int senderRole);
// Outside groups nothing is restricted; in a group a manager may always act, a member only when the
// group's setting for the action allows it.
[[nodiscard]] bool groupPermits(bool isGroup, int myRole, bool settingAllows);

}  // namespace pellumo::desktop
