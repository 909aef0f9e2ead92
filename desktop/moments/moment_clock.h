// Relative times of many moments against one "now": the local day boundaries are worked out once a
// day and the date of an older moment once, instead of a time-zone conversion for every card.
#pragma once

#include <QHash>
#include <QString>

namespace pellumo::desktop {

class I18n;

class MomentClock {
 public:
  // Milliseconds since the epoch; the boundaries move when the local day does.
  void setNow(qint64 nowMs);
  // The card's time text for a creation time, as of the last setNow.
  [[nodiscard]] QString relativeTime(qint64 createdMs, const I18n& i18n);

 private:
  qint64 now_ = 0;
  bool dayKnown_ = false;
  qint64 todayStart_ = 0;
  qint64 tomorrowStart_ = 0;
  qint64 yesterdayStart_ = 0;
  qint64 yearStart_ = 0;
  // Date texts of moments before yesterday, by creation time, for the current day.
  QHash<qint64, QString> dates_;
};

}  // namespace pellumo::desktop
