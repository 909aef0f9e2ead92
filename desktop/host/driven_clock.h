// A clock that moves only when told: limits measured on it pass when a test says the time went by,
// however long the machine takes.
#pragma once

#include <QObject>

namespace pellumo::desktop {

class DrivenClock : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  [[nodiscard]] qint64 nowMs() const { return nowMs_; }
  // Moves the clock on; what is due by then runs.
  void advance(qint64 ms);

 signals:
  void advanced(qint64 nowMs);

 private:
  qint64 nowMs_ = 0;
};

}  // namespace pellumo::desktop
