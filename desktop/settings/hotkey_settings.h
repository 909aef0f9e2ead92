// The stored combinations of the system-wide hotkeys and their on/off switch. The registration with
// the system lives in the shell (`GlobalHotkeys`); the settings window edits these values.
#pragma once

#include <QKeySequence>
#include <QMetaType>

namespace pellumo::desktop {

enum class HotkeyAction : int {
  Capture = 1,
  ToggleWindow = 2,
};

// Exactly one chord, a letter A–Z and at least one modifier (Shift alone counts).
[[nodiscard]] bool isValidGlobalHotkey(const QKeySequence& sequence);
[[nodiscard]] QKeySequence defaultGlobalHotkey(HotkeyAction action);
// The configured combination: the default when nothing or something unusable is stored, empty
// when the user removed it.
[[nodiscard]] QKeySequence globalHotkey(HotkeyAction action);
void setGlobalHotkey(HotkeyAction action, const QKeySequence& sequence);
void resetGlobalHotkeys();
// The "hotkeys/enabled" switch of the shortcut settings; on when never set.
[[nodiscard]] bool hotkeysEnabled();
void setHotkeysEnabled(bool on);

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::HotkeyAction)
