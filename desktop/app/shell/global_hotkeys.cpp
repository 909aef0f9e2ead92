#include "desktop/app/shell/global_hotkeys.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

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
  if (!isValidGlobalHotkey(sequence)) return false;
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

}  // namespace pellumo::desktop
