// The file's schema: creating and migrating it, and the time-ordered search index of files
// written before it.
#include "core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/store/statement_use.h"
#include "core/store/store_statements.h"

namespace pellumo {

namespace {

// The identity of a message that carries a client message id: its conversation, that id
// and its sender. Client ids travel to every member, so a member who reuses someone else's
// id gets a row of their own instead of taking over the other sender's. Messages without a
// client id (operation rows, server messages that carry none) never merge with each other.
#define PELLUMO_CREATE_CLIENT_INDEX                                                        \
  "CREATE UNIQUE INDEX idx_messages_client ON messages (conv_id, client_msg_id, sender_id) " \
  "WHERE client_msg_id <> '';"

// The messages table as the first schema version created it.
constexpr const char* kCreateMessages =
    "CREATE TABLE messages ("
    "id INTEGER PRIMARY KEY, "
    "conv_id TEXT NOT NULL, "
    "seq INTEGER NOT NULL DEFAULT 0, "
    "client_msg_id TEXT NOT NULL, "
    "sender_id TEXT NOT NULL DEFAULT '', "
    "type INTEGER NOT NULL DEFAULT 0, "
    "send_time_ms INTEGER NOT NULL DEFAULT 0, "
    "body BLOB, "
    "text TEXT NOT NULL DEFAULT '', "
    "status INTEGER NOT NULL DEFAULT 1, "
    "recalled INTEGER NOT NULL DEFAULT 0, "
    "edited INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX idx_messages_conv_seq ON messages (conv_id, seq);" PELLUMO_CREATE_CLIENT_INDEX;

// Files written before the sender became part of the identity carry the index without it.
constexpr const char* kRebuildClientIndex =
    "DROP INDEX IF EXISTS idx_messages_client;" PELLUMO_CREATE_CLIENT_INDEX;

// The unsent and failed rows, found without reading the table: a store holds few of them, and
// their query runs at every start, every connection and every list refresh. The file keeps its
// version: earlier builds still open it, and SQLite keeps the index up to date for them.
constexpr const char* kCreateUnsentIndex =
    "CREATE INDEX IF NOT EXISTS idx_messages_unsent ON messages (id) WHERE status IN (0, 2);";

// A file that already holds messages lists the ids of those rows instead: the index reads every
// row in one statement, seconds at ten million messages, on the thread that opens the store. The
// list's triggers keep it for every writer, earlier builds included. Unsent and failed rows have
// no seq yet (every statement that writes a status keeps it so): the open lists them through
// idx_messages_conv_seq, a few index reads per conversation (again at each open until the walk
// below ends), and the list serves at once. Every
// row is still walked in steps after the open (kUnsentFillKey: the last id done), for a row some
// build left unsent with a seq. Created anew, or again when a rebuild of the table by some build
// took its triggers away.
constexpr const char* kUnsentFillKey = "unsent_list_fill";
constexpr const char* kCreateUnsentList =
    "CREATE TABLE IF NOT EXISTS messages_unsent (id INTEGER PRIMARY KEY);"
    "DELETE FROM messages_unsent;"
    "DROP TRIGGER IF EXISTS messages_unsent_ai;"
    "DROP TRIGGER IF EXISTS messages_unsent_au;"
    "DROP TRIGGER IF EXISTS messages_unsent_ad;"
    "CREATE TRIGGER messages_unsent_ai AFTER INSERT ON messages WHEN new.status IN (0, 2) BEGIN "
    "INSERT OR IGNORE INTO messages_unsent (id) VALUES (new.id); END;"
    "CREATE TRIGGER messages_unsent_au AFTER UPDATE OF id, status ON messages "
    "WHEN old.status IN (0, 2) OR new.status IN (0, 2) BEGIN "
    "DELETE FROM messages_unsent WHERE id = old.id; "
    "INSERT OR IGNORE INTO messages_unsent (id) SELECT new.id WHERE new.status IN (0, 2); END;"
    "CREATE TRIGGER messages_unsent_ad AFTER DELETE ON messages WHEN old.status IN (0, 2) BEGIN "
    "DELETE FROM messages_unsent WHERE id = old.id; END;";
constexpr const char* kUnsentListTriggers =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'messages' AND name IN "
    "('messages_unsent_ai', 'messages_unsent_au', 'messages_unsent_ad')";
// Once the index exists (made by this build on an empty table, or by another build) it serves.
constexpr const char* kDropUnsentList =
    "DROP TRIGGER IF EXISTS messages_unsent_ai;"
    "DROP TRIGGER IF EXISTS messages_unsent_au;"
    "DROP TRIGGER IF EXISTS messages_unsent_ad;"
    "DROP TABLE IF EXISTS messages_unsent;";
// The ids listed so far before the first step: below every id.
constexpr int64_t kNoneListed = std::numeric_limits<int64_t>::min();
constexpr const char* kUnsentFillRows = "SELECT id, status FROM messages WHERE id > ? ORDER BY id LIMIT ?";
constexpr const char* kUnsentFillAdd = "INSERT OR IGNORE INTO messages_unsent (id) VALUES (?)";

constexpr const char* kCreateOtherTables =
    "CREATE TABLE dropped (conv_id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "PRIMARY KEY (conv_id, seq)) WITHOUT ROWID;"
    "CREATE TABLE conv_bounds (conv_id TEXT PRIMARY KEY, clear_seq INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE drafts (conv_id TEXT PRIMARY KEY, text TEXT NOT NULL, "
    "updated_ms INTEGER NOT NULL);"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr const char* kCreateFts =
    "CREATE VIRTUAL TABLE messages_fts USING fts5(text, content = 'messages', "
    "content_rowid = 'id', tokenize = 'trigram');"
    "INSERT INTO messages_fts (rowid, text) SELECT id, text FROM messages WHERE text != '';";

constexpr const char* kCreateFtsTriggers =
    "CREATE TRIGGER messages_ai AFTER INSERT ON messages BEGIN "
    "INSERT INTO messages_fts (rowid, text) VALUES (new.id, new.text); END;"
    "CREATE TRIGGER messages_ad AFTER DELETE ON messages BEGIN "
    "INSERT INTO messages_fts (messages_fts, rowid, text) VALUES ('delete', old.id, old.text); "
    "END;"
    "CREATE TRIGGER messages_au AFTER UPDATE OF text ON messages BEGIN "
    "INSERT INTO messages_fts (messages_fts, rowid, text) VALUES ('delete', old.id, old.text); "
    "INSERT INTO messages_fts (rowid, text) VALUES (new.id, new.text); END;";

// A second full-text index of the same texts whose row ids follow send time: the key of a row
// is its send time (clamped to 0 .. 2^43 - 1) times 2^19 plus a free slot of that
// millisecond. A search walks it newest first and stops after a page instead of reading
// every match. messages_fts_keys maps keys to message ids. Its objects carry the full-text
// index's name prefix; the file keeps its version, so earlier builds still open and update it.
#define PELLUMO_TIME_BUCKET(T) "MIN(MAX(" T ", 0), 8796093022207)"
#define PELLUMO_TIME_SLOTS(T)                                                             \
  "FROM messages_fts_keys WHERE key >= " PELLUMO_TIME_BUCKET(T) " * 524288 AND key < (" \
  PELLUMO_TIME_BUCKET(T) " + 1) * 524288"
// A millisecond that runs out of slots (only a server flooding one instant does that) marks
// the index as not ordered; search then uses the plain full-text query.
#define PELLUMO_TIME_KEY_ROW(ID, TEXT, T)                                                      \
  "INSERT OR IGNORE INTO meta (key, value) SELECT 'fts_time_overflow', '1' WHERE " TEXT        \
  " <> '' AND (SELECT MAX(key) " PELLUMO_TIME_SLOTS(T) ") = (" PELLUMO_TIME_BUCKET(T)          \
  " + 1) * 524288 - 1;"                                                                        \
  "INSERT OR IGNORE INTO messages_fts_keys (key, msg_id) SELECT (SELECT COALESCE(MAX(key) + "  \
  "1, " PELLUMO_TIME_BUCKET(T) " * 524288) " PELLUMO_TIME_SLOTS(T) "), " ID " WHERE " TEXT      \
  " <> '';"
#define PELLUMO_TIME_INDEX_ROW(ID, TEXT, T)                                                    \
  PELLUMO_TIME_KEY_ROW(ID, TEXT, T)                                                            \
  "INSERT INTO messages_fts_time (rowid, text) SELECT key, " TEXT                              \
  " FROM messages_fts_keys WHERE msg_id = " ID " AND " TEXT " <> '';"
#define PELLUMO_TIME_UNINDEX_ROW                                                               \
  "INSERT INTO messages_fts_time (messages_fts_time, rowid, text) SELECT 'delete', key, "     \
  "old.text FROM messages_fts_keys WHERE msg_id = old.id;"                                     \
  "DELETE FROM messages_fts_keys WHERE msg_id = old.id;"

constexpr const char* kCreateTimeIndexTables =
    "CREATE TABLE messages_fts_keys (key INTEGER PRIMARY KEY, msg_id INTEGER NOT NULL UNIQUE);"
    "CREATE VIRTUAL TABLE messages_fts_time USING fts5(text, content = '', "
    "tokenize = 'trigram');";

constexpr const char* kCreateTimeIndexTriggers =
    "CREATE TRIGGER messages_fts_time_ai AFTER INSERT ON messages BEGIN "
    PELLUMO_TIME_INDEX_ROW("new.id", "new.text", "new.send_time_ms") " END;"
    "CREATE TRIGGER messages_fts_time_ad AFTER DELETE ON messages BEGIN "
    PELLUMO_TIME_UNINDEX_ROW " END;"
    "CREATE TRIGGER messages_fts_time_au AFTER UPDATE OF text, send_time_ms ON messages "
    "WHEN old.text IS NOT new.text OR old.send_time_ms IS NOT new.send_time_ms BEGIN "
    PELLUMO_TIME_UNINDEX_ROW
    PELLUMO_TIME_INDEX_ROW("new.id", "new.text", "new.send_time_ms") " END;";

// Filling the index of a file written before it: rows from the id after the saved one.
constexpr const char* kTimeFillKey = "fts_time_fill";
constexpr const char* kTimeFillRows =
    "SELECT id, text, send_time_ms FROM messages m WHERE id > ? AND text <> '' AND NOT EXISTS "
    "(SELECT 1 FROM messages_fts_keys WHERE msg_id = m.id) ORDER BY id LIMIT ?";
// The insert trigger's keying of one row: ?1 its id, ?2 its text, ?3 its send time. Each
// statement that writes the full-text index makes FTS5 write a segment, so a step's texts go
// in with one statement, from the ids listed in a temporary table.
constexpr const char* kTimeFillRow = PELLUMO_TIME_KEY_ROW("?1", "?2", "?3");
constexpr const char* kTimeFillStart =
    "CREATE TEMP TABLE IF NOT EXISTS time_fill_ids (id INTEGER PRIMARY KEY);"
    "DELETE FROM temp.time_fill_ids;";
constexpr const char* kTimeFillId = "INSERT INTO temp.time_fill_ids (id) VALUES (?)";
constexpr const char* kTimeFillTexts =
    "INSERT INTO messages_fts_time (rowid, text) SELECT k.key, m.text FROM temp.time_fill_ids f "
    "JOIN messages_fts_keys k ON k.msg_id = f.id JOIN messages m ON m.id = f.id";
constexpr const char* kTimeOverflowKey = "fts_time_overflow";

constexpr const char* kAddRecalledBy =
    "ALTER TABLE messages ADD COLUMN recalled_by TEXT NOT NULL DEFAULT '';";
constexpr const char* kAddFailCode =
    "ALTER TABLE messages ADD COLUMN fail_code INTEGER NOT NULL DEFAULT 0;";

// Files written before the identity fix carry a table-level UNIQUE (conv_id, client_msg_id).
// The table is rebuilt with the same columns, row ids and texts, so the full-text index
// (keyed by row id) stays valid.
constexpr const char* kRebuildBegin =
    "DROP TRIGGER IF EXISTS messages_ai;"
    "DROP TRIGGER IF EXISTS messages_ad;"
    "DROP TRIGGER IF EXISTS messages_au;"
    "DROP INDEX IF EXISTS idx_messages_conv_seq;"
    "DROP INDEX IF EXISTS idx_messages_client;"
    "ALTER TABLE messages RENAME TO messages_legacy;";

constexpr const char* kRebuildCopy =
    "INSERT INTO messages (id, conv_id, seq, client_msg_id, sender_id, type, send_time_ms, "
    "body, text, status, recalled, edited, recalled_by, fail_code) "
    "SELECT id, conv_id, seq, client_msg_id, sender_id, type, send_time_ms, body, text, "
    "status, recalled, edited, recalled_by, fail_code FROM messages_legacy;"
    "DROP TABLE messages_legacy;";

}  // namespace

