// Strict readers of JSON values shared by the remote documents.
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

}  // namespace pellumo::desktop
