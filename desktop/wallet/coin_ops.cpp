/*
 * Turns wallet actions into REST calls and hands the outcome back as a code with a value. Large
 * reads go through getRead, single records through get, and pay-password changes through
 * sendCodeOnly. Money-moving calls check their input, build a JSON body and pass through write to
 * postWrite, which picks a transaction id with txnIdFor and settles it when the reply arrives. Two
 * tables hold those ids: txnIds_ per context object and unconfirmedTxnIds_ across contexts. When a
 * paid transfer or red packet reports an undelivered card, retryCard posts the same bytes again on
 * a timer until endCardRetry reports the result.
 */
#include "desktop/wallet/coin_ops.h"

#include <QJsonArray>
#include <QTimer>
#include <QUuid>

#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"
#include "desktop/wallet/coin_amount.h"
#include "desktop/wallet/coin_readers.h"
#include "desktop/security/monotonic_clock.h"

namespace pellumo::desktop {
namespace {

QByteArray compact(const QJsonObject& body) { return QJsonDocument(body).toJson(QJsonDocument::Compact); }

// Coins travel as decimal text, because a JSON number read as a double is exact only up to 2^53:
// 9007199254740993 keeps its last digit as a string.
QString amountText(qint64 amount) { return QString::number(amount); }

// The request without its pay password: two submissions with the same key are one transaction.
QByteArray idempotencyKey(const QString& path, QJsonObject body) {
  // The body is a copy, so the caller still sends its password. QJsonObject keeps its keys sorted,
  // so the order of inserts does not change the key. Three months of VIP give
  // ["/v1/wallet/vip",{"months":3}], whatever password was typed.
  body.remove(QStringLiteral("pay_password"));
  return QJsonDocument(QJsonArray{path, body}).toJson(QJsonDocument::Compact);
}

// Has the parser shape that write expects: an empty optional turns a successful reply into code
// 1003. Broken JSON yields an empty object and ends the same way as a missing id.
std::optional<QString> readPacketId(const QByteArray& data) {
  const QString id = jsonIdField(QJsonDocument::fromJson(data).object(), QLatin1StringView("packet_id"));
  if (id.isEmpty()) return std::nullopt;
  return id;
}

// Maps a read's reply: 0 with the value, 1003 when a success cannot be read, else -1 or the code.
template <typename T>
void deliverRead(const ApiResult& result, const std::optional<T>& value,
                 const std::function<void(int, const T&)>& done) {
  // The order of the checks gives the codes their meaning: a network failure is ruled out before
  // the code is looked at, and the value only counts once both are fine. On failure the callback
  // gets a default-built T, so it must look at the code first.
  if (!done) return;
  if (result.networkError) return done(-1, T());
  if (result.code != 0) return done(result.code, T());
  if (!value) return done(1003, T());
  done(0, *value);
}

// A GET whose answer may hold a long list: read where the answer is decoded, off the GUI thread
// when it is large, then mapped as deliverRead does.
template <typename T>
void getRead(ApiClient& api, const QString& path, QObject* context, std::optional<T> (*parse)(const QByteArray&),
             std::function<void(int, const T&)> done) {
  // The reply can arrive after the context is destroyed. The QPointer is null by then and the
  // callback is dropped, as it also is for a null context. The parser is a plain function pointer,
  // so the reading step shares no object with the GUI thread.
  QPointer<QObject> guard(context);
  api.requestRead<std::optional<T>>(
      "GET", path, QByteArray(), {}, [parse](const ApiResult& result) { return parse(result.data); },
      [guard, done = std::move(done)](const ApiResult& result, const std::optional<T>& value) {
        if (!guard) return;
        deliverRead(result, value, done);
      });
}

}  // namespace

// The client is kept by reference and must outlive this object.
CoinOps::CoinOps(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

CoinOps::~CoinOps() = default;

// Hands over the raw result, so the handler does its own parsing in the reply callback. Replies
// that may hold long lists use getRead instead.
void CoinOps::get(const QString& path, QObject* context, std::function<void(const ApiResult&)> handler) {
  QPointer<QObject> guard(context);
  api_.request("GET", path, QByteArray(), [guard, handler = std::move(handler)](const ApiResult& result) {
    if (!guard) return;
    handler(result);
  });
}

void CoinOps::loadVipPlans(QObject* context, std::function<void(int, const VipStatus&)> done) {
  getRead<VipStatus>(api_, QStringLiteral("/v1/wallet/vip/plans"), context, &parseVipStatus, std::move(done));
}

void CoinOps::loadExchangeApps(QObject* context, std::function<void(int, const QList<ExchangeApp>&)> done) {
  getRead<QList<ExchangeApp>>(api_, QStringLiteral("/v1/wallet/exchange/apps"), context, &parseExchangeApps,
                              std::move(done));
}

void CoinOps::exchangeInfo(const QString& exchangeId, QObject* context,
                           std::function<void(int, const ExchangeInfo&)> done) {
  get(QStringLiteral("/v1/wallet/exchange/") + encodePathSegment(exchangeId), context,
      [done = std::move(done)](const ApiResult& result) {
        // A failed reply is not parsed. It passes an empty optional, and deliverRead returns on
        // the error before it would look at the value.
        deliverRead(result, result.ok() ? parseExchangeInfo(result.data) : std::nullopt, done);
      });
}

void CoinOps::transferInfo(const QString& transferId, QObject* context,
                           std::function<void(int, const TransferInfo&)> done) {
  get(QStringLiteral("/v1/wallet/transfers/") + encodePathSegment(transferId), context,
      [done = std::move(done)](const ApiResult& result) {
        deliverRead(result, result.ok() ? parseTransferInfo(result.data) : std::nullopt, done);
      });
}

void CoinOps::redPacketInfo(const QString& packetId, QObject* context,
                            std::function<void(int, const RedPacketInfo&)> done) {
  // Its claims may be a long list.
  getRead<RedPacketInfo>(api_, QStringLiteral("/v1/wallet/red-packets/") + encodePathSegment(packetId), context,
                         &parseRedPacketInfo, std::move(done));
}

void CoinOps::loadCashOrders(const QString& beforeId, QObject* context,
                             std::function<void(int, const QList<CashOrder>&, bool)> done) {
  QString path = QStringLiteral("/v1/wallet/cash-orders?limit=%1").arg(kCashOrderPage);
  // The id is appended after arg() has run, so a percent sign in it cannot be taken for a
  // placeholder. Without an id the path asks for the first page.
  if (!beforeId.isEmpty()) path += QStringLiteral("&before_id=") + restQueryValue(beforeId);
  // A page of any length is read where the answer is decoded, off the GUI thread when it is large.
  using Read = std::pair<QList<CashOrder>, bool>;
  QPointer<QObject> guard(context);
  api_.requestRead<Read>(
      "GET", path, QByteArray(), {},
      [](const ApiResult& result) {
        // The parser sets this from the server's flag, and also when it cuts the list. If 25
        // usable orders come back, 20 are kept and hasMore is true, so the caller can page on for
        // the rest.
        bool hasMore = false;
        QList<CashOrder> orders = parseCashOrders(result.dataObject(), &hasMore, kCashOrderPage);
        return Read{std::move(orders), hasMore};
      },
      [guard, done = std::move(done)](const ApiResult& result, const Read& read) {
        if (!guard || !done) return;
        if (!result.ok()) return done(result.resultCode(), {}, false);
        done(0, read.first, read.second);
      });
}

// For writes whose reply holds nothing to read. No client_txn_id is added and nothing is posted
// again from here, unlike in postWrite.
void CoinOps::sendCodeOnly(const QByteArray& method, const QString& path, const QJsonObject& body,
                           QObject* context, std::function<void(int)> done) {
  QPointer<QObject> guard(context);
  api_.request(method, path, compact(body), [guard, done = std::move(done)](const ApiResult& result) {
    if (!guard || !done) return;
    done(result.resultCode());
  });
}

void CoinOps::setPayPassword(const QString& payPassword, const QString& oldPayPassword, QObject* context,
                             std::function<void(int)> done) {
  // An empty old password means there is none to prove, and the field is then left out of the
  // body. A refused check calls done before this method returns, so callers must be ready for a
  // callback during the call itself. The other writes here refuse in the same way.
  if (!isPayPassword(payPassword) || (!oldPayPassword.isEmpty() && !isPayPassword(oldPayPassword))) {
    if (done) done(1001);
    return;
  }
  QJsonObject body{{QStringLiteral("pay_password"), payPassword}};
  if (!oldPayPassword.isEmpty()) body.insert(QStringLiteral("old_pay_password"), oldPayPassword);
  sendCodeOnly("PUT", QStringLiteral("/v1/wallet/pay-password"), body, context, std::move(done));
}

void CoinOps::resetPayPassword(const QString& code, const QString& payPassword, QObject* context,
                               std::function<void(int)> done) {
  // Spaces are dropped so that a code typed in groups still passes: "12 34 56" becomes "123456".
  // The result must meet the same rule as a pay password.
  QString cleaned = code;
  cleaned.remove(QLatin1Char(' '));
  if (!isPayPassword(payPassword) || !isPayPassword(cleaned)) {
    if (done) done(1001);
    return;
  }
  const QJsonObject body{{QStringLiteral("code"), cleaned}, {QStringLiteral("pay_password"), payPassword}};
  sendCodeOnly("POST", QStringLiteral("/v1/wallet/pay-password/reset"), body, context, std::move(done));
}

void CoinOps::sendTransfer(const QString& toUserId, qint64 amount, const QString& remark, const QString& payPassword,
                           QObject* context, std::function<void(int, const TransferInfo&)> done) {
  // The remark is limited to 100 code points, not QString units. Sixty emoji outside the basic
  // plane take 120 units but count as 60 here, so they pass.
  if (toUserId.isEmpty() || amount <= 0 || remark.toUcs4().size() > 100 || !isPayPassword(payPassword)) {
    if (done) done(1001, TransferInfo());
    return;
  }
  const QJsonObject body{{QStringLiteral("to_user_id"), toUserId},
                         {QStringLiteral("amount"), amountText(amount)},
                         {QStringLiteral("remark"), remark},
                         {QStringLiteral("pay_password"), payPassword}};
  write<TransferInfo>(QStringLiteral("/v1/wallet/transfers"), body, context, &parseTransferInfo, std::move(done), true);
}

void CoinOps::acceptTransfer(const QString& transferId, QObject* context,
                             std::function<void(int, const TransferInfo&)> done) {
  // The body is empty, so the path with its transfer id is what tells one acceptance from another
  // in the idempotency key.
  const QString path = QStringLiteral("/v1/wallet/transfers/") + encodePathSegment(transferId) + QStringLiteral("/accept");
  write<TransferInfo>(path, QJsonObject(), context, &parseTransferInfo, std::move(done), false);
}

void CoinOps::sendRedPacket(const RedPacketRequest& request, const QString& payPassword, QObject* context,
                            std::function<void(int, const QString&)> done) {
  if (checkRedPacketRequest(request) != 0 || !isPayPassword(payPassword)) {
    if (done) done(1001, QString());
    return;
  }
  QJsonObject body{{QStringLiteral("conv_id"), request.convId},
                   {QStringLiteral("type"), request.type},
                   {QStringLiteral("total_amount"), amountText(request.totalAmount)},
                   {QStringLiteral("count"), request.count},
                   {QStringLiteral("greeting"), request.greeting},
                   {QStringLiteral("pay_password"), payPassword}};
  // Left out when empty. The field is part of the idempotency key, so the same packet for another
  // user is a separate transaction.
  if (!request.toUserId.isEmpty()) body.insert(QStringLiteral("to_user_id"), request.toUserId);
  write<QString>(QStringLiteral("/v1/wallet/red-packets"), body, context, &readPacketId, std::move(done), true);
}

void CoinOps::openRedPacket(const QString& packetId, QObject* context,
                            std::function<void(int, const RedPacketOpen&)> done) {
  const QString path = QStringLiteral("/v1/wallet/red-packets/") + encodePathSegment(packetId) + QStringLiteral("/open");
  write<RedPacketOpen>(path, QJsonObject(), context, &parseRedPacketOpen, std::move(done), false);
}

void CoinOps::exchange(const QString& appId, const QString& direction, qint64 amount, const QString& externalAccount,
                       const QString& payPassword, QObject* context, std::function<void(int, const ExchangeInfo&)> done) {
  // The direction must match exactly. Only "out" needs the pay password, and a password passed
  // along with "in" is neither checked nor sent.
  const bool out = direction == QLatin1StringView("out");
  const bool in = direction == QLatin1StringView("in");
  if ((!out && !in) || appId.isEmpty() || amount <= 0 || !isExternalAccount(externalAccount) ||
      (out && !isPayPassword(payPassword))) {
    if (done) done(1001, ExchangeInfo());
    return;
  }
  // The account is trimmed before the key is built, so the same account typed with a trailing
  // space repeats the transaction instead of starting a second one.
  QJsonObject body{{QStringLiteral("app_id"), appId},
                   {QStringLiteral("direction"), direction},
                   {QStringLiteral("amount"), amountText(amount)},
                   {QStringLiteral("external_account"), externalAccount.trimmed()}};
  if (out) body.insert(QStringLiteral("pay_password"), payPassword);
  write<ExchangeInfo>(QStringLiteral("/v1/wallet/exchange"), body, context, &parseExchangeInfo, std::move(done), false);
}

void CoinOps::buyVip(int months, const QString& payPassword, QObject* context,
                     std::function<void(int, const VipPurchase&)> done) {
  if (months <= 0 || !isPayPassword(payPassword)) {
    if (done) done(1001, VipPurchase());
    return;
  }
  const QJsonObject body{{QStringLiteral("months"), months}, {QStringLiteral("pay_password"), payPassword}};
  write<VipPurchase>(QStringLiteral("/v1/wallet/vip"), body, context, &parseVipPurchase, std::move(done), false);
}

void CoinOps::recharge(qint64 amount, QObject* context, std::function<void(int, const CoinBalanceAfter&)> done,
                       const CashOrderExtras& extras) {
  if (amount <= 0) {
    if (done) done(1001, CoinBalanceAfter());
    return;
  }
  QJsonObject body{{QStringLiteral("amount"), amountText(amount)}};
  // The extras go in before write is called, so what they add counts towards the idempotency key:
  // the same amount with different extras gets its own id.
  applyCashOrderExtras(body, extras);
  write<CoinBalanceAfter>(QStringLiteral("/v1/wallet/recharge"), body, context, &parseCoinBalanceAfter,
                          std::move(done), false);
}

void CoinOps::withdraw(qint64 amount, const QString& payPassword, QObject* context,
                       std::function<void(int, const CoinBalanceAfter&)> done, const CashOrderExtras& extras) {
  if (amount <= 0 || !isPayPassword(payPassword)) {
    if (done) done(1001, CoinBalanceAfter());
    return;
  }
  QJsonObject body{{QStringLiteral("amount"), amountText(amount)}, {QStringLiteral("pay_password"), payPassword}};
  applyCashOrderExtras(body, extras);
  write<CoinBalanceAfter>(QStringLiteral("/v1/wallet/withdraw"), body, context, &parseCoinBalanceAfter,
                          std::move(done), false);
}

void CoinOps::forgetTxnIds(QObject* context) {
  // The inner table is emptied but its entry stays. txnIdFor connects to destroyed only when the
  // entry is absent, so removing it here would add a second connection on the next write.
  auto it = txnIds_.find(context);
  if (it != txnIds_.end()) it->clear();
}

// Looks for an id in the context's own table first, then among the unconfirmed ones, and creates a
// new UUID only if both have none. The context must not be null, which write ensures.
QString CoinOps::txnIdFor(QObject* context, const QByteArray& key) {
  if (!txnIds_.contains(context)) {
    // Without this removal, a later object at the same address would inherit the old ids. The
    // pointer serves only as a hash key, because the context is already being destroyed when the
    // signal fires.
    connect(context, &QObject::destroyed, this, [this, context] { txnIds_.remove(context); });
  }
  QHash<QByteArray, QString>& table = txnIds_[context];
  // Expired ids are swept before the lookup, so a stale one cannot be picked up below. With a
  // limit of 1800000 ms, an id set at 0 is still reused at 1799999 and gone at 1800000.
  const qint64 now = monotonicMs();
  for (auto it = unconfirmedTxnIds_.begin(); it != unconfirmedTxnIds_.end();) {
    if (now - it->setAtMs >= kUnconfirmedTxnTtlMs) {
      it = unconfirmedTxnIds_.erase(it);
    } else {
      ++it;
    }
  }
  QString id = table.value(key);
  if (id.isEmpty()) id = unconfirmedTxnIds_.value(key).id;
  if (id.isEmpty()) id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  table.insert(key, id);
  // Each use stamps the entry anew, so the 30 minutes run from the latest attempt. An id that came
  // from the context's table is put back here even if the sweep has just dropped it.
  unconfirmedTxnIds_.insert(key, UnconfirmedTxn{id, now});
  return id;
}

void CoinOps::postWrite(const QString& path, QJsonObject body, QObject* context, bool retryCardDelivery,
                        WriteReply reply) {
  // The key must be taken before client_txn_id goes into the body. Otherwise a repeat of the same
  // request would never find its earlier id.
  const QByteArray key = idempotencyKey(path, body);
  const QString id = txnIdFor(context, key);
  body.insert(QStringLiteral("client_txn_id"), id);
  // These exact bytes, password and id included, are kept for card retries, so the server sees the
  // same transaction again.
  const QByteArray bytes = compact(body);
  QPointer<CoinOps> self(this);
  QPointer<QObject> guard(context);
  const quint64 generation = api_.generation();
  api_.requestWithOptions("POST", path, bytes, clientIdWrite(),
               [self, guard, key, path, bytes, id, retryCardDelivery, generation,
                reply = std::move(reply)](const ApiResult& result) {
                 // Reading comes first because both the id bookkeeping and the later deliver
                 // depend on its outcome. It does not need the context or this object to be alive.
                 const bool parsed = reply.read(result);
                 if (self && result.ok()) {
                   // The server applied it: the id is spent, read or not.
                   auto it = self->unconfirmedTxnIds_.find(key);
                   // The ids are compared because the entry may have changed hands: once this id
                   // expired, another context could have stored a new one under the same key, and
                   // that one must stay.
                   if (it != self->unconfirmedTxnIds_.end() && it->id == id) self->unconfirmedTxnIds_.erase(it);
                 }
                 // Only a reply that could be read clears the context's id. After a success that
                 // could not be read, sending again from the same form repeats the same id rather
                 // than paying twice.
                 if (self && guard && parsed) {
                   QHash<QByteArray, QString>& table = self->txnIds_[guard.data()];
                   if (table.value(key) == id) table.remove(key);
                 }
                 // The payment itself went through, so the caller is still told of success below.
                 // The retries do not depend on the context and go on after the form closes.
                 if (self && retryCardDelivery && result.ok() && cardUndelivered(result.data)) {
                   ++self->pendingCardRetries_;
                   self->retryCard(path, bytes, id, 0, generation);
                 }
                 // Runs last, since the callback may destroy the form or this object and nothing
                 // after it touches either.
                 if (guard) reply.deliver(result);
               });
}

void CoinOps::retryCard(const QString& path, const QByteArray& body, const QString& clientTxnId, int attempt,
                        quint64 generation) {
  // The attempt number indexes the delay list. With 2000, 5000 and 15000 ms, attempts 0 to 2 each
  // wait their turn after the previous reply, and attempt 3 gives up. An empty list gives up at
  // once.
  if (attempt >= cardRetryDelaysMs_.size()) {
    endCardRetry(clientTxnId, false);
    return;
  }
  QTimer::singleShot(cardRetryDelaysMs_.at(attempt), this, [this, path, body, clientTxnId, attempt, generation] {
    // Another account signed in meanwhile: its client must not carry this payment.
    if (api_.generation() != generation) {
      // The count drops but cardRetryFinished is not emitted, so listeners cannot count on a
      // signal for every retry that began.
      --pendingCardRetries_;
      return;
    }
    QPointer<CoinOps> self(this);
    api_.requestWithOptions("POST", path, body, clientIdWrite(), [self, path, body, clientTxnId, attempt, generation](const ApiResult& result) {
      if (!self) return;
      if (result.ok() && !cardUndelivered(result.data)) return self->endCardRetry(clientTxnId, true);
      // A refusal (a changed pay password, a duplicate, a lock) is final: repeating it could lock
      // the user's payments.
      if (!result.networkError && result.code != 0) return self->endCardRetry(clientTxnId, false);
      // Reached after a network failure or a success whose card is still undelivered. Both may
      // pass with time, so the next delay is tried.
      self->retryCard(path, body, clientTxnId, attempt + 1, generation);
    });
  });
}

void CoinOps::endCardRetry(const QString& clientTxnId, bool delivered) {
  // Lowered before the signal, so a slot that asks pendingCardRetries() sees the count without
  // this retry.
  --pendingCardRetries_;
  emit cardRetryFinished(clientTxnId, delivered);
}

}  // namespace pellumo::desktop