// The file's PRAGMA user_version (0 when unreadable).
int MessageStore::storedVersion() const {
  int version = 0;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr);
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    version = static_cast<int>(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return version;
}

bool MessageStore::hasTable(const char* name) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE name = ?", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
  const bool found = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

// Inside the migration's transaction. Best effort like the identity fixes: a failure is undone
// and search keeps to the plain full-text query.
bool MessageStore::addTimeIndex() {
  if (hasTable("messages_fts_time")) {
    timeIndex_ = true;
    return true;
  }
  if (!execSql("SAVEPOINT time_index")) return fail("建时间全文索引失败");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "SELECT 1 FROM messages WHERE text <> '' LIMIT 1", -1, &stmt, nullptr);
  const bool hasTexts = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  // Rows already stored are indexed after the migration, some thousands per transaction.
  if (execSql(kCreateTimeIndexTables) && execSql(kCreateTimeIndexTriggers) &&
      (!hasTexts || setMeta(kTimeFillKey, "0"))) {
    if (execSql("RELEASE time_index")) {
      timeIndex_ = true;
      return true;
    }
  }
  fail("建时间全文索引失败");
  execSql("ROLLBACK TO time_index");
  execSql("RELEASE time_index");
  return false;
}

// Best effort, in the caller's transaction or alone: without the index or the list the unsent
// rows are found by reading every row, as before.
void MessageStore::addUnsentIndex() {
  unsentListed_.reset();
  const bool indexed = hasTable("idx_messages_unsent");
  // An open that fills everything (no steps follow) builds the index at once.
  if (!indexed && searchFillBudget_ >= 0 && hasMessages()) {
    keepUnsentList();
    return;
  }
  if (!indexed && !execSql(kCreateUnsentIndex)) {
    fail("建待发消息索引失败");
    return;
  }
  if (hasTable("messages_unsent") && !(execSql(kDropUnsentList) && deleteMeta(kUnsentFillKey))) {
    fail("建待发消息索引失败");
  }
}

