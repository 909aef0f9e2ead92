#include "core/store/local_carry_over.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>

#include "core/store/message_store.h"
#include "core/store/stored_message.h"

namespace pellumo {

namespace {

// The store's own bookkeeping of its time-ordered search index: it names rows of the old file.
constexpr const char* kSearchIndexKeyPrefix = "fts_time_";

std::string textColumn(sqlite3_stmt* stmt, int col) {
  const auto* data = sqlite3_column_text(stmt, col);
  const int size = sqlite3_column_bytes(stmt, col);
  if (data == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

// Runs one ordered read whose column `rowidColumn` is the row id, appending every row not seen
// before, as `read` makes it, to `rows`; false when a step failed before the end. A row already
// seen ends the read.
template <typename Row>
bool readOrdered(sqlite3* db, const std::string& sql, int rowidColumn, Row (*read)(sqlite3_stmt*),
                 std::set<int64_t>* seen, std::vector<Row>* rows) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!seen->insert(sqlite3_column_int64(stmt, rowidColumn)).second) {
      step = SQLITE_DONE;
      break;
    }
    rows->push_back(read(stmt));
  }
  sqlite3_finalize(stmt);
  return step == SQLITE_DONE;
}

// Reads the rows of `select` (a SELECT ... FROM ... [WHERE ...] whose column `rowidColumn` is the
// row id) in row id order; when a damaged page stops the read, reads on from the other end
// towards it. The rows come in row id order either way, their row ids go into `seen`. True when
// every row was read.
template <typename Row>
bool readAround(sqlite3* db, const std::string& select, int rowidColumn, Row (*read)(sqlite3_stmt*),
                std::vector<Row>* rows, std::set<int64_t>* seen) {
  if (readOrdered(db, select + " ORDER BY rowid", rowidColumn, read, seen, rows)) return true;
  std::vector<Row> tail;
  (void)readOrdered(db, select + " ORDER BY rowid DESC", rowidColumn, read, seen, &tail);
  rows->insert(rows->end(), std::make_move_iterator(tail.rbegin()), std::make_move_iterator(tail.rend()));
  return false;
}

struct Draft {
  std::string convId;
  std::string text;
  int64_t updatedMs = 0;
};

Draft readDraft(sqlite3_stmt* stmt) { return {textColumn(stmt, 0), textColumn(stmt, 1), sqlite3_column_int64(stmt, 2)}; }

std::pair<std::string, std::string> readSetting(sqlite3_stmt* stmt) { return {textColumn(stmt, 0), textColumn(stmt, 1)}; }

struct Floor {
  std::string convId;
  int64_t seq = 0;
};

Floor readFloor(sqlite3_stmt* stmt) { return {textColumn(stmt, 0), sqlite3_column_int64(stmt, 1)}; }

// The row ids of the rows without a server seq (the unsent ones) as the conversation index lists
// them, one conversation after the other, without reading the table itself.
constexpr const char* kUnsentByIndex =
    "WITH RECURSIVE convs(c) AS ("
    "SELECT (SELECT MIN(conv_id) FROM messages INDEXED BY idx_messages_conv_seq) "
    "UNION ALL SELECT (SELECT MIN(conv_id) FROM messages INDEXED BY idx_messages_conv_seq WHERE conv_id > convs.c) "
    "FROM convs WHERE convs.c IS NOT NULL) "
    "SELECT m.rowid FROM convs JOIN messages AS m INDEXED BY idx_messages_conv_seq "
    "ON m.conv_id = convs.c AND m.seq = 0";

// Whether the index, read whole, lists no unsent row beyond those in `read`: then the pages of
// the table that could not be read held none.
bool indexListsNoOtherUnsent(sqlite3* db, const std::set<int64_t>& read) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kUnsentByIndex, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (read.count(sqlite3_column_int64(stmt, 0)) == 0) break;
  }
  sqlite3_finalize(stmt);
  return step == SQLITE_DONE;
}

bool hasTable(sqlite3* db, const char* table) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

bool hasColumn(sqlite3* db, const char* table, const char* column) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  sqlite3_bind_text(stmt, 1, column, -1, SQLITE_STATIC);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

void carryDrafts(sqlite3* db, MessageStore& into, LocalCarryOver* result) {
  std::vector<Draft> drafts;
  std::set<int64_t> seen;
  bool whole = readAround(db, "SELECT conv_id, text, updated_ms, rowid FROM drafts", 3, readDraft, &drafts, &seen);
  for (const Draft& draft : drafts) {
    if (draft.text.empty()) continue;
    if (into.saveDraft(draft.convId, draft.text, draft.updatedMs)) {
      ++result->drafts;
    } else {
      whole = false;
    }
  }
  if (!whole) result->lost |= kLocalDrafts;
}

