/*
 * Reads JSON members into exact 64-bit amounts or text ids, with 0 or an empty string as the field
 * readers' fallback.
 */
#include "desktop/wallet/coin_amount.h"

#include <QRegularExpression>

#include <cmath>

namespace pellumo::desktop {
namespace {

// Beyond this a double no longer tells neighbours apart: 2^53 + 1 reads as 2^53.
constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

const QRegularExpression& amountText() {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("-?(0|[1-9][0-9]{0,18})")));
  return re;
}

}  // namespace

std::optional<qint64> parseCoinAmount(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Has to precede the cast, which is undefined for NaN and for values outside qint64.
    if (!std::isfinite(number) || std::fabs(number) > kMaxSafeInteger) return std::nullopt;
    if (std::trunc(number) != number) return std::nullopt;
    return static_cast<qint64>(number);
  }
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString();
  if (!amountText().match(text).hasMatch()) return std::nullopt;
  // Nineteen digits can still overflow: 9999999999999999999 matches the pattern but fails here.
  bool ok = false;
  const qint64 amount = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return amount;
}

QString jsonIdField(const QJsonObject& object, QLatin1StringView name) {
  const QJsonValue value = object.value(name);
  if (value.isDouble()) return QString::number(value.toInteger(0));
  if (value.isString()) return value.toString();
  return QString();
}

qint64 jsonAmountField(const QJsonObject& object, QLatin1StringView name) {
  return parseCoinAmount(object.value(name)).value_or(0);
}

}  // namespace pellumo::desktop
