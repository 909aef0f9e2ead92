// Starting the program with "--login-start" when the user signs in.
#pragma once

namespace pellumo::desktop {

[[nodiscard]] bool isLaunchAtLoginEnabled();
// Writes or removes the login item; false when the system refused the change.
[[nodiscard]] bool setLaunchAtLogin(bool on);

}  // namespace pellumo::desktop