void carryUnsent(sqlite3* db, MessageStore& into, LocalCarryOver* result) {
  // Columns in the order readStoredMessage reads them; a file of an earlier version lacks the
  // last two. Read from the table itself: through the index of unsent rows, a damaged page of that
  // index would hide rows the table still holds.
  const std::string select =
      std::string("SELECT conv_id, seq, client_msg_id, sender_id, type, send_time_ms, body, text, status, "
                  "recalled, edited, ") +
      (hasColumn(db, "messages", "recalled_by") ? "recalled_by" : "''") + ", " +
      (hasColumn(db, "messages", "fail_code") ? "fail_code" : "0") + ", rowid FROM messages NOT INDEXED WHERE status IN (0, 2)";
  std::vector<StoredMessage> unsent;
  // In their old order: they are sent again in it.
  std::set<int64_t> seen;
  bool whole = readAround(db, select, 13, readStoredMessage, &unsent, &seen);
  // A damaged page usually holds received messages only, which come back from the server.
  if (!whole) whole = indexListsNoOtherUnsent(db, seen);
  for (const StoredMessage& message : unsent) {
    if (message.clientMsgId.empty()) continue;
    bool ok = into.insertPending(message);
    if (ok && message.status == kMessageFailed) ok = into.markFailed(message.convId, message.clientMsgId, message.failCode);
    if (ok) {
      ++result->unsent;
    } else {
      whole = false;
    }
  }
  if (!whole) result->lost |= kLocalUnsent;
}

void carrySettings(sqlite3* db, MessageStore& into, const std::vector<std::string>& serverStateKeys,
                   LocalCarryOver* result) {
  std::vector<std::pair<std::string, std::string>> settings;
  std::set<int64_t> seen;
  bool whole = readAround(db, "SELECT key, value, rowid FROM meta", 2, readSetting, &settings, &seen);
  for (const auto& [key, value] : settings) {
    // The conversation list's records (conv_list_row:...) come over: the running list holds them
    // as written, and the next start's first list checks each against the server's.
    if (key.empty() || key.rfind(kSearchIndexKeyPrefix, 0) == 0) continue;
    if (std::find(serverStateKeys.begin(), serverStateKeys.end(), key) != serverStateKeys.end()) continue;
    if (into.setMeta(key, value)) {
      ++result->settings;
    } else {
      whole = false;
    }
  }
  if (!whole) result->lost |= kLocalSettings;
}

// What the user cleared or wiped on this computer alone: the cleared bounds and the sync floors a
// wipe leaves. Without them the sync of the rebuilt store would bring that history back.
void carryFloors(sqlite3* db, MessageStore& into, LocalCarryOver* result) {
  bool whole = true;
  if (hasTable(db, "conv_bounds")) {
    std::vector<Floor> bounds;
    std::set<int64_t> seen;
    whole = readAround(db, "SELECT conv_id, clear_seq, rowid FROM conv_bounds", 2, readFloor, &bounds, &seen) && whole;
    for (const Floor& bound : bounds) {
      if (bound.seq <= 0) continue;
      if (into.clearUpTo(bound.convId, static_cast<uint64_t>(bound.seq))) {
        ++result->settings;
      } else {
        whole = false;
      }
    }
  }
  if (hasTable(db, "sync_floor")) {
    std::vector<Floor> floors;
    std::set<int64_t> seen;
    whole = readAround(db, "SELECT conv_id, seq, rowid FROM sync_floor", 2, readFloor, &floors, &seen) && whole;
    for (const Floor& floor : floors) {
      if (floor.seq <= 0) continue;
      if (into.raiseSyncFloor(floor.convId, static_cast<uint64_t>(floor.seq))) {
        ++result->settings;
      } else {
        whole = false;
      }
    }
  }
  if (!whole) result->lost |= kLocalSettings;
}

}  // namespace

LocalCarryOver carryOverLocalRows(const std::string& damagedPath, MessageStore& into,
                                  const std::vector<std::string>& serverStateKeys) {
  LocalCarryOver result;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(damagedPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    result.lost = kLocalDrafts | kLocalUnsent | kLocalSettings;
    return result;
  }
  // One commit for everything written; a failed commit loses all of it.
  into.beginBatch();
  carryDrafts(db, into, &result);
  carryUnsent(db, into, &result);
  carrySettings(db, into, serverStateKeys, &result);
  carryFloors(db, into, &result);
  if (!into.endBatch()) {
    if (result.drafts > 0) result.lost |= kLocalDrafts;
    if (result.unsent > 0) result.lost |= kLocalUnsent;
    if (result.settings > 0) result.lost |= kLocalSettings;
    result.drafts = result.unsent = result.settings = 0;
  }
  sqlite3_close(db);
  return result;
}

}  // namespace pellumo
