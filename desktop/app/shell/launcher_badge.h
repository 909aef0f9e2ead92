// The unread count on the program's launcher icon, sent as the desktop's launcher-entry signal
// (com.canonical.Unity.LauncherEntry); docks that know it show the badge, others ignore it.
#pragma once

#include <QtGlobal>

namespace pellumo::desktop {

inline constexpr char kLauncherEntryPath[] = "/com/pellumo/Tessavo/LauncherEntry";
inline constexpr char kLauncherEntryInterface[] = "com.canonical.Unity.LauncherEntry";
inline constexpr char kLauncherAppUri[] = "application://tessavo.desktop";

// False when there is no session bus.
bool sendLauncherCount(qint64 count);

}  // namespace pellumo::desktop
