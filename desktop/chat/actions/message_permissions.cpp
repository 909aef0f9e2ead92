/*
 * Compares role numbers to decide what a user may do in a group.
 */
#include "desktop/chat/actions/message_permissions.h"

#include <algorithm>

namespace pellumo::desktop {

bool canManageMessage(bool inGroup, bool isMine, int myRole, int senderRole) {
    if (!inGroup || isMine) return false;
    // Equal roles fail; role 1 against -1 compares as 1 > 0.
    return myRole > std::max(senderRole, 0);
}

bool groupPermits(bool isGroup, int myRole, bool settingAllows) {
    return !isGroup || myRole > 0 || settingAllows;
}

}  // namespace pellumo::desktop
