/*
 * Turns the JSON of balance and ledger replies into records, refusing what it cannot read instead
 * of guessing. The byte version of parseLedgerPage only decodes and passes on to the object
 * version, where readEntry checks each row. Malformed JSON needs no check of its own: it becomes
 * an empty object, whose missing fields then fail.
 */
#include "desktop/wallet/ledger_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

#include "desktop/wallet/coin_amount.h"

namespace pellumo::desktop {
namespace {

// Below 2^53, so whole milliseconds up to this bound are exact in a double and fit a qint64.
constexpr double kMaxCreatedMs = 8.64e15;

const QRegularExpression& entryIdPattern() {
  // One to 19 digits without a leading zero: "120" passes, "0" and "007" do not.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,18}")));
  return re;
}

std::optional<LedgerEntry> readEntry(const QJsonObject& o) {
  LedgerEntry entry;
  entry.entryId = o.value(QLatin1StringView("entry_id")).toString();
  entry.type = o.value(QLatin1StringView("type")).toString();
  const std::optional<qint64> delta = parseCoinAmount(o.value(QLatin1StringView("delta")));
  const QJsonValue created = o.value(QLatin1StringView("created_ms"));
  // A missing field, or an id sent as a JSON number, reads as an empty string and fails here.
  if (!entryIdPattern().match(entry.entryId).hasMatch() || entry.type.isEmpty()) return std::nullopt;
  if (!delta || *delta == 0 || !created.isDouble()) return std::nullopt;
  const double ms = created.toDouble();
  // Written as !(ms > 0) so that NaN fails too. The truncation test refuses fractions such as 1.5,
  // which the cast below would silently cut.
  if (!(ms > 0) || ms > kMaxCreatedMs || std::trunc(ms) != ms) return std::nullopt;
  entry.delta = *delta;
  entry.createdMs = static_cast<qint64>(ms);
  entry.counterpartyName = o.value(QLatin1StringView("counterparty_name")).toString();
  entry.remark = o.value(QLatin1StringView("remark")).toString();
  return entry;
}

}  // namespace

std::optional<WalletBalance> parseWalletBalance(const QByteArray& data) {
  const QJsonObject o = QJsonDocument::fromJson(data).object();
  const std::optional<qint64> balance = parseCoinAmount(o.value(QLatin1StringView("balance")));
  const std::optional<qint64> frozen = parseCoinAmount(o.value(QLatin1StringView("frozen")));
  if (!balance || !frozen || *balance < 0 || *frozen < 0) return std::nullopt;
  return WalletBalance{*balance, *frozen, o.value(QLatin1StringView("has_pay_password")).toBool(false)};
}

std::optional<LedgerPage> parseLedgerPage(const QByteArray& data, qsizetype maxEntries) {
  return parseLedgerPage(QJsonDocument::fromJson(data).object(), maxEntries);
}

std::optional<LedgerPage> parseLedgerPage(const QJsonObject& o, qsizetype maxEntries) {
  const QJsonValue entries = o.value(QLatin1StringView("entries"));
  const QJsonValue cursor = o.value(QLatin1StringView("next_cursor"));
  // The cursor must be present as a string even on the last page, where it is empty.
  if (!entries.isArray() || !cursor.isString()) return std::nullopt;
  LedgerPage page;
  page.nextCursor = cursor.toString();
  const QJsonArray rows = entries.toArray();
  // The limit comes before the reading: with 60 rows and a limit of 50, a broken row 55 does not
  // fail the page.
  for (qsizetype i = 0; i < rows.size() && i < maxEntries; ++i) {
    std::optional<LedgerEntry> entry = readEntry(rows.at(i).toObject());
    if (!entry) return std::nullopt;
    page.entries.append(std::move(*entry));
  }
  return page;
}

QString ledgerEntryTypeKey(const QString& type) {
  static const QSet<QString> known{
      QStringLiteral("recharge"),        QStringLiteral("withdraw"),           QStringLiteral("transfer_in"),
      QStringLiteral("transfer_out"),    QStringLiteral("red_packet_send"),    QStringLiteral("red_packet_receive"),
      QStringLiteral("refund"),          QStringLiteral("exchange"),           QStringLiteral("vip"),
      QStringLiteral("adjust")};
  // Only listed types become part of a key, so a type the server adds later still gets a general
  // text.
  if (known.contains(type)) return QStringLiteral("wallet.") + type;
  return QStringLiteral("wallet.other");
}

}  // namespace pellumo::desktop