bool MessageStore::hasMessages() {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "SELECT 1 FROM messages LIMIT 1", -1, &stmt, nullptr);
  const bool found = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

void MessageStore::keepUnsentList() {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, kUnsentListTriggers, -1, &stmt, nullptr);
  const bool kept = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 3 &&
                    hasTable("messages_unsent");
  sqlite3_finalize(stmt);
  if (!kept) {
    if (!execSql("SAVEPOINT unsent_list")) {
      fail("建待发消息索引失败");
      return;
    }
    if (!execSql(kCreateUnsentList) || !execSql(statementSql(kSeedUnsentList)) ||
        !setMeta(kUnsentFillKey, std::to_string(kNoneListed)) ||
        !execSql("RELEASE unsent_list")) {
      fail("建待发消息索引失败");
      execSql("ROLLBACK TO unsent_list");
      execSql("RELEASE unsent_list");
      return;
    }
  }
  const std::string from = meta(kUnsentFillKey);
  const int64_t listed = from.empty() ? kWholeList : std::strtoll(from.c_str(), nullptr, 10);
  // A list an earlier build began holds no row past its walk but those written since: each open
  // until the walk ends lists them (for a list this build began, nothing changes). Without them
  // every row is read.
  if (kept && listed != kWholeList && !execSql(statementSql(kSeedUnsentList))) {
    fail("建待发消息索引失败");
    return;
  }
  unsentListed_ = listed;
}

