// What the owner of the global hotkeys does with them: register the configured combinations
// anew, and decide whether the show/hide hotkey hides the main window or brings it forward.
#pragma once

#include <QKeySequence>

class QWidget;

namespace pellumo::desktop {

class GlobalHotkeys;

struct AppliedHotkeys {
  bool captureRegistered = false;
  bool toggleRegistered = false;
  // For the capture button's tooltip: the capture combination when the system accepted it.
  QKeySequence captureShortcut;
};

// Releases every hotkey of `hotkeys`, then, when enabled, registers capture and then show/hide
// with their configured combinations (none for an empty one). Without a capture service the
// capture combination stays free for other programs.
AppliedHotkeys applyGlobalHotkeys(GlobalHotkeys& hotkeys, bool enabled, bool captureAvailable = true);

// The show/hide hotkey hides a window that is visible, not minimised and active; otherwise the
// window is to be shown, raised and activated.
[[nodiscard]] bool toggleHidesWindow(const QWidget& window);

}  // namespace pellumo::desktop
