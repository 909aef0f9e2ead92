// The X11 side of the global hotkeys: key grabs on the root window through xcb, with the
// CapsLock and NumLock variants, and a native event filter that turns key presses into hotkey ids.
#pragma once

namespace pellumo::desktop::x11_hotkeys {

// Whether the application runs on an X11 connection.
[[nodiscard]] bool isAvailable();
// Grabs the letter key (Qt::Key_A … Qt::Key_Z) with the Qt modifier flags for the id. False
// without X11 or when another client already holds the combination; nothing stays grabbed then.
[[nodiscard]] bool grab(int id, int qtKey, int qtModifiers);
void ungrab(int id);

}  // namespace pellumo::desktop::x11_hotkeys
