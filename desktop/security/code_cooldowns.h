// Resend countdowns of verification codes, per normalised phone number or e-mail address.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace pellumo::desktop {

// Ends of the countdowns on the monotonicMs clock. The process-wide table is shared by the login
// forms and the bind-contact dialog, so one target shows one countdown everywhere; a form that
// needs a countdown of its own owns a table by value.
class CodeCooldowns : public QObject {
  Q_OBJECT

 public:
  explicit CodeCooldowns(QObject* parent = nullptr);

  // Created on first use, kept until the program exits.
  [[nodiscard]] static CodeCooldowns& instance();
  // Trimmed and lower-cased; white space removed, and for phone numbers also "-", "(", ")", ".".
  [[nodiscard]] static QString normalizeTarget(const QString& target);

  // Starts or replaces the target's countdown; 0 seconds ends it; an empty target or negative
  // seconds change nothing.
  void start(const QString& target, int seconds, qint64 nowMs);
  // Whole seconds left, rounded up; 0 when there is no running countdown.
  [[nodiscard]] int remainingSeconds(const QString& target, qint64 nowMs) const;
  void clear();

 signals:
  void changed();

 private:
  QHash<QString, qint64> until_;
};

}  // namespace pellumo::desktop
