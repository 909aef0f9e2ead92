// The coin transfer or red packet that a chat card stands for, and its state as the wallet knows it.
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// Handed to the application when the user opens a coin card.
struct CoinCardRef {
  QString convId;
  bool redPacket = false;  // else a transfer
  QString id;
  qint64 amount = 0;
  quint32 count = 0;  // shares of a red packet
  QString greeting;
  QString senderId;
  bool mine = false;

  bool operator==(const CoinCardRef&) const = default;
};

// A card's state from the coin status cache.
struct CoinCardState {
  bool known = false;
  QString status;     // "finished", "expired", "accepted", "refunded", "pending", ...
  qint64 amount = 0;  // red packets: what the signed-in user claimed; below 1 when nothing
  QString extra;      // transfers: the receiver's user id
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::CoinCardRef)
