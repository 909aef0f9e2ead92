/*
 * Picks a notice key with a plain switch: 6 gives an empty string, while 0, negatives and values
 * above 6 get the default key.
 */
#include "desktop/app/controller/kick_reason.h"

namespace pellumo::desktop {

QString kickReasonKey(int reason) {
  switch (reason) {
    case 1: return QStringLiteral("kick.same_platform");
    case 2: return QStringLiteral("kick.banned");
    case 3: return QStringLiteral("kick.password_changed");
    case 4: return QStringLiteral("kick.account_deleted");
    case 5: return QStringLiteral("kick.by_owner");
    case 6: return {};
    default: return QStringLiteral("error.2001");
  }
}

}  // namespace pellumo::desktop
