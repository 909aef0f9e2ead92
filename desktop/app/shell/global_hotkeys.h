// System-wide hotkeys that work while another program has the focus: start a screen capture, show
// or hide the main window. The combinations live in the Qt settings; the system grabs happen in a
// platform layer (key grabs on the X11 root window). Without X11 (Wayland, offscreen) nothing
// registers and `setHotkey` answers false.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>

#include "desktop/settings/hotkey_settings.h"

namespace pellumo::desktop {

class GlobalHotkeys : public QObject {
  Q_OBJECT
 public:
  explicit GlobalHotkeys(QObject* parent = nullptr);
  ~GlobalHotkeys() override;

  // Replaces the action's hotkey; true when the system accepted the new one. The earlier one is
  // released in any case.
  bool setHotkey(HotkeyAction action, const QKeySequence& sequence);
  void unregisterAll();
  [[nodiscard]] bool isRegistered(HotkeyAction action) const { return ids_.contains(action); }

 signals:
  // Always delivered through the event loop, never from inside the native event filter.
  void activated(pellumo::desktop::HotkeyAction action);

 private:
  void releaseAction(HotkeyAction action);

  QHash<HotkeyAction, int> ids_;
};

namespace hotkeys_detail {
// Hands a pressed hotkey id to its owner (queued); unknown ids and gone owners do nothing.
void dispatchHotkey(int id);
// The id the next registration takes (1 … 49151, then 1 again). For tests.
[[nodiscard]] int peekNextHotkeyId();
void setHotkeyIdCounter(int counter);
}  // namespace hotkeys_detail

}  // namespace pellumo::desktop
