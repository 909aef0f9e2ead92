// Collects a conversation's files, media, links or messages from the local store, newest first,
// for the history browser. Nothing is fetched from the server.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/chat/history/history_item.h"

namespace pellumo {
class MessageStore;
struct StoredMessage;
}  // namespace pellumo

namespace pellumo::desktop {

// Where the collector reads files of received messages, and who the account is: another sender's
// "file://" path counts only inside the files folder.
struct HistorySource {
  MessageStore* store = nullptr;
  std::string filesDir;
  std::string selfId;
};

// Pages backwards through the stored history, 500 rows per query and at most `limit` rows.
[[nodiscard]] QList<HistoryItem> collectHistoryItems(const HistorySource& source, const QString& convId,
                                                     HistoryCategory category, int limit);
// The same over any page reader (beforeSeq, limit) → rows sorted by send time ascending.
using HistoryPageReader = std::function<std::vector<StoredMessage>(std::uint64_t beforeSeq, int limit)>;
[[nodiscard]] QList<HistoryItem> collectHistoryItems(const HistoryPageReader& readPage, const HistorySource& source,
                                                     HistoryCategory category, int limit);
// The items one message gives for one category.
void appendHistoryItems(const StoredMessage& message, const HistorySource& source, HistoryCategory category,
                        QList<HistoryItem>& out);

}  // namespace pellumo::desktop
