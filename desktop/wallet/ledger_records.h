// The wallet's balance and ledger pages as the server sends them, with their readers.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <optional>

namespace pellumo::desktop {

struct WalletBalance {
  qint64 balance = 0;
  qint64 frozen = 0;
  bool hasPayPassword = false;
};

struct LedgerEntry {
  QString entryId;  // decimal digits
  QString type;
  qint64 delta = 0;  // never 0
  qint64 createdMs = 0;
  QString counterpartyName;
  QString remark;
};

struct LedgerPage {
  QList<LedgerEntry> entries;
  QString nextCursor;  // empty on the last page
};

// Both amounts present and not negative.
[[nodiscard]] std::optional<WalletBalance> parseWalletBalance(const QByteArray& data);
// All or nothing: one invalid row fails the page. Rows past the first `maxEntries` are dropped
// unread.
[[nodiscard]] std::optional<LedgerPage> parseLedgerPage(const QByteArray& data,
                                                        qsizetype maxEntries = std::numeric_limits<qsizetype>::max());
[[nodiscard]] std::optional<LedgerPage> parseLedgerPage(const QJsonObject& data,
                                                        qsizetype maxEntries = std::numeric_limits<qsizetype>::max());

// "wallet." and the type for the ten known types, "wallet.other" for any other.
[[nodiscard]] QString ledgerEntryTypeKey(const QString& type);

}  // namespace pellumo::desktop
