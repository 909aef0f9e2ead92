// The REST client of the coin wallet: details, VIP plans, exchanges, cash orders, the pay password
// and every money-moving write. Shows nothing; callers turn its codes into texts.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/host/api_result.h"
#include "desktop/wallet/coin_records.h"
#include "desktop/wallet/coin_rules.h"
#include "desktop/wallet/vip_records.h"

namespace pellumo::desktop {

class ApiClient;

// Codes given to `done`: 1001 at once when a local check fails (nothing is sent), -1 on a network
// failure, the server's code when it is not 0, 0 with the read value, 1003 when a success cannot be
// read. `done` runs only while the context object lives; money writes refuse a null context.
class CoinOps : public QObject {
  Q_OBJECT

 public:
  // An id not confirmed by the server is reused for the same request this long, across forms.
  static constexpr qint64 kUnconfirmedTxnTtlMs = 30 * 60 * 1000;
  // Cash orders asked for a page at a time; a longer answer keeps this many and pages on after them.
  static constexpr int kCashOrderPage = 20;

  explicit CoinOps(ApiClient& api, QObject* parent = nullptr);
  ~CoinOps() override;

  [[nodiscard]] ApiClient& api() const { return api_; }

  void loadVipPlans(QObject* context, std::function<void(int, const VipStatus&)> done);
  void loadExchangeApps(QObject* context, std::function<void(int, const QList<ExchangeApp>&)> done);
  void exchangeInfo(const QString& exchangeId, QObject* context, std::function<void(int, const ExchangeInfo&)> done);
  void transferInfo(const QString& transferId, QObject* context, std::function<void(int, const TransferInfo&)> done);
  void redPacketInfo(const QString& packetId, QObject* context, std::function<void(int, const RedPacketInfo&)> done);
  void loadCashOrders(const QString& beforeId, QObject* context,
                      std::function<void(int, const QList<CashOrder>&, bool hasMore)> done);

  void setPayPassword(const QString& payPassword, const QString& oldPayPassword, QObject* context,
                      std::function<void(int)> done);
  void resetPayPassword(const QString& code, const QString& payPassword, QObject* context,
                        std::function<void(int)> done);

  void sendTransfer(const QString& toUserId, qint64 amount, const QString& remark, const QString& payPassword,
                    QObject* context, std::function<void(int, const TransferInfo&)> done);
  void acceptTransfer(const QString& transferId, QObject* context, std::function<void(int, const TransferInfo&)> done);
  void sendRedPacket(const RedPacketRequest& request, const QString& payPassword, QObject* context,
                     std::function<void(int, const QString& packetId)> done);
  void openRedPacket(const QString& packetId, QObject* context, std::function<void(int, const RedPacketOpen&)> done);
  void exchange(const QString& appId, const QString& direction, qint64 amount, const QString& externalAccount,
                const QString& payPassword, QObject* context, std::function<void(int, const ExchangeInfo&)> done);
  void buyVip(int months, const QString& payPassword, QObject* context, std::function<void(int, const VipPurchase&)> done);
  void recharge(qint64 amount, QObject* context, std::function<void(int, const CoinBalanceAfter&)> done,
                const CashOrderExtras& extras = {});
  void withdraw(qint64 amount, const QString& payPassword, QObject* context,
                std::function<void(int, const CoinBalanceAfter&)> done, const CashOrderExtras& extras = {});

  // Drops the context's ids: its next identical write is a new transaction to this form. Ids the
  // server has not confirmed stay reusable account-wide.
  void forgetTxnIds(QObject* context);

  // The idempotent money write: the same request (path and body without the pay password) from the
  // same context keeps its "client_txn_id" until a read success; an unconfirmed id is also reused
  // by another context for the same request. Transfers and red packets whose card the server did
  // not deliver are posted again (retryCardDelivery).
  template <typename T, typename Parser>
  void write(const QString& path, QJsonObject body, QObject* context, Parser parse,
             std::function<void(int, const T&)> done, bool retryCardDelivery);

  [[nodiscard]] int pendingCardRetries() const { return pendingCardRetries_; }
  [[nodiscard]] const QList<int>& cardRetryDelaysMs() const { return cardRetryDelaysMs_; }
  // Tests shorten the waits between card re-posts.
  void setCardRetryDelaysMs(QList<int> delays) { cardRetryDelaysMs_ = std::move(delays); }

 signals:
  void cardRetryFinished(const QString& clientTxnId, bool delivered);

 private:
  struct UnconfirmedTxn {
    QString id;
    qint64 setAtMs = 0;
  };
  // Runs once the reply of a write arrived: reads it (true when a value came out), then calls back.
  struct WriteReply {
    std::function<bool(const ApiResult&)> read;
    std::function<void(const ApiResult&)> deliver;
  };

  void postWrite(const QString& path, QJsonObject body, QObject* context, bool retryCardDelivery, WriteReply reply);
  [[nodiscard]] QString txnIdFor(QObject* context, const QByteArray& key);
  void retryCard(const QString& path, const QByteArray& body, const QString& clientTxnId, int attempt,
                 quint64 generation);
  void endCardRetry(const QString& clientTxnId, bool delivered);
  void get(const QString& path, QObject* context, std::function<void(const ApiResult&)> handler);
  void sendCodeOnly(const QByteArray& method, const QString& path, const QJsonObject& body, QObject* context,
                    std::function<void(int)> done);

  ApiClient& api_;
  QHash<QObject*, QHash<QByteArray, QString>> txnIds_;
  QHash<QByteArray, UnconfirmedTxn> unconfirmedTxnIds_;
  QList<int> cardRetryDelaysMs_{2000, 5000, 15000};
  int pendingCardRetries_ = 0;
};

template <typename T, typename Parser>
void CoinOps::write(const QString& path, QJsonObject body, QObject* context, Parser parse,
                    std::function<void(int, const T&)> done, bool retryCardDelivery) {
  if (!context) {
    if (done) done(1001, T());
    return;
  }
  auto value = std::make_shared<std::optional<T>>();
  WriteReply reply;
  reply.read = [value, parse = std::move(parse)](const ApiResult& result) {
    if (result.ok()) *value = parse(result.data);
    return value->has_value();
  };
  reply.deliver = [value, done = std::move(done)](const ApiResult& result) {
    if (!done) return;
    if (result.networkError) return done(-1, T());
    if (result.code != 0) return done(result.code, T());
    if (!value->has_value()) return done(1003, T());
    done(0, **value);
  };
  postWrite(path, std::move(body), context, retryCardDelivery, std::move(reply));
}

}  // namespace pellumo::desktop