int MessageStore::fillUnsentIndex(int64_t rows) {
  if (db_ == nullptr || !unsentListed_ || *unsentListed_ == kWholeList) return 1;
  // Inside a batch the step would join its commit: a later step fills.
  if (rows <= 0 || sqlite3_get_autocommit(db_) == 0) return 0;
  if (!execSql("BEGIN IMMEDIATE")) {
    fail("建待发消息索引失败");
    return -1;
  }
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v2(db_, kUnsentFillRows, -1, &list, nullptr);
  sqlite3_stmt* add = nullptr;
  sqlite3_prepare_v2(db_, kUnsentFillAdd, -1, &add, nullptr);
  bool ok = list != nullptr && add != nullptr;
  int64_t last = *unsentListed_;
  int64_t seen = 0;
  if (ok) {
    StatementUse use(this, list);
    use.int64(1, last).int64(2, rows);
    int rc = SQLITE_ROW;
    while (ok && (rc = use.step()) == SQLITE_ROW) {
      ++seen;
      last = sqlite3_column_int64(list, 0);
      const int status = sqlite3_column_int(list, 1);
      if (status != 0 && status != 2) continue;
      StatementUse listed(this, add);
      listed.int64(1, last);
      ok = stepOk(listed.step());
    }
    ok = ok && rc == SQLITE_DONE;
  }
  sqlite3_finalize(list);
  sqlite3_finalize(add);
  const bool complete = seen < rows;
  if (ok) ok = complete ? deleteMeta(kUnsentFillKey) : setMeta(kUnsentFillKey, std::to_string(last));
  if (!ok || !execSql("COMMIT")) {
    fail("建待发消息索引失败");
    execSql("ROLLBACK");
    return -1;
  }
  unsentListed_ = complete ? kWholeList : last;
  return complete ? 1 : 0;
}

