// Reading messages: single rows, pages of a conversation, the highest sequences.
#include "core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/statement_use.h"
#include "core/store/store_statements.h"

namespace pellumo {

namespace {

// Newest page: failed rows go back among the server rows at the place of their send time,
// pending rows stay at the bottom.
std::vector<StoredMessage> arrangeNewestPage(std::vector<StoredMessage> rows) {
  std::vector<StoredMessage> server;
  std::vector<StoredMessage> failed;
  std::vector<StoredMessage> pending;
  for (auto& row : rows) {
    if (row.seq != 0) {
      server.push_back(std::move(row));
    } else if (row.status == kMessageFailed) {
      failed.push_back(std::move(row));
    } else {
      pending.push_back(std::move(row));
    }
  }
  std::vector<StoredMessage> out;
  out.reserve(server.size() + failed.size() + pending.size());
  if (failed.empty()) {
    for (auto& row : server) out.push_back(std::move(row));
    for (auto& row : pending) out.push_back(std::move(row));
    return out;
  }
  std::stable_sort(failed.begin(), failed.end(),
                   [](const StoredMessage& a, const StoredMessage& b) {
                     return a.sendTimeMs < b.sendTimeMs;
                   });
  size_t next = 0;
  for (auto& row : server) {
    while (next < failed.size() && failed[next].sendTimeMs < row.sendTimeMs) {
      out.push_back(std::move(failed[next++]));
    }
    out.push_back(std::move(row));
  }
  while (next < failed.size()) out.push_back(std::move(failed[next++]));
  for (auto& row : pending) out.push_back(std::move(row));
  return out;
}

}  // namespace

std::optional<StoredMessage> MessageStore::message(const std::string& convId, uint64_t seq) const {
  StatementUse use(this, statement(kMessage));
  use.text(1, convId).seq(2, seq);
  if (use.step() != SQLITE_ROW) return std::nullopt;
  return readStoredMessage(use.get());
}

std::optional<StoredMessage> MessageStore::messageByClientId(const std::string& convId,
                                                             const std::string& clientMsgId) const {
  if (db_ == nullptr || clientMsgId.empty()) return std::nullopt;
  StatementUse use(this, statement(kMessageByClientId));
  use.text(1, convId).text(2, clientMsgId);
  if (use.step() != SQLITE_ROW) return std::nullopt;
  return readStoredMessage(use.get());
}

std::optional<StoredMessage> MessageStore::latestMessage(const std::string& convId) const {
  auto page = history(convId, 0, 1);
  if (page.empty()) return std::nullopt;
  return page.back();
}

std::map<std::string, uint64_t> MessageStore::maxSeqByConversation() const {
  std::map<std::string, uint64_t> result;
  StatementUse use(this, statement(kMaxSeq));
  while (use.step() == SQLITE_ROW) {
    result[columnString(use.get(), 0)] = static_cast<uint64_t>(sqlite3_column_int64(use.get(), 1));
  }
  return result;
}

uint64_t MessageStore::maxSeqOf(const std::string& convId) const {
  StatementUse use(this, statement(kConversationMaxSeq));
  use.text(1, convId);
  if (use.step() != SQLITE_ROW) return 0;
  return static_cast<uint64_t>(sqlite3_column_int64(use.get(), 0));
}

std::vector<StoredMessage> MessageStore::pendingMessages() const {
  // The list serves while it is still walked: the open listed every row without a seq.
  sqlite3_stmt* listed = !unsentListed_ ? nullptr : statement(kPendingListed);
  // Without the list, or should its statement not prepare, every row is read.
  StatementUse use(this, listed != nullptr ? listed : statement(kPending));
  return readAll(use);
}

std::vector<StoredMessage> MessageStore::history(const std::string& convId, uint64_t beforeSeq,
                                                 int32_t limit) const {
  std::vector<StoredMessage> rows;
  if (beforeSeq == 0) {
    historyFailed_ = false;
    for (int id : {kHistoryNewestUnsent, kHistoryNewestSent, kHistoryNewestWrapped}) {
      // A negative limit means no limit, as in SQL.
      const int64_t left = limit < 0 ? -1 : int64_t{limit} - static_cast<int64_t>(rows.size());
      if (left == 0) break;
      StatementUse use(this, statement(id));
      use.text(1, convId).int64(2, kMsgTypeOp).int64(3, left);
      bool failed = false;
      std::vector<StoredMessage> part = readAll(use, &failed);
      if (failed) historyFailed_ = true;
      rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                  std::make_move_iterator(part.end()));
      if (failed) break;
    }
  } else {
    StatementUse use(this, statement(kHistoryOlder));
    use.text(1, convId).int64(2, kMsgTypeOp).seq(3, beforeSeq).int64(4, limit);
    rows = readAll(use, &historyFailed_);
  }
  std::reverse(rows.begin(), rows.end());
  if (beforeSeq != 0) return rows;
  return arrangeNewestPage(std::move(rows));
}

