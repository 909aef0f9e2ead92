// How coin amounts and ids are read from any wallet JSON: replies, push payloads.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace pellumo::desktop {

// A whole JSON number within ±(2^53 − 1), or a string of an optional "-" and 1 to 19 digits without
// leading zeros that fits 64 bits; anything else is no amount.
[[nodiscard]] std::optional<qint64> parseCoinAmount(const QJsonValue& value);

// A number becomes the decimal text of its integral value (1.5 reads "0"), a string stays as it is,
// anything else is empty.
[[nodiscard]] QString jsonIdField(const QJsonObject& object, QLatin1StringView name);

// The member's amount, 0 when it is missing or unreadable.
[[nodiscard]] qint64 jsonAmountField(const QJsonObject& object, QLatin1StringView name);

}  // namespace pellumo::desktop
