// The local rules of coin requests: pay passwords, red packets, cash-order extras, path ids.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// The most parts a red packet is split into, and so the most claims it can have.
inline constexpr int kRedPacketMaxCount = 100;

struct RedPacketRequest {
  QString convId;  // "s_" one-to-one or "g_" group
  QString type;    // "normal", "lucky", "exclusive"
  qint64 totalAmount = 0;
  int count = 0;
  QString greeting;
  QString toUserId;  // exclusive packets only
};

struct CashOrderExtras {
  QString note;
  QString proofFileId;
};

// Exactly six ASCII digits (pay passwords and the reset's verification code).
[[nodiscard]] bool isPayPassword(const QString& text);
// A one-to-one chat with the coin assistant.
[[nodiscard]] bool isSystemAccountChat(const QString& convId);
// 0 when the packet may be sent, else 1001.
[[nodiscard]] int checkRedPacketRequest(const RedPacketRequest& request);
// One path segment, percent-encoded; "." and ".." never survive as such.
[[nodiscard]] QString encodePathSegment(const QString& id);
// "note" trimmed when not empty, "proof_file_id" as given when not empty.
void applyCashOrderExtras(QJsonObject& body, const CashOrderExtras& extras);
// The reply's "card_delivered" is the JSON boolean false.
[[nodiscard]] bool cardUndelivered(const QByteArray& data);

}  // namespace pellumo::desktop
