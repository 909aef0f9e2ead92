/*
 * Turns loosely typed JSON values into ids and integers without failing: a value of an unusable
 * type ends as empty text, 0 or an empty list.
 */
#include "desktop/calls/call_json.h"

#include <QJsonArray>

#include <cmath>

namespace pellumo::desktop::calls {

QString jsonIdString(const QJsonValue& value) {
  if (value.isDouble()) return QString::number(value.toInteger());
  return value.toString();
}

qint64 jsonInt64(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = std::trunc(value.toDouble());
    // Out of range (or not a number) reads as 0 rather than an undefined conversion.
    if (!(number >= -9.2e18 && number <= 9.2e18)) return 0;
    return qint64(number);
  }
  bool ok = false;
  const qint64 parsed = value.toString().toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

QList<QString> jsonIdList(const QJsonValue& value, int limit, const QString& kept) {
  QList<QString> ids;
  const QJsonArray list = value.toArray();
  for (const QJsonValue& element : list) {
    // Only without `kept` can the scan stop at the limit, since `kept` may stand later: limit 2
    // and `kept` "9" turn [4, 5, 6, 9] into 4, 5, 9. Repeats are not removed.
    if (ids.size() >= limit && kept.isEmpty()) break;
    QString id = jsonIdString(element);
    if (id.isEmpty() || (ids.size() >= limit && id != kept)) continue;
    ids.append(std::move(id));
  }
  return ids;
}

}  // namespace pellumo::desktop::calls
