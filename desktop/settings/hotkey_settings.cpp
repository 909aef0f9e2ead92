/*
 * Reads and writes the hotkey values through a QSettings object made in each call, so nothing is
 * cached here. A stored combination has three states: a missing key gives the default, an empty
 * text means no hotkey, and other text must parse and pass the validity check or the default takes
 * its place.
 */
#include "desktop/settings/hotkey_settings.h"

#include <QSettings>
#include <QString>

namespace pellumo::desktop {
namespace {

constexpr int kKeyMask = 0x1FFFFFF;
constexpr int kModifierMask = static_cast<int>(0xFE000000u);
const char kEnabledKey[] = "hotkeys/enabled";

QString settingsKey(HotkeyAction action) {
  return action == HotkeyAction::Capture ? QStringLiteral("hotkeys/capture") : QStringLiteral("hotkeys/toggle_window");
}

}  // namespace

bool isValidGlobalHotkey(const QKeySequence& sequence) {
  if (sequence.count() != 1) return false;
  // Splits the chord into key and modifier bits: Ctrl+Alt+W is 0x0C000057, so the key part is
  // 0x57, inside 0x41 to 0x5A, and the modifier part is non-zero.
  const int combined = sequence[0].toCombined();
  const int key = combined & kKeyMask;
  if (key < 0x41 || key > 0x5A) return false;
  return (combined & kModifierMask) != 0;
}

QKeySequence defaultGlobalHotkey(HotkeyAction action) {
  if (action == HotkeyAction::Capture) return QKeySequence(Qt::ALT | Qt::Key_A);
  return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W);
}

QKeySequence globalHotkey(HotkeyAction action) {
  QSettings settings;
  const QString key = settingsKey(action);
  if (!settings.contains(key)) return defaultGlobalHotkey(action);
  const QString text = settings.value(key).toString();
  if (text.isEmpty()) return {};
  const QKeySequence parsed = QKeySequence::fromString(text, QKeySequence::PortableText);
  return isValidGlobalHotkey(parsed) ? parsed : defaultGlobalHotkey(action);
}

void setGlobalHotkey(HotkeyAction action, const QKeySequence& sequence) {
  QSettings().setValue(settingsKey(action), sequence.isEmpty() ? QString() : sequence.toString(QKeySequence::PortableText));
}

// Removing the keys, rather than storing empty text, is what brings the defaults back.
void resetGlobalHotkeys() {
  QSettings settings;
  settings.remove(QStringLiteral("hotkeys/capture"));
  settings.remove(QStringLiteral("hotkeys/toggle_window"));
}

bool hotkeysEnabled() { return QSettings().value(QLatin1String(kEnabledKey), true).toBool(); }

void setHotkeysEnabled(bool on) { QSettings().setValue(QLatin1String(kEnabledKey), on); }

}  // namespace pellumo::desktop
