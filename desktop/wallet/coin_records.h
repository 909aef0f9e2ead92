// The wallet's reply records: transfers, red packets, cash orders and exchanges.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

struct TransferInfo {
  QString transferId;
  QString convId;
  QString fromId;
  QString toId;
  qint64 amount = 0;
  QString remark;
  QString status;  // "pending", "accepted", "refunded", others carried as they are
  qint64 expireMs = 0;
  qint64 createdMs = 0;
  qint64 finishedMs = 0;
};

struct RedPacketOpen {
  qint64 amount = 0;
  bool alreadyClaimed = false;
  QString status;
  qint64 remainCount = 0;
};

struct CoinBalanceAfter {
  qint64 balance = 0;
  qint64 frozen = 0;
  QString status;  // "pending": the order waits for review
  QString orderId;
};

struct RedPacketClaim {
  QString userId;
  QString name;
  qint64 amount = 0;
  qint64 claimedMs = 0;
  bool best = false;
};

struct RedPacketInfo {
  QString packetId;
  QString convId;
  QString senderId;
  QString senderName;
  QString type;  // "normal", "lucky", "exclusive"
  qint64 totalAmount = 0;
  int count = 0;
  qint64 remainAmount = 0;
  int remainCount = 0;
  QString greeting;
  QString status;  // "ongoing", "finished", "expired"
  qint64 expireMs = 0;
  qint64 myAmount = 0;  // 1 or more: what the signed-in user claimed
  QList<RedPacketClaim> claims;
};

struct CashOrder {
  QString id;
  QString kind;  // "withdraw"; anything else is a recharge
  qint64 amount = 0;
  int status = 0;  // 1 approved, 2 rejected, else under review
  QString note;
  QString rejectReason;
  qint64 createdMs = 0;
  qint64 reviewedMs = 0;
};

struct ExchangeInfo {
  QString exchangeId;
  QString appId;
  QString direction;  // "in", "out"
  qint64 amount = 0;
  QString status;  // "pending", "succeeded", "failed"
  QString failReason;
  qint64 balance = 0;
  qint64 frozen = 0;
  qint64 createdMs = 0;
  qint64 finishedMs = 0;
};

struct ExchangeApp {
  QString appId;
  QString name;
  QString iconUrl;
  qint64 min = 1;
  qint64 max = 0;
};

}  // namespace pellumo::desktop
