/*
 * Answers card look-ups at once from two hash tables and refreshes them in the background.
 * cardState returns what is known and may send a detail request; replies and pushes go through the
 * two setters, which emit `changed` when a value differs, so that listeners can read cardState
 * again. requestedKeys_ limits how often a card is asked for, and pending_ decides which reply
 * still counts.
 */
#include "desktop/wallet/coin_status_cache.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/wallet/coin_amount.h"
#include "desktop/wallet/coin_ops.h"

namespace pellumo::desktop {
namespace {

// The prefixes keep a transfer and a packet with the same id apart in pending_ and requestedKeys_,
// which hold both kinds.
QString transferKey(const QString& id) { return QStringLiteral("t:") + id; }
QString packetKey(const QString& id) { return QStringLiteral("r:") + id; }

}  // namespace

CoinStatusCache::CoinStatusCache(CoinOps* ops, QObject* parent) : QObject(parent), ops_(ops), windowTimer_(this) {
  windowTimer_.setSingleShot(true);
  windowTimer_.setInterval(kWindowMs);
  connect(&windowTimer_, &QTimer::timeout, this, [this] {
    // Only the asked marks go. A request still in pending_ keeps blocking a second one for its
    // card, and the timer stays idle until cardState next meets a card that is not final.
    requestedKeys_.clear();
    emit changed();
  });
}

bool CoinStatusCache::isFinal(bool isRedPacket, const QString& id, const CoinCardState& state) const {
  if (!isRedPacket) return state.status == QLatin1StringView("accepted") || state.status == QLatin1StringView("refunded");
  const bool done = state.amount >= 1 || state.status == QLatin1StringView("finished") ||
                    state.status == QLatin1StringView("expired");
  // After a push a packet counts as open again, even with a final status, until a detail reply
  // brings the user's amount and lifts the mark.
  return done && !refreshPackets_.contains(id);
}

CoinCardState CoinStatusCache::cardState(bool isRedPacket, const QString& id) {
  if (id.isEmpty()) return CoinCardState();
  const QHash<QString, CoinCardState>& table = isRedPacket ? redPackets_ : transfers_;
  const auto it = table.constFind(id);
  // Taken as a copy, since a setter that runs later may insert into the table and invalidate the
  // iterator.
  const CoinCardState state = it == table.constEnd() ? CoinCardState() : *it;
  if (isFinal(isRedPacket, id, state)) return state;
  if (!windowTimer_.isActive()) windowTimer_.start();
  const QString key = isRedPacket ? packetKey(id) : transferKey(id);
  if (!requestedKeys_.contains(key) && !pending_.contains(key)) requestDetail(isRedPacket, id, key);
  return state;
}

void CoinStatusCache::requestDetail(bool isRedPacket, const QString& id, const QString& key) {
  // The serial tells requests for one card apart. If request 4 is in flight and a push starts
  // request 5, the reply to 4 finds 5 in pending_ and is dropped.
  const qint64 serial = ++lastSerial_;
  pending_.insert(key, serial);
  requestedKeys_.insert(key);
  if (!ops_) return;
  auto answered = [this, key, serial]() {
    const auto it = pending_.constFind(key);
    if (it == pending_.constEnd() || *it != serial) return false;
    pending_.remove(key);
    return true;
  };
  if (isRedPacket) {
    ops_->redPacketInfo(id, this, [this, id, answered](int code, const RedPacketInfo& info) {
      // answered() must run first: it frees the pending entry even when the code is an error. The
      // asked mark stays, so a failed card waits for the next window.
      if (!answered() || code != 0) return;
      setRedPacketStatus(id, info.status, info.myAmount);
    });
    return;
  }
  ops_->transferInfo(id, this, [this, id, answered](int code, const TransferInfo& info) {
    if (!answered() || code != 0) return;
    setTransferStatus(id, info.status, info.toId);
  });
}

void CoinStatusCache::setTransferStatus(const QString& transferId, const QString& status, const QString& toId) {
  // Forgetting the request in flight makes its late reply stale, so it cannot overwrite this newer
  // status.
  pending_.remove(transferKey(transferId));
  CoinCardState& entry = transfers_[transferId];
  // The first status for a card counts as a change even when it is empty, because `known` is still
  // false. An empty `toId` leaves the stored one alone.
  const bool changedNow = !entry.known || entry.status != status || (!toId.isEmpty() && toId != entry.extra);
  entry.known = true;
  entry.status = status;
  if (!toId.isEmpty()) entry.extra = toId;
  if (changedNow) emit changed();
}

void CoinStatusCache::setRedPacketStatus(const QString& packetId, const QString& status,
                                         std::optional<qint64> myAmount) {
  pending_.remove(packetKey(packetId));
  CoinCardState& entry = redPackets_[packetId];
  const bool changedNow = !entry.known || entry.status != status || (myAmount && *myAmount != entry.amount);
  entry.known = true;
  entry.status = status;
  // Without an amount, as from a push, the stored amount and the refresh mark stay. An amount of 0
  // is a real answer and replaces both.
  if (myAmount) {
    refreshPackets_.remove(packetId);
    entry.amount = *myAmount;
  }
  if (changedNow) emit changed();
}

void CoinStatusCache::applyPush(const QString& event, const QByteArray& payload) {
  const bool transfer = event == QLatin1StringView("transfer_status");
  if (!transfer && event != QLatin1StringView("red_packet_status")) return;
  const QJsonObject o = QJsonDocument::fromJson(payload).object();
  const QLatin1StringView idName = transfer ? QLatin1StringView("transfer_id") : QLatin1StringView("packet_id");
  const QString id = jsonIdField(o, idName);
  if (id.isEmpty()) return;
  const QString status = o.value(QLatin1StringView("status")).toString();
  if (transfer) {
    setTransferStatus(id, status, jsonIdField(o, QLatin1StringView("to_id")));
    return;
  }
  const QString key = packetKey(id);
  // A packet that was neither stored nor asked for is skipped, while a transfer push is stored
  // even for an unseen id.
  if (!redPackets_.contains(id) && !pending_.contains(key)) return;
  // Marked as asked before anyone hears `changed`, so a slot's cardState sends no second request.
  refreshPackets_.insert(id);
  requestedKeys_.insert(key);
  // The status goes in before the new request, because the setter removes the packet's pending
  // entry; the other way round, the reply would be dropped.
  setRedPacketStatus(id, status, std::nullopt);
  requestDetail(true, id, key);
}

void CoinStatusCache::resetPending() {
  if (requestedKeys_.isEmpty() && pending_.isEmpty() && !windowTimer_.isActive()) return;
  pending_.clear();
  requestedKeys_.clear();
  windowTimer_.stop();
  emit changed();
}

// Emits nothing. lastSerial_ keeps counting, so a reply from before the clearing cannot match a
// request made after it.
void CoinStatusCache::clear() {
  windowTimer_.stop();
  transfers_.clear();
  redPackets_.clear();
  pending_.clear();
  requestedKeys_.clear();
  refreshPackets_.clear();
}

}  // namespace pellumo::desktop