bool MessageStore::addTimeIndexAlone() {
  if (hasTable("messages_fts_time")) {
    timeIndex_ = true;
    return true;
  }
  if (!execSql("BEGIN IMMEDIATE")) return fail("建时间全文索引失败");
  if (!addTimeIndex()) {
    execSql("ROLLBACK");
    timeIndex_ = false;
    return false;
  }
  if (execSql("COMMIT")) return true;
  fail("建时间全文索引失败");
  execSql("ROLLBACK");
  timeIndex_ = false;
  return false;
}

namespace {

// The statements of a ';'-separated text, prepared one after the other.
std::vector<sqlite3_stmt*> prepareAll(sqlite3* db, const char* sql) {
  std::vector<sqlite3_stmt*> out;
  while (sql != nullptr && *sql != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, &tail) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      for (sqlite3_stmt* s : out) sqlite3_finalize(s);
      return {};
    }
    if (stmt != nullptr) out.push_back(stmt);
    sql = tail;
  }
  return out;
}

struct FillRow {
  int64_t id;
  std::string text;
  int64_t time;
};

}  // namespace

int MessageStore::fillSearchIndex(int64_t rows) {
  if (!timeIndex_ || meta(kTimeFillKey).empty()) return 1;
  // A failure of this step is told apart from an older one still in lastError_.
  std::string earlier;
  earlier.swap(lastError_);
  const bool complete = fillTimeIndex(rows);
  if (!lastError_.empty()) return -1;
  lastError_.swap(earlier);
  return complete ? 1 : 0;
}

