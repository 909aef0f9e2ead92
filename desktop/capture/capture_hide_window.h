// Whether the main window hides before the screen is grabbed. One stored switch, shared by the chat
// panel's capture menu and the settings window.
#pragma once

namespace pellumo::desktop {

// The bool setting "capture/hide_window"; false when missing.
[[nodiscard]] bool captureHideWindow();
void setCaptureHideWindow(bool on);

}  // namespace pellumo::desktop
