/*
 * Turns reply bodies into wallet records, looking fields up by name and tolerating what is
 * missing. Each parser that returns an optional first checks the fields its record cannot do
 * without and gives nullopt if they fail, which CoinOps reports as code 1003. Less important
 * fields are read leniently and do not cause a refusal. Lists drop unusable elements one by one
 * and stop at a limit, so one bad entry does not cost the rest. The functions share no state,
 * which lets CoinOps run them off the GUI thread.
 */
#include "desktop/wallet/coin_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/wallet/coin_amount.h"
#include "desktop/wallet/coin_rules.h"

namespace pellumo::desktop {
namespace {

// Broken JSON, or a top-level array, gives an empty object here. The parsers need no error path of
// their own: their checks for required fields catch it.
QJsonObject objectOf(const QByteArray& data) { return QJsonDocument::fromJson(data).object(); }

// A value that is not a string comes out empty, so a numeric status reads the same as a missing
// one.
QString text(const QJsonObject& object, QLatin1StringView name) { return object.value(name).toString(); }

// Only a JSON true counts. The number 1 and the string "true" both give false.
bool flag(const QJsonObject& object, QLatin1StringView name) { return object.value(name).toBool(false); }

// Narrows to int, so it is meant for counts. Coin totals and times stay qint64.
int smallAmount(const QJsonObject& object, QLatin1StringView name) {
  return static_cast<int>(jsonAmountField(object, name));
}

}  // namespace

std::optional<TransferInfo> parseTransferInfo(const QByteArray& data) {
  const QJsonObject o = objectOf(data);
  TransferInfo info;
  info.transferId = jsonIdField(o, QLatin1StringView("transfer_id"));
  // parseCoinAmount returns an optional, so an unreadable amount can be told from a real 0. The
  // fields read with jsonAmountField below have no such signal and must not decide whether the
  // record is valid.
  const std::optional<qint64> amount = parseCoinAmount(o.value(QLatin1StringView("amount")));
  // A transfer needs an id and an amount above zero. This parser also reads the replies to sending
  // and accepting, so a refusal there keeps the form's transaction id for a repeat.
  if (info.transferId.isEmpty() || !amount || *amount <= 0) return std::nullopt;
  info.amount = *amount;
  info.convId = jsonIdField(o, QLatin1StringView("conv_id"));
  info.fromId = jsonIdField(o, QLatin1StringView("from_id"));
  info.toId = jsonIdField(o, QLatin1StringView("to_id"));
  info.remark = text(o, QLatin1StringView("remark"));
  info.status = text(o, QLatin1StringView("status"));
  info.expireMs = jsonAmountField(o, QLatin1StringView("expire_ms"));
  info.createdMs = jsonAmountField(o, QLatin1StringView("created_ms"));
  info.finishedMs = jsonAmountField(o, QLatin1StringView("finished_ms"));
  return info;
}

std::optional<RedPacketOpen> parseRedPacketOpen(const QByteArray& data) {
  const QJsonObject o = objectOf(data);
  const std::optional<qint64> amount = parseCoinAmount(o.value(QLatin1StringView("amount")));
  // The amount alone decides whether the reply is usable. Unlike in a transfer, 0 passes, so
  // callers should look at alreadyClaimed and status as well.
  if (!amount) return std::nullopt;
  RedPacketOpen open;
  open.amount = *amount;
  open.alreadyClaimed = flag(o, QLatin1StringView("already_claimed"));
  open.status = text(o, QLatin1StringView("status"));
  open.remainCount = jsonAmountField(o, QLatin1StringView("remain_count"));
  return open;
}

std::optional<CoinBalanceAfter> parseCoinBalanceAfter(const QByteArray& data) {
  const QJsonObject o = objectOf(data);
  const std::optional<qint64> balance = parseCoinAmount(o.value(QLatin1StringView("balance")));
  const std::optional<qint64> frozen = parseCoinAmount(o.value(QLatin1StringView("frozen")));
  // Both figures must be present and not negative, so a half-read reply cannot show a wrong
  // balance. An account with 0 and 0 is valid.
  if (!balance || !frozen || *balance < 0 || *frozen < 0) return std::nullopt;
  CoinBalanceAfter after;
  after.balance = *balance;
  after.frozen = *frozen;
  after.status = text(o, QLatin1StringView("status"));
  after.orderId = jsonIdField(o, QLatin1StringView("order_id"));
  return after;
}

std::optional<RedPacketInfo> parseRedPacketInfo(const QByteArray& data) {
  const QJsonObject o = objectOf(data);
  RedPacketInfo info;
  info.packetId = jsonIdField(o, QLatin1StringView("packet_id"));
  const std::optional<qint64> total = parseCoinAmount(o.value(QLatin1StringView("total_amount")));
  // Checked before the other fields are read: without an id or a total the packet is refused,
  // however many claims it lists.
  if (info.packetId.isEmpty() || !total) return std::nullopt;
  info.totalAmount = *total;
  info.convId = jsonIdField(o, QLatin1StringView("conv_id"));
  info.senderId = jsonIdField(o, QLatin1StringView("sender_id"));
  info.senderName = text(o, QLatin1StringView("sender_name"));
  info.type = text(o, QLatin1StringView("type"));
  info.count = smallAmount(o, QLatin1StringView("count"));
  info.remainAmount = jsonAmountField(o, QLatin1StringView("remain_amount"));
  info.remainCount = smallAmount(o, QLatin1StringView("remain_count"));
  info.greeting = text(o, QLatin1StringView("greeting"));
  info.status = text(o, QLatin1StringView("status"));
  info.expireMs = jsonAmountField(o, QLatin1StringView("expire_ms"));
  info.myAmount = jsonAmountField(o, QLatin1StringView("my_amount"));
  // A packet has at most kRedPacketMaxCount claims: a longer list is cut there, unread.
  const QJsonArray claims = o.value(QLatin1StringView("claims")).toArray();
  // The limit counts the claims kept, not the elements seen, so skipped ones do not use up room.
  for (qsizetype i = 0; i < claims.size() && info.claims.size() < kRedPacketMaxCount; ++i) {
    const QJsonObject c = claims.at(i).toObject();
    const std::optional<qint64> amount = parseCoinAmount(c.value(QLatin1StringView("amount")));
    // A claim without a readable amount is left out rather than shown as 0. The packet's own
    // counts come from the server and are not adjusted, so they can differ from the list's length.
    if (!amount) continue;
    RedPacketClaim claim;
    claim.userId = jsonIdField(c, QLatin1StringView("user_id"));
    claim.name = text(c, QLatin1StringView("name"));
    claim.amount = *amount;
    claim.claimedMs = jsonAmountField(c, QLatin1StringView("claimed_ms"));
    claim.best = flag(c, QLatin1StringView("best"));
    info.claims.append(claim);
  }
  return info;
}

// For callers holding raw bytes. CoinOps passes an object that is already decoded to the other
// overload, which does the work.
QList<CashOrder> parseCashOrders(const QByteArray& data, bool* hasMore, qsizetype maxOrders) {
  return parseCashOrders(objectOf(data), hasMore, maxOrders);
}

QList<CashOrder> parseCashOrders(const QJsonObject& o, bool* hasMore, qsizetype maxOrders) {
  // Written before the loop, so the caller's flag is set even when no orders came. A null pointer
  // means the caller does not want it.
  if (hasMore) *hasMore = flag(o, QLatin1StringView("has_more"));
  QList<CashOrder> orders;
  const QJsonArray elements = o.value(QLatin1StringView("orders")).toArray();
  for (qsizetype i = 0; i < elements.size(); ++i) {
    // Tested before the next element is read. With a limit of 20 and usable orders, 20 elements
    // leave the server's flag as it is, while a 21st sets it to true even if the server said
    // false.
    if (orders.size() >= maxOrders) {
      if (hasMore) *hasMore = true;
      break;
    }
    const QJsonObject e = elements.at(i).toObject();
    CashOrder order;
    order.id = jsonIdField(e, QLatin1StringView("id"));
    // Orders are paged by id, so one without an id could not serve as the start of the next page.
    if (order.id.isEmpty()) continue;
    order.kind = text(e, QLatin1StringView("kind"));
    order.amount = jsonAmountField(e, QLatin1StringView("amount"));
    // A missing or non-integer status becomes 0, which cannot be told from a 0 that was sent.
    order.status = e.value(QLatin1StringView("status")).toInt(0);
    order.note = text(e, QLatin1StringView("note"));
    order.rejectReason = text(e, QLatin1StringView("reject_reason"));
    order.createdMs = jsonAmountField(e, QLatin1StringView("created_ms"));
    order.reviewedMs = jsonAmountField(e, QLatin1StringView("reviewed_ms"));
    orders.append(order);
  }
  return orders;
}

std::optional<ExchangeInfo> parseExchangeInfo(const QByteArray& data) {
  const QJsonObject o = objectOf(data);
  ExchangeInfo info;
  info.exchangeId = jsonIdField(o, QLatin1StringView("exchange_id"));
  info.status = text(o, QLatin1StringView("status"));
  // The status must be one of these three, spelled exactly. Any other text refuses the whole
  // record, so callers have only these cases to handle.
  const bool knownStatus = info.status == QLatin1StringView("pending") ||
                           info.status == QLatin1StringView("succeeded") || info.status == QLatin1StringView("failed");
  if (info.exchangeId.isEmpty() || !knownStatus) return std::nullopt;
  info.appId = jsonIdField(o, QLatin1StringView("app_id"));
  info.direction = text(o, QLatin1StringView("direction"));
  info.amount = jsonAmountField(o, QLatin1StringView("amount"));
  info.failReason = text(o, QLatin1StringView("fail_reason"));
  info.balance = jsonAmountField(o, QLatin1StringView("balance"));
  info.frozen = jsonAmountField(o, QLatin1StringView("frozen"));
  info.createdMs = jsonAmountField(o, QLatin1StringView("created_ms"));
  info.finishedMs = jsonAmountField(o, QLatin1StringView("finished_ms"));
  return info;
}

std::optional<QList<ExchangeApp>> parseExchangeApps(const QByteArray& data) {
  const QJsonValue apps = objectOf(data).value(QLatin1StringView("apps"));
  // A missing list is a failed read, while an empty array is a valid answer with no apps.
  if (!apps.isArray()) return std::nullopt;
  QList<ExchangeApp> out;
  const QJsonArray elements = apps.toArray();
  for (qsizetype i = 0; i < elements.size() && out.size() < kExchangeAppLimit; ++i) {
    const QJsonObject e = elements.at(i).toObject();
    ExchangeApp app;
    app.appId = jsonIdField(e, QLatin1StringView("app_id"));
    app.name = text(e, QLatin1StringView("name"));
    app.iconUrl = text(e, QLatin1StringView("icon_url"));
    // The default of 1 applies only when the minimum cannot be read. A minimum sent as 0 stays 0
    // and drops the app below.
    app.min = parseCoinAmount(e.value(QLatin1StringView("min"))).value_or(1);
    app.max = jsonAmountField(e, QLatin1StringView("max"));
    // The range must hold at least one amount: a minimum and maximum of 50 pass, but 50 with a
    // maximum of 49 is skipped. Skipped apps do not count towards the limit.
    if (app.appId.isEmpty() || app.name.isEmpty() || app.min <= 0 || app.max < app.min) continue;
    out.append(app);
  }
  return out;
}

// Counts UTF-8 bytes after trimming, not characters: 21 three-byte characters make 63 and fit, 22
// make 66 and do not. Text of spaces alone has 0 bytes and fails. CoinOps::exchange sends the
// trimmed text, so what is measured here is what goes out.
bool isExternalAccount(const QString& account) {
  const qsizetype bytes = account.trimmed().toUtf8().size();
  return bytes >= 1 && bytes <= 64;
}

}  // namespace pellumo::desktop
