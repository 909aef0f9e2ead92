// The server's state of the chats' coin cards (transfers and red packets), fetched lazily, kept
// current from pushes and the user's own coin actions. Each non-final card is asked for at most
// once per 30-second window.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>

#include "desktop/chat/items/coin_card_ref.h"

namespace pellumo::desktop {

class CoinOps;

class CoinStatusCache : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWindowMs = 30000;

  explicit CoinStatusCache(CoinOps* ops, QObject* parent = nullptr);

  // A hash look-up; a card that is not final may start one detail request and the window.
  [[nodiscard]] CoinCardState cardState(bool isRedPacket, const QString& id);
  // "transfer_status" and "red_packet_status"; every other event is ignored.
  void applyPush(const QString& event, const QByteArray& payload);
  void setTransferStatus(const QString& transferId, const QString& status, const QString& toId);
  void setRedPacketStatus(const QString& packetId, const QString& status, std::optional<qint64> myAmount);
  // Back online: forget requests in flight and the window, so every visible card asks again.
  void resetPending();
  void clear();

  [[nodiscard]] bool windowActive() const { return windowTimer_.isActive(); }
  [[nodiscard]] int pendingCount() const { return int(pending_.size()); }

 signals:
  void changed();

 private:
  void requestDetail(bool isRedPacket, const QString& id, const QString& key);
  [[nodiscard]] bool isFinal(bool isRedPacket, const QString& id, const CoinCardState& state) const;

  CoinOps* ops_;
  QHash<QString, CoinCardState> transfers_;
  QHash<QString, CoinCardState> redPackets_;
  QHash<QString, qint64> pending_;
  qint64 lastSerial_ = 0;
  QSet<QString> requestedKeys_;
  QSet<QString> refreshPackets_;
  QTimer windowTimer_;
};

}  // namespace pellumo::desktop
