/*
 * Keeps small preferences in QSettings, with the member-name switch also held in a process-wide
 * map. A missing key stands for the default: member names shown, and Ctrl+L as the lock shortcut.
 * Once a member-name key is in the map, a change made to it in QSettings by other means goes
 * unseen until the next start.
 */
#include "desktop/settings/local_preferences.h"

#include <QHash>
#include <QSettings>

#include "desktop/settings/settings_keys.h"

namespace pellumo::desktop {
namespace {

// Every member-names key read or written since start; never cleared.
QHash<QString, bool>& memberNamesCache() {
  static QHash<QString, bool> cache;
  return cache;
}

// Text that does not parse comes back empty or with unknown keys.
bool isUsable(const QKeySequence& sequence) {
  if (sequence.isEmpty()) return false;
  for (int i = 0; i < sequence.count(); ++i) {
    if (sequence[i].key() == Qt::Key_unknown) return false;
  }
  return true;
}

}  // namespace

QString sendKeyLabel(int mode, const QString& keyName) {
  return mode != kSendWithEnter ? QStringLiteral("Ctrl + ") + keyName : keyName;
}

bool sendWithCtrlEnter() { return QSettings().value(kSendKeyKey).toString() == kSendKeyModified; }

void setSendKeyMode(int mode) {
  // Any mode but kSendWithCtrlEnter is stored as Enter.
  QSettings().setValue(kSendKeyKey, mode == kSendWithCtrlEnter ? kSendKeyModified : kSendKeyEnter);
}

QString groupMemberNamesKey(const QString& userId, const QString& groupId) {
  // The two-argument arg() substitutes in one pass, so a "%2" inside a user id stays as it is.
  return QStringLiteral("group/member_names/%1/%2").arg(userId, groupId);
}

bool showGroupMemberNames(const QString& userId, const QString& groupId) {
  const QString key = groupMemberNamesKey(userId, groupId);
  QHash<QString, bool>& cache = memberNamesCache();
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return found.value();
  const bool show = QSettings().value(key, true).toBool();
  cache.insert(key, show);
  return show;
}

void setShowGroupMemberNames(const QString& userId, const QString& groupId, bool show) {
  const QString key = groupMemberNamesKey(userId, groupId);
  QSettings settings;
  if (show) {
    settings.remove(key);
  } else {
    settings.setValue(key, false);
  }
  // Keeps the map in step with the store; otherwise showGroupMemberNames would go on returning the
  // value it read first.
  memberNamesCache().insert(key, show);
}

QKeySequence lockShortcut() {
  const QSettings settings;
  if (!settings.contains(kLockShortcutKey)) return QKeySequence(Qt::CTRL | Qt::Key_L);
  const QString text = settings.value(kLockShortcutKey).toString();
  if (text.isEmpty()) return QKeySequence();
  const QKeySequence parsed = QKeySequence::fromString(text, QKeySequence::PortableText);
  return isUsable(parsed) ? parsed : QKeySequence(Qt::CTRL | Qt::Key_L);
}

void setLockShortcut(const QKeySequence& sequence) {
  // An empty sequence becomes empty text, which lockShortcut returns as no shortcut; only removing
  // the key restores the default.
  QSettings().setValue(kLockShortcutKey, sequence.toString(QKeySequence::PortableText));
}

void resetLockShortcut() { QSettings().remove(kLockShortcutKey); }

}  // namespace pellumo::desktop
