// Reading ids and numbers of the call services' JSON, which may send them as numbers or text.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

// Kept in a namespace of their own: other areas have helpers of the same names.
namespace pellumo::desktop::calls {

// A number as the decimal text of its integer value, anything else as its string value.
[[nodiscard]] QString jsonIdString(const QJsonValue& value);
// A number truncated toward zero, else its text parsed as a base-10 integer; 0 when that fails.
[[nodiscard]] qint64 jsonInt64(const QJsonValue& value);
// Each element of an array through jsonIdString, empty results left out: the first `limit`, and
// `kept` besides wherever it stands.
[[nodiscard]] QList<QString> jsonIdList(const QJsonValue& value, int limit, const QString& kept = {});

}  // namespace pellumo::desktop::calls
