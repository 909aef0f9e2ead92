/*
 * Reads JSON values strictly, giving an empty string or nullopt for a wrong type rather than
 * converting it.
 */
#include "desktop/host/json_values.h"

#include <QVariant>

#include <cmath>

namespace pellumo::desktop {

QString jsonString(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers that were written as such keep all 64 bits; doubles only count when whole.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // The upper bound is exclusive: 2^63 is one more than qint64 holds, while -2^63 fits exactly.
    // Casting a double outside this range would be undefined.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Takes ids sent as text or as whole numbers: 42 and "42" both give "42", 4.5 gives an empty
// string.
QString jsonIdExact(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    const std::optional<qint64> number = jsonInteger(value);
    return number ? QString::number(*number) : QString();
}

}  // namespace pellumo::desktop
