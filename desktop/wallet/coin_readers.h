// Readers of the wallet's reply data (the compact JSON of the reply's "data"). Each fails a whole
// record on one unreadable required field; optional fields read as empty, 0 or false.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

#include "desktop/wallet/coin_records.h"

namespace pellumo::desktop {

[[nodiscard]] std::optional<TransferInfo> parseTransferInfo(const QByteArray& data);
[[nodiscard]] std::optional<RedPacketOpen> parseRedPacketOpen(const QByteArray& data);
[[nodiscard]] std::optional<CoinBalanceAfter> parseCoinBalanceAfter(const QByteArray& data);
[[nodiscard]] std::optional<RedPacketInfo> parseRedPacketInfo(const QByteArray& data);
// Never fails: unreadable data is an empty page without more.
// At most `maxOrders` orders; past them the rest is left for the next page, which `hasMore` then says.
[[nodiscard]] QList<CashOrder> parseCashOrders(const QByteArray& data, bool* hasMore,
                                               qsizetype maxOrders = std::numeric_limits<qsizetype>::max());
[[nodiscard]] QList<CashOrder> parseCashOrders(const QJsonObject& data, bool* hasMore,
                                               qsizetype maxOrders = std::numeric_limits<qsizetype>::max());
[[nodiscard]] std::optional<ExchangeInfo> parseExchangeInfo(const QByteArray& data);
// The apps a user may exchange with, a choice in one drop-down: at most kExchangeAppLimit, the rest unread.
inline constexpr qsizetype kExchangeAppLimit = 100;
[[nodiscard]] std::optional<QList<ExchangeApp>> parseExchangeApps(const QByteArray& data);

// The trimmed account is 1 to 64 bytes of UTF-8.
[[nodiscard]] bool isExternalAccount(const QString& account);

}  // namespace pellumo::desktop
