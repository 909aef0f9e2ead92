#include "desktop/app/shell/global_hotkeys.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSettings>

#include "desktop/app/shell/x11_hotkey_grabs.h"

namespace pellumo::desktop {
namespace {

constexpr int kKeyMask = 0x1FFFFFF;
constexpr int kModifierMask = static_cast<int>(0xFE000000u);
constexpr int kMaxId = 49151;  // 0xBFFF

struct HotkeyRegistration {
  QPointer<GlobalHotkeys> owner;
  HotkeyAction action = HotkeyAction::Capture;
};

// Shared by every GlobalHotkeys of the process.
struct Registry {
  QMutex mutex;
  QHash<int, HotkeyRegistration> records;
  int counter = 0;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

QString settingsKey(HotkeyAction action) {
  return action == HotkeyAction::Capture ? QStringLiteral("hotkeys/capture") : QStringLiteral("hotkeys/toggle_window");
}

bool isUsableChord(const QKeySequence& sequence) {
  if (sequence.count() != 1) return false;
  const int combined = sequence[0].toCombined();
  const int key = combined & kKeyMask;
  if (key < 0x41 || key > 0x5A) return false;
  return (combined & kModifierMask) != 0;
}

}  // namespace

namespace hotkeys_detail {

void dispatchHotkey(int id) {
  QPointer<GlobalHotkeys> owner;
  HotkeyAction action = HotkeyAction::Capture;
  {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.records.constFind(id);
    if (it == r.records.constEnd()) return;
    owner = it->owner;
    action = it->action;
  }
  if (!owner) return;
  QMetaObject::invokeMethod(
      owner.data(),
      [owner, action] {
        if (owner) emit owner->activated(action);
      },
      Qt::QueuedConnection);
}

int peekNextHotkeyId() { return (registry().counter % kMaxId) + 1; }

void setHotkeyIdCounter(int counter) { registry().counter = counter; }

}  // namespace hotkeys_detail

GlobalHotkeys::GlobalHotkeys(QObject* parent) : QObject(parent) { qRegisterMetaType<HotkeyAction>(); }

GlobalHotkeys::~GlobalHotkeys() { unregisterAll(); }

void GlobalHotkeys::releaseAction(HotkeyAction action) {
  if (!ids_.contains(action)) return;
  Registry& r = registry();
  QMutexLocker lock(&r.mutex);
  for (auto it = r.records.begin(); it != r.records.end(); ++it) {
    if (it->owner == this && it->action == action) {
      x11_hotkeys::ungrab(it.key());
      r.records.erase(it);
      break;
    }
  }
  ids_.remove(action);
}

bool GlobalHotkeys::setHotkey(HotkeyAction action, const QKeySequence& sequence) {
  releaseAction(action);
  if (!isUsableChord(sequence)) return false;
  Registry& r = registry();
  const int id = (r.counter % kMaxId) + 1;
  r.counter = id;
  {
    QMutexLocker lock(&r.mutex);
    r.records.insert(id, HotkeyRegistration{QPointer<GlobalHotkeys>(this), action});
  }
  const int combined = sequence[0].toCombined();
  const bool ok = x11_hotkeys::grab(id, combined & kKeyMask, combined & kModifierMask);
  QMutexLocker lock(&r.mutex);
  if (!ok) {
    r.records.remove(id);
    return false;
  }
  ids_.insert(action, id);
  return true;
}

void GlobalHotkeys::unregisterAll() {
  Registry& r = registry();
  QMutexLocker lock(&r.mutex);
  for (auto it = r.records.begin(); it != r.records.end();) {
    if (it->owner == this) {
      x11_hotkeys::ungrab(it.key());
      it = r.records.erase(it);
    } else {
      ++it;
    }
  }
  ids_.clear();
}

bool isValidGlobalHotkey(const QKeySequence& sequence) { return isUsableChord(sequence); }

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
  return isUsableChord(parsed) ? parsed : defaultGlobalHotkey(action);
}

void setGlobalHotkey(HotkeyAction action, const QKeySequence& sequence) {
  QSettings().setValue(settingsKey(action), sequence.isEmpty() ? QString() : sequence.toString(QKeySequence::PortableText));
}

void resetGlobalHotkeys() {
  QSettings settings;
  settings.remove(QStringLiteral("hotkeys/capture"));
  settings.remove(QStringLiteral("hotkeys/toggle_window"));
}

bool hotkeysEnabled() { return QSettings().value(QStringLiteral("hotkeys/enabled"), true).toBool(); }

}  // namespace pellumo::desktop
