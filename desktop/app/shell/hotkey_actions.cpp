#include "desktop/app/shell/hotkey_actions.h"

#include <QWidget>

#include "desktop/app/shell/global_hotkeys.h"

namespace pellumo::desktop {

AppliedHotkeys applyGlobalHotkeys(GlobalHotkeys& hotkeys, bool enabled, bool captureAvailable) {
  hotkeys.unregisterAll();
  AppliedHotkeys applied;
  if (enabled) {
    for (HotkeyAction action : {HotkeyAction::Capture, HotkeyAction::ToggleWindow}) {
      if (action == HotkeyAction::Capture && !captureAvailable) continue;
      const QKeySequence sequence = globalHotkey(action);
      if (!sequence.isEmpty()) (void)hotkeys.setHotkey(action, sequence);
    }
  }
  applied.captureRegistered = hotkeys.isRegistered(HotkeyAction::Capture);
  applied.toggleRegistered = hotkeys.isRegistered(HotkeyAction::ToggleWindow);
  if (applied.captureRegistered) applied.captureShortcut = globalHotkey(HotkeyAction::Capture);
  return applied;
}

bool toggleHidesWindow(const QWidget& window) {
  return window.isVisible() && !window.isMinimized() && window.isActiveWindow();
}

}  // namespace pellumo::desktop