std::vector<StoredMessage> MessageStore::historyAfter(const std::string& convId, uint64_t afterSeq,
                                                      int32_t limit) const {
  StatementUse use(this, statement(kHistoryNewer));
  // Sequences above 2^63 are stored negative; a row above 0 is always asked for from 1 on.
  use.text(1, convId).int64(2, kMsgTypeOp).int64(3, static_cast<int64_t>(std::min<uint64_t>(afterSeq, INT64_MAX)))
      .int64(4, limit);
  return readAll(use, &historyFailed_);
}

int32_t MessageStore::countAfter(const std::string& convId, uint64_t afterSeq, int32_t cap) const {
  StatementUse use(this, statement(kCountNewer));
  use.text(1, convId).int64(2, kMsgTypeOp).int64(3, static_cast<int64_t>(std::min<uint64_t>(afterSeq, INT64_MAX)))
      .int64(4, cap);
  if (use.step() != SQLITE_ROW) return 0;
  return static_cast<int32_t>(sqlite3_column_int64(use.get(), 0));
}

// The common case of sentOfTypeAmongNewest: a conversation without unsent or negative rows, whose
// newest rows hold no operation row. Their range is found in the index, then read oldest first:
// rows stored in one go lie next to each other and are read without a search from the top each.
// Anything else, or an error, gives no answer and the page query decides.
std::optional<std::vector<StoredMessage>> MessageStore::sentOfTypeAmongNewestSent(const std::string& convId,
                                                                                 int32_t type,
                                                                                 int32_t newest) const {
  {
    StatementUse unsequenced(this, statement(kHasUnsequenced));
    unsequenced.text(1, convId);
    if (unsequenced.step() != SQLITE_ROW || sqlite3_column_int64(unsequenced.get(), 0) != 0) return std::nullopt;
  }
  int64_t fromSeq = 1;
  int64_t fromId = 0;
  bool full = false;
  {
    StatementUse at(this, statement(kNewestSentAt));
    at.text(1, convId).int64(2, newest - 1);
    const int rc = at.step();
    if (rc == SQLITE_ROW) {
      fromSeq = sqlite3_column_int64(at.get(), 0);
      fromId = sqlite3_column_int64(at.get(), 1);
      full = true;
    } else if (rc != SQLITE_DONE) {
      return std::nullopt;
    }
  }
  constexpr int kTypeColumn = 4;
  constexpr int kSeqColumn = 1;
  constexpr int kRecalledColumn = 9;
  constexpr int kIdColumn = 13;
  std::vector<StoredMessage> rows;
  StatementUse use(this, statement(kSentFrom));
  use.text(1, convId).int64(2, fromSeq).int64(3, type).int64(4, kMsgTypeOp);
  int rc = SQLITE_ROW;
  while ((rc = use.step()) == SQLITE_ROW) {
    sqlite3_stmt* row = use.get();
    if (full && sqlite3_column_int64(row, kSeqColumn) == fromSeq && sqlite3_column_int64(row, kIdColumn) < fromId)
      continue;
    const int64_t rowType = sqlite3_column_int64(row, kTypeColumn);
    if (rowType == kMsgTypeOp) {
      // The page reaches further back past each operation row: the page query counts them.
      if (full) return std::nullopt;
      continue;
    }
    if (sqlite3_column_int64(row, kRecalledColumn) == 0) rows.push_back(readStoredMessage(row));
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

std::vector<StoredMessage> MessageStore::sentOfTypeAmongNewest(const std::string& convId, int32_t type,
                                                                int32_t newest) const {
  if (newest <= 0) return {};
  if (std::optional<std::vector<StoredMessage>> rows = sentOfTypeAmongNewestSent(convId, type, newest))
    return std::move(*rows);
  StatementUse use(this, statement(kNewestOfType));
  use.text(1, convId).int64(2, kMsgTypeOp).int64(3, newest).int64(4, type);
  return readAll(use);
}

}  // namespace pellumo
