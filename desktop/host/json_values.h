// Strict readers of JSON values: numbers are read as written, never through a double when whole.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace pellumo::desktop {

// The value's string, or empty for any other JSON type.
[[nodiscard]] QString jsonString(const QJsonValue& value);

// A JSON number with an integral value that fits in 64 bits.
[[nodiscard]] std::optional<qint64> jsonInteger(const QJsonValue& value);

// An id as the server sent it: a string unchanged, a whole number in decimal with every digit
// (ids pass 2^53, where a double starts to round), anything else empty.
[[nodiscard]] QString jsonIdExact(const QJsonValue& value);

}  // namespace pellumo::desktop