bool MessageStore::fillTimeIndex(int64_t budget) {
  if (!timeIndex_) return false;
  std::string from = meta(kTimeFillKey);
  if (from.empty()) return true;
  searchMergeOwed_ = true;
  constexpr int64_t kChunk = 20000;
  std::vector<sqlite3_stmt*> rowStmts = prepareAll(db_, kTimeFillRow);
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v2(db_, kTimeFillRows, -1, &list, nullptr);
  execSql(kTimeFillStart);
  sqlite3_stmt* idStmt = nullptr;
  sqlite3_prepare_v2(db_, kTimeFillId, -1, &idStmt, nullptr);
  bool complete = false;
  bool ok = !rowStmts.empty() && list != nullptr && idStmt != nullptr;
  while (ok && budget != 0) {
    const int64_t chunk = budget < 0 ? kChunk : std::min(budget, kChunk);
    if (!execSql("BEGIN IMMEDIATE")) {
      ok = false;
      break;
    }
    std::vector<FillRow> rows;
    ok = execSql(kTimeFillStart);
    {
      StatementUse use(this, list);
      use.int64(1, std::strtoll(from.c_str(), nullptr, 10)).int64(2, chunk);
      while (use.step() == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(list, 0), columnString(list, 1),
                        sqlite3_column_int64(list, 2)});
      }
    }
    for (const FillRow& row : rows) {
      if (!ok) break;
      for (sqlite3_stmt* stmt : rowStmts) {
        StatementUse use(this, stmt);
        if (sqlite3_bind_parameter_count(stmt) >= 1) use.int64(1, row.id);
        if (sqlite3_bind_parameter_count(stmt) >= 2) use.text(2, row.text);
        if (sqlite3_bind_parameter_count(stmt) >= 3) use.int64(3, row.time);
        if (!stepOk(use.step())) ok = false;
      }
      StatementUse id(this, idStmt);
      id.int64(1, row.id);
      if (!stepOk(id.step())) ok = false;
    }
    if (ok && !rows.empty()) ok = execSql(kTimeFillTexts);
    complete = static_cast<int64_t>(rows.size()) < chunk;
    if (!rows.empty()) from = std::to_string(rows.back().id);
    if (ok) ok = complete ? deleteMeta(kTimeFillKey) : setMeta(kTimeFillKey, from);
    if (!ok || !execSql("COMMIT")) {
      ok = false;
      execSql("ROLLBACK");
      break;
    }
    if (budget > 0) budget -= static_cast<int64_t>(rows.size());
    if (complete) break;
  }
  for (sqlite3_stmt* stmt : rowStmts) sqlite3_finalize(stmt);
  sqlite3_finalize(list);
  sqlite3_finalize(idStmt);
  execSql("DROP TABLE IF EXISTS temp.time_fill_ids");
  if (!ok) return fail("建时间全文索引失败");
  return complete;
}

bool MessageStore::lacksColumn(const std::string& name) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info('messages')", -1, &stmt, nullptr);
  bool sawRow = false;
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    sawRow = true;
    if (columnString(stmt, 0) == name) {
      sqlite3_finalize(stmt);
      return false;
    }
  }
  sqlite3_finalize(stmt);
  return sawRow;
}

bool MessageStore::lacksRecalledBy() { return lacksColumn("recalled_by"); }

bool MessageStore::hasLegacyIdentity() {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "SELECT 1 FROM pragma_index_list('messages') WHERE origin = 'u'", -1,
                     &stmt, nullptr);
  const bool found = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

