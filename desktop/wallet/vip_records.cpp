/*
 * Turns the server's JSON replies into VIP records and formats their dates and plan lengths for
 * display. The two readers differ in strictness: a status is accepted with whatever valid plans it
 * has, while a purchase is refused whole if one required field is missing or out of range. Numeric
 * fields that cannot be read become 0 or no value, which the range checks then catch.
 */
#include "desktop/wallet/vip_records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "desktop/host/json_values.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_amount.h"

namespace pellumo::desktop {
namespace {

// Timestamps that may come as numbers or as decimal strings.
qint64 wholeNumber(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number) return 0;
    // Up to 2^53 - 1 a double holds each whole number exactly; beyond that the digits may already
    // be rounded, so the value counts as unreadable.
    if (std::fabs(number) > 9007199254740991.0) return 0;
    return static_cast<qint64>(number);
  }
  return parseCoinAmount(value).value_or(0);
}

// An id as a number or a decimal string; a number keeps every digit, past 2^53 as well.
qint64 idNumber(const QJsonValue& value) {
  if (value.isDouble()) return jsonInteger(value).value_or(0);
  return parseCoinAmount(value).value_or(0);
}

}  // namespace

std::optional<VipStatus> parseVipStatus(const QByteArray& data) {
  // Malformed JSON gives an empty object here, which then fails the "plans" check below.
  const QJsonObject o = QJsonDocument::fromJson(data).object();
  const QJsonValue plans = o.value(QLatin1StringView("plans"));
  if (!plans.isArray()) return std::nullopt;
  VipStatus status;
  const QJsonArray elements = plans.toArray();
  // The limit counts accepted plans, not elements: if the first 2 of 30 are invalid, 26 are read
  // and 24 kept.
  for (qsizetype i = 0; i < elements.size() && status.plans.size() < kVipPlanLimit; ++i) {
    const QJsonObject p = elements.at(i).toObject();
    // toInt(0) yields 0 for a missing value, a string or a fraction such as 1.5, so such a plan is
    // skipped below.
    const int months = p.value(QLatin1StringView("months")).toInt(0);
    const std::optional<qint64> price = parseCoinAmount(p.value(QLatin1StringView("price")));
    if (!price || months <= 0 || *price <= 0) continue;
    status.plans.append(VipPlan{months, *price});
  }
  status.vipUntilMs = wholeNumber(o.value(QLatin1StringView("vip_until_ms")));
  status.isVip = o.value(QLatin1StringView("is_vip")).toBool(false);
  return status;
}

std::optional<VipPurchase> parseVipPurchase(const QByteArray& data) {
  const QJsonObject o = QJsonDocument::fromJson(data).object();
  const qint64 txn = idNumber(o.value(QLatin1StringView("txn_id")));
  const qint64 until = wholeNumber(o.value(QLatin1StringView("vip_until_ms")));
  const int months = o.value(QLatin1StringView("months")).toInt(0);
  const std::optional<qint64> amount = parseCoinAmount(o.value(QLatin1StringView("amount")));
  const std::optional<qint64> balance = parseCoinAmount(o.value(QLatin1StringView("balance")));
  // A balance of 0 is accepted, since a purchase may use up the last coins; the amount and the end
  // time must be positive.
  if (txn <= 0 || months <= 0 || !amount || *amount <= 0 || !balance || *balance < 0 || until <= 0)
    return std::nullopt;
  VipPurchase purchase;
  purchase.txnId = QString::number(txn);
  purchase.months = months;
  purchase.amount = *amount;
  purchase.balance = *balance;
  purchase.vipUntilMs = until;
  return purchase;
}

QString vipDateText(qint64 ms) {
  // Without this check, 0 would be shown as a date around the start of 1970.
  if (ms <= 0) return QString();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd"));
}

QString vipMonthsText(const I18n& i18n, int months) {
  if (months == 1) return i18n.tr(QStringLiteral("vip.month_one"));
  // The count in the digits the language writes its prices in, so that one list reads in one system.
  const QHash<QString, QString> args{{QStringLiteral("count"), localeForLanguage(i18n.language).toString(months)}};
  // 1 month has a text of its own, 2 to 10 use "vip.months", and 11 or more use "vip.months_many",
  // so 12 takes the last.
  if (months >= 11) return i18n.trCount(QStringLiteral("vip.months_many"), months, args);
  return i18n.trCount(QStringLiteral("vip.months"), months, args);
}

}  // namespace pellumo::desktop
