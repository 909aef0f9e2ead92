/*
 * Stores for each normalised target the clock time at which its resend countdown ends. Both start
 * and remainingSeconds normalise first, so "+49 (15)" and "+4915" share one entry. An entry that
 * has run out reads as 0 and stays in the table until it is replaced, ended or cleared.
 */
#include "desktop/security/code_cooldowns.h"

#include <QRegularExpression>

namespace pellumo::desktop {

CodeCooldowns::CodeCooldowns(QObject* parent) : QObject(parent) {}

CodeCooldowns& CodeCooldowns::instance() {
  static CodeCooldowns table;  // shared by every account, destroyed at exit
  return table;
}

QString CodeCooldowns::normalizeTarget(const QString& target) {
  static const QRegularExpression emailSpace(QStringLiteral("\\s"));
  static const QRegularExpression phoneSeparators(QStringLiteral("[\\s\\-().]"));
  QString key = target.trimmed().toLower();
  key.remove(key.contains(QLatin1Char('@')) ? emailSpace : phoneSeparators);
  return key;
}

void CodeCooldowns::start(const QString& target, int seconds, qint64 nowMs) {
  const QString key = normalizeTarget(target);
  if (key.isEmpty() || seconds < 0) return;
  if (seconds == 0) {
    until_.remove(key);
  } else {
    until_.insert(key, nowMs + qint64(seconds) * 1000);
  }
  emit changed();
}

int CodeCooldowns::remainingSeconds(const QString& target, qint64 nowMs) const {
  const QString key = normalizeTarget(target);
  if (key.isEmpty()) return 0;
  const qint64 until = until_.value(key, 0);
  if (nowMs >= until) return 0;
  // Adding 999 rounds up: 1 ms left gives 1000 / 1000 = 1, so 0 appears only once the end is
  // reached.
  return int((until - nowMs + 999) / 1000);
}

void CodeCooldowns::clear() {
  until_.clear();
  emit changed();
}

}  // namespace pellumo::desktop