bool MessageStore::rebuildMessagesTable() {
  if (!hasLegacyIdentity()) return true;
  // A failed rebuild is undone on its own and does not stop the store from opening: the
  // file then keeps its old identity rule.
  if (!execSql("SAVEPOINT identity_fix")) return fail("重建消息表失败");
  // The time-keyed index's triggers leave with the old table; its keys stay valid (same ids).
  if (execSql(kRebuildBegin) && execSql(kCreateMessages) && execSql(kAddRecalledBy) &&
      execSql(kAddFailCode) && execSql(kRebuildCopy) && execSql(kCreateFtsTriggers) &&
      (!hasTable("messages_fts_keys") || execSql(kCreateTimeIndexTriggers))) {
    return execSql("RELEASE identity_fix") || fail("重建消息表失败");
  }
  fail("重建消息表失败");
  execSql("ROLLBACK TO identity_fix");
  execSql("RELEASE identity_fix");
  return false;
}

// True when the messages table exists and its client-id index does not name the sender.
// A file with the older table-level identity gets the index from the table rebuild.
bool MessageStore::lacksSenderIdentity() {
  const bool hasMessages = lacksColumn("");
  if (!hasMessages || hasLegacyIdentity()) return false;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_,
                     "SELECT 1 FROM pragma_index_info('idx_messages_client') WHERE name = 'sender_id'",
                     -1, &stmt, nullptr);
  const bool found = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return !found;
}

bool MessageStore::rebuildClientIndex() {
  if (!lacksSenderIdentity()) return true;
  // Like the table rebuild: undone on its own when it fails, and the file still opens.
  if (!execSql("SAVEPOINT client_index")) return fail("重建消息唯一索引失败");
  if (execSql(kRebuildClientIndex)) {
    return execSql("RELEASE client_index") || fail("重建消息唯一索引失败");
  }
  fail("重建消息唯一索引失败");
  execSql("ROLLBACK TO client_index");
  execSql("RELEASE client_index");
  return false;
}

bool MessageStore::runMigrationStep(int step) {
  switch (step) {
    case 1:
      return (execSql(kCreateMessages) && execSql(kCreateOtherTables)) || fail("建表失败");
    case 2:
      return (execSql(kCreateFts) && execSql(kCreateFtsTriggers)) || fail("建全文索引失败");
    case 3:
      return execSql("CREATE TABLE read_positions (conv_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                     "read_seq INTEGER NOT NULL, PRIMARY KEY (conv_id, user_id)) WITHOUT ROWID;") ||
             fail("建已读位置表失败");
    case 4:
      return execSql("ALTER TABLE read_positions ADD COLUMN delivered_seq INTEGER NOT NULL "
                     "DEFAULT 0;") ||
             fail("建送达位置列失败");
    case 5:
      return execSql("CREATE TABLE sync_floor (conv_id TEXT PRIMARY KEY, seq INTEGER NOT NULL);") ||
             fail("建同步进度表失败");
    case 6:
      return !lacksRecalledBy() || execSql(kAddRecalledBy) || fail("建撤回操作人列失败");
    case 7:
      return !lacksColumn("fail_code") || execSql(kAddFailCode) || fail("建发送失败错误码列失败");
    default:
      return true;
  }
}

bool MessageStore::migrate() {
  const int version = storedVersion();

  if (version > kSchemaVersion) return true;
  if (version == kSchemaVersion) {
    const bool legacy = hasLegacyIdentity();
    if (!legacy && !lacksSenderIdentity()) {
      addTimeIndexAlone();
      addUnsentIndex();
      return true;
    }
    const char* what = legacy ? "重建消息表失败" : "重建消息唯一索引失败";
    if (!execSql("BEGIN IMMEDIATE")) {
      fail(what);
      return true;
    }
    if (legacy) {
      rebuildMessagesTable();
    } else {
      rebuildClientIndex();
    }
    if (!execSql("COMMIT")) {
      fail(what);
      execSql("ROLLBACK");
    }
    addTimeIndexAlone();
    addUnsentIndex();
    return true;
  }

  const bool began = execSql("BEGIN IMMEDIATE");
  for (int step = std::max(version, 0) + 1; step <= kSchemaVersion; ++step) {
    if (runMigrationStep(step)) continue;
    if (began) execSql("ROLLBACK");
    return false;
  }
  // Best effort, as at the current version: a failure is undone and left in lastError().
  rebuildMessagesTable();
  rebuildClientIndex();
  addTimeIndex();
  addUnsentIndex();
  if (!execSql("PRAGMA user_version = 7")) {
    fail("写入表结构版本失败");
    if (began) execSql("ROLLBACK");
    return false;
  }
  if (!began || !execSql("COMMIT")) return fail("提交表结构失败");
  return true;
}

