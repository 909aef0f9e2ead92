/*
 * Loads the balance and the paged ledger through ApiClient and keeps the last good values. Each
 * kind of load has its own state, set busy before the request and replaced by the outcome when the
 * reply arrives, with changed() emitted both times. A failure alters just that state, so data
 * loaded earlier stays readable.
 */
#include "desktop/wallet/wallet.h"

#include <QPointer>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

// The result has busy false, so storing it also ends the load. A 404 with code 7 gives Unavailable
// and code stays 0; a 500 with code 0 gives BadReply.
WalletLoadState walletLoadStateOf(const ApiResult& result, bool parsed) {
  WalletLoadState state;
  if (result.networkError) {
    state.error = int(WalletError::Network);
  } else if (result.httpStatus == 404 || result.httpStatus == 501) {
    state.error = int(WalletError::Unavailable);
  } else if (result.code != 0) {
    state.error = int(WalletError::ServerCode);
    state.code = result.code;
  } else if (result.httpStatus < 200 || result.httpStatus > 299 || !parsed) {
    state.error = int(WalletError::BadReply);
  }
  return state;
}

Wallet::Wallet(ApiClient& api, QObject* parent) : QObject(parent), api_(&api) {}

void Wallet::loadBalance() {
  if (balanceState_.busy) return;
  balanceState_ = WalletLoadState{true, 0, 0};
  emit changed();
  QPointer<Wallet> self(this);
  api_->request("GET", QStringLiteral("/v1/wallet"), QByteArray(), [self](const ApiResult& result) {
    if (!self) return;
    const std::optional<WalletBalance> value = result.ok() ? parseWalletBalance(result.data) : std::nullopt;
    self->balanceState_ = walletLoadStateOf(result, value.has_value());
    // No error implies that parsing succeeded, so value holds a balance here.
    if (self->balanceState_.error == int(WalletError::None)) {
      self->balance_ = value->balance;
      self->frozen_ = value->frozen;
      self->hasPayPassword_ = value->hasPayPassword;
      self->balanceLoaded_ = true;
    }
    emit self->changed();
  });
}

void Wallet::loadLedger(bool more) {
  if (ledgerState_.busy) return;
  if (more && nextCursor_.isEmpty()) return;
  // Stored after both early returns, so an ignored call does not change what retryLedger()
  // repeats.
  lastLoadMore_ = more;
  ledgerState_ = WalletLoadState{true, 0, 0};
  emit changed();
  QString path = QStringLiteral("/v1/wallet/ledger");
  if (more) path += QStringLiteral("?cursor=") + restQueryValue(nextCursor_);
  QPointer<Wallet> self(this);
  // A page of any length is read where the answer is decoded, off the GUI thread when it is large.
  api_->requestRead<std::optional<LedgerPage>>(
      "GET", path, QByteArray(), {},
      [](const ApiResult& result) -> std::optional<LedgerPage> {
        // This reader may run on another thread, so it captures nothing and works from the result
        // alone.
        const QJsonValue data = result.dataTree();
        if (!data.isObject()) return std::nullopt;
        return parseLedgerPage(data.toObject(), kLedgerPageLimit);
      },
      [self, more](const ApiResult& result, std::optional<LedgerPage> page) {
        if (!self) return;
        // A cursor that came before means the server is going round in circles.
        if (page && more && !page->nextCursor.isEmpty() && self->seenCursors_.contains(page->nextCursor))
          page.reset();
        // A page dropped for its repeated cursor counts as unparsed and becomes BadReply.
        // nextCursor_ is unchanged, so a retry asks for the same page again.
        self->ledgerState_ = walletLoadStateOf(result, page.has_value());
        if (self->ledgerState_.error == int(WalletError::None)) self->applyLedgerPage(*page, more);
        emit self->changed();
      });
}

void Wallet::applyLedgerPage(const LedgerPage& page, bool more) {
  if (!more) {
    entries_.clear();
    nextCursor_.clear();
    seenCursors_.clear();
  }
  if (!page.nextCursor.isEmpty()) seenCursors_.insert(page.nextCursor);
  // Pages can overlap when entries arrive between two loads. With e1 and e2 held, a page of e2 and
  // e3 appends just e3; repeats within one page are dropped too.
  QSet<QString> ids;
  ids.reserve(entries_.size() + page.entries.size());
  for (const LedgerEntry& entry : std::as_const(entries_)) ids.insert(entry.entryId);
  for (const LedgerEntry& entry : page.entries) {
    if (ids.contains(entry.entryId)) continue;
    ids.insert(entry.entryId);
    entries_.append(entry);
  }
  // An empty cursor marks the end, and loadLedger(true) then does nothing.
  nextCursor_ = page.nextCursor;
  ledgerLoaded_ = true;
}

}  // namespace pellumo::desktop
