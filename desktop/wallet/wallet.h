// The signed-in account's coin balance and ledger pages; every change is announced by `changed`.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "desktop/wallet/ledger_records.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

// Tested in this order; the first that applies wins.
enum class WalletError : int {
  None = 0,
  Network = 1,      // no HTTP status
  Unavailable = 2,  // HTTP 404 or 501, whatever the body
  BadReply = 3,     // code 0 outside 2xx, or a reply the reader refuses
  ServerCode = 4,   // a non-zero code under any other status
};

struct WalletLoadState {
  bool busy = false;
  int error = 0;  // WalletError
  int code = 0;   // the server code when error is ServerCode

  bool operator==(const WalletLoadState&) const = default;
};

[[nodiscard]] WalletLoadState walletLoadStateOf(const ApiResult& result, bool parsed);

class Wallet : public QObject {
  Q_OBJECT

 public:
  // A page holds at most this many entries, far above what a page of the service brings; the rest
  // of a longer page is dropped unread and the next page follows its cursor.
  static constexpr qsizetype kLedgerPageLimit = 200;

  explicit Wallet(ApiClient& api, QObject* parent = nullptr);

  // Single flight: a call while the same kind of load runs is ignored, not queued.
  void loadBalance();
  // more = false replaces the ledger with its first page; more = true appends the next one.
  void loadLedger(bool more);
  void retryLedger() { loadLedger(lastLoadMore_); }

  [[nodiscard]] qint64 balance() const { return balance_; }
  [[nodiscard]] qint64 frozen() const { return frozen_; }
  [[nodiscard]] bool hasPayPassword() const { return hasPayPassword_; }
  [[nodiscard]] bool balanceLoaded() const { return balanceLoaded_; }
  [[nodiscard]] const WalletLoadState& balanceState() const { return balanceState_; }
  [[nodiscard]] const QList<LedgerEntry>& entries() const { return entries_; }
  [[nodiscard]] const QString& nextCursor() const { return nextCursor_; }
  [[nodiscard]] bool ledgerLoaded() const { return ledgerLoaded_; }
  [[nodiscard]] const WalletLoadState& ledgerState() const { return ledgerState_; }
  [[nodiscard]] bool lastLoadMore() const { return lastLoadMore_; }
  [[nodiscard]] const QSet<QString>& seenCursors() const { return seenCursors_; }

 signals:
  void changed();

 private:
  void applyLedgerPage(const LedgerPage& page, bool more);

  ApiClient* api_;
  qint64 balance_ = 0;
  qint64 frozen_ = 0;
  bool hasPayPassword_ = false;
  bool balanceLoaded_ = false;
  WalletLoadState balanceState_;
  QList<LedgerEntry> entries_;
  QString nextCursor_;
  bool ledgerLoaded_ = false;
  WalletLoadState ledgerState_;
  bool lastLoadMore_ = false;
  QSet<QString> seenCursors_;
};

}  // namespace pellumo::desktop