bool MessageStore::timeSearchReady() const {
  return timeIndex_ && meta(kTimeFillKey).empty() && meta(kTimeOverflowKey).empty();
}

// ---- merging the full-text indexes ----

namespace {

constexpr const char* kSearchIndexTables[] = {"messages_fts", "messages_fts_time"};

std::string searchIndexCommand(const std::string& table, const std::string& command, const std::string& value) {
  return "INSERT INTO " + table + " (" + table + ", rank) VALUES ('" + command + "', " + value + ")";
}

}  // namespace

// Automatic merging off, kept in the file (SQLite reads it from there), and the crisis merge
// that merges a whole level in one go put off to a thousand segments: in a large index either
// one, inside the commit of one message, rewrote up to thousands of pages. The steps merge
// instead; the crisis merge still bounds a level that no step reached for that long.
void MessageStore::holdSearchMerges() {
  constexpr struct {
    const char* key;
    int value;
  } kHeld[] = {{"automerge", 0}, {"crisismerge", 1000}};
  for (const char* table : kSearchIndexTables) {
    if (!hasTable(table)) continue;
    const std::string name(table);
    for (const auto& held : kHeld) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db_, ("SELECT v FROM " + name + "_config WHERE k = ?").c_str(), -1, &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, held.key, -1, SQLITE_STATIC);
      const bool set = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == held.value;
      sqlite3_finalize(stmt);
      // Best effort: where it fails, SQLite goes on merging inside the commits as before.
      if (!set) execSql(searchIndexCommand(name, held.key, std::to_string(held.value)).c_str());
    }
  }
  // Merges that the file's last writes left unfinished go on in the steps.
  searchMergeOwed_ = true;
}

bool MessageStore::mergeSearchIndex(int pages) {
  if (db_ == nullptr || !searchMergeOwed_ || pages <= 0) return false;
  // Inside a batch the step would join its commit: a later step merges.
  if (sqlite3_get_autocommit(db_) == 0) return true;
  // One index merged a step, so that a step stays short; one with nothing to merge costs
  // little, and the next one is tried.
  constexpr size_t kTables = std::size(kSearchIndexTables);
  for (size_t tried = 0; tried < kTables; ++tried) {
    const char* table = kSearchIndexTables[searchMergeNext_];
    searchMergeNext_ = (searchMergeNext_ + 1) % kTables;
    if (!hasTable(table)) continue;
    const int64_t before = sqlite3_total_changes64(db_);
    // Only a level holding several segments, or a merge under way, is merged (what SQLite's
    // own merging chose).
    if (!execSql(searchIndexCommand(table, "merge", std::to_string(pages)).c_str())) {
      searchMergeOwed_ = false;
      return fail("整理全文索引失败");
    }
    // A step that merged nothing changes fewer than two rows.
    if (sqlite3_total_changes64(db_) - before >= 2) return true;
  }
  searchMergeOwed_ = false;
  return false;
}

}  // namespace pellumo

#undef PELLUMO_TIME_UNINDEX_ROW
#undef PELLUMO_TIME_INDEX_ROW
#undef PELLUMO_TIME_KEY_ROW
#undef PELLUMO_TIME_SLOTS
#undef PELLUMO_TIME_BUCKET
#undef PELLUMO_CREATE_CLIENT_INDEX
