#include "core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace pellumo {

namespace {

// The file's PRAGMA user_version (0 when unreadable).
int userVersion(sqlite3* db) {
  int version = 0;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    version = static_cast<int>(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return version;
}

constexpr int kMsgTypeOp = 98;

// The columns every message query returns, read back by readStoredMessage.
#define PELLUMO_SELECT_LIST                                                                  \
  "SELECT conv_id, seq, client_msg_id, sender_id, type, send_time_ms, body, text, status, " \
  "recalled, edited, recalled_by, fail_code"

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
constexpr int kTimeSlotBits = 19;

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

// The merge of an incoming server copy into the row already stored for it (the IN_ values
// are the incoming ones). A recall is never undone, and a recalled copy always clears the
// content, also of an edited row.
#define PELLUMO_MERGE_SET(IN_BODY, IN_TEXT, IN_RECALLED, IN_EDITED, IN_RECALLER, IN_SEQ,          \
                          IN_TIME)                                                                \
  "seq = " IN_SEQ ", send_time_ms = " IN_TIME ", status = 1, fail_code = 0, "                    \
  "body = CASE WHEN recalled <> 0 THEN body WHEN " IN_RECALLED " <> 0 THEN " IN_BODY            \
  " WHEN edited <> 0 AND " IN_EDITED " = 0 THEN body ELSE " IN_BODY " END, "                      \
  "text = CASE WHEN recalled <> 0 THEN text WHEN " IN_RECALLED " <> 0 THEN " IN_TEXT            \
  " WHEN edited <> 0 AND " IN_EDITED " = 0 THEN text ELSE " IN_TEXT " END, "                      \
  "recalled = MAX(recalled, " IN_RECALLED "), edited = MAX(edited, " IN_EDITED "), "             \
  "recalled_by = CASE WHEN " IN_RECALLER " <> '' THEN " IN_RECALLER " ELSE recalled_by END"

#define PELLUMO_INSERT_INCOMING                                                               \
  "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, type, send_time_ms, body, "  \
  "text, status, recalled, edited, recalled_by) "

// A copy merges only into the row of the same sender. The conflict target is left open so
// that the statement also runs on a file whose identity could not be brought up to date at
// open; there the guard skips another sender's copy instead of rewriting the stored row.
#define PELLUMO_MERGE_CONFLICT                                                                 \
  "ON CONFLICT DO UPDATE SET "                                                                 \
  PELLUMO_MERGE_SET("excluded.body", "excluded.text", "excluded.recalled", "excluded.edited",  \
                    "excluded.recalled_by", "excluded.seq", "excluded.send_time_ms")          \
  " WHERE messages.sender_id = excluded.sender_id AND messages.client_msg_id <> ''"

// Slots of the statement cache.
enum StmtId : int {
  kInsertPending,
  kMarkSent,
  kMarkRetry,
  kDeleteUnsentFailed,
  kMarkFailed,
  kIsSuppressed,
  kUpsert,
  kUpsertGroup,
  kMergeWithoutClientId,
  kUpdatePendingBody,
  kRecall,
  kEdit,
  kDeleteSeq,
  kInsertDropped,
  kClearMessages,
  kClearBound,
  kClearDropped,
  kWipeList,
  kWipeFloor,
  kWipeDelete,
  kRaiseSyncFloor,
  kMessage,
  kMaxSeq,
  kPending,
  kSearchFts,
  kSearchTime,
  kSearchConfirm,
  kSearchProbe,
  kSearchById,
  kSearchLike,
  kSearchTimeLike,
  kSearchConvFts,
  kSearchConvLike,
  kHistoryNewestUnsent,
  kHistoryNewestSent,
  kHistoryNewestWrapped,
  kHistoryOlder,
  kSaveRead,
  kReadSeq,
  kSaveDelivered,
  kDeliveredSeq,
  kDeleteDraft,
  kSaveDraft,
  kDraft,
  kSetMeta,
  kMeta,
  kDeleteMeta,
  kMetaMany,
  kNewestOfType,
  kHasUnsequenced,
  kNewestSentAt,
  kSentFrom,
  kStmtEnd
};


const char* statementSql(int id) {
  switch (static_cast<StmtId>(id)) {
    case kInsertPending:
      return "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, type, send_time_ms, "
             "body, text, status) VALUES (?, 0, ?, ?, ?, ?, ?, ?, 0)";
    case kMarkSent:
      // Only the own row: unsent, or already merged with the server's copy of this seq.
      // Another sender's message under the same client id keeps its own seq.
      return "UPDATE messages SET seq = ?1, send_time_ms = ?2, status = 1, fail_code = 0 "
             "WHERE conv_id = ?3 AND client_msg_id = ?4 AND client_msg_id <> '' "
             "AND (status <> 1 OR seq = ?1)";
    case kMarkRetry:
      return "UPDATE messages SET status = 0, fail_code = 0 WHERE conv_id = ? AND "
             "client_msg_id = ? AND client_msg_id <> '' AND status = 2";
    case kDeleteUnsentFailed:
      return "DELETE FROM messages WHERE conv_id = ? AND client_msg_id = ? AND "
             "client_msg_id <> '' AND seq = 0 AND status = 2";
    case kMarkFailed:
      return "UPDATE messages SET status = 2, fail_code = ? WHERE conv_id = ? AND "
             "client_msg_id = ? AND client_msg_id <> '' AND status = 0";
    case kIsSuppressed:
      return "SELECT 1 FROM conv_bounds WHERE conv_id = ?1 AND clear_seq >= ?2\n"
             "UNION ALL\n"
             "SELECT 1 FROM dropped WHERE conv_id = ?1 AND seq = ?2\n"
             "LIMIT 1";
    case kUpsert:
      return PELLUMO_INSERT_INCOMING "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11) "
          PELLUMO_MERGE_CONFLICT;
    case kUpsertGroup:
      // The rows of the current group, in order: row i, value k is what parameter k of
      // kUpsert would be bound to.
      return "WITH RECURSIVE pick(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM pick WHERE i + 1 < ?1) "
          PELLUMO_INSERT_INCOMING
          "SELECT incoming_value(i, 1), incoming_value(i, 2), incoming_value(i, 3), "
          "incoming_value(i, 4), incoming_value(i, 5), incoming_value(i, 6), incoming_value(i, 7), "
          "incoming_value(i, 8), 1, incoming_value(i, 9), incoming_value(i, 10), "
          "incoming_value(i, 11) FROM pick WHERE true " PELLUMO_MERGE_CONFLICT;
    case kMergeWithoutClientId:  // same parameters as kUpsert
      return "UPDATE messages SET " PELLUMO_MERGE_SET("?7", "?8", "?9", "?10", "?11", "?2", "?6")
          " WHERE id = (SELECT id FROM messages WHERE conv_id = ?1 AND seq = ?2 AND "
          "client_msg_id = '' AND sender_id = ?4 ORDER BY id LIMIT 1)";
    case kUpdatePendingBody:
      return "UPDATE messages SET body = ?, status = 0, fail_code = 0 WHERE conv_id = ? AND "
             "client_msg_id = ? AND client_msg_id <> '' AND seq = 0 AND status IN (0, 2)";
    case kRecall:
      return "UPDATE messages SET recalled = 1, body = NULL, text = '', recalled_by = CASE WHEN "
             "? <> '' AND (recalled = 0 OR IFNULL(recalled_by, '') = '') THEN ? ELSE "
             "recalled_by END WHERE conv_id = ? AND seq = ?";
    case kEdit:
      return "UPDATE messages SET body = ?, text = ?, edited = 1 WHERE conv_id = ? AND seq = ? "
             "AND recalled = 0";
    case kDeleteSeq:
      return "DELETE FROM messages WHERE conv_id = ? AND seq = ?";
    case kInsertDropped:
      return "INSERT OR IGNORE INTO dropped (conv_id, seq) VALUES (?, ?)";
    case kClearMessages:
      return "DELETE FROM messages WHERE conv_id = ? AND seq > 0 AND seq <= ?";
    case kClearBound:
      return "INSERT INTO conv_bounds (conv_id, clear_seq) VALUES (?, ?) ON CONFLICT (conv_id) "
             "DO UPDATE SET clear_seq = MAX(clear_seq, excluded.clear_seq)";
    case kClearDropped:
      return "DELETE FROM dropped WHERE conv_id = ? AND seq <= ?";
    case kWipeList:
      return "SELECT DISTINCT conv_id FROM messages WHERE seq > 0";
    case kWipeFloor:
      return "INSERT INTO sync_floor (conv_id, seq)\n"
             "SELECT conv_id, MAX(seq) FROM messages WHERE seq > 0 GROUP BY conv_id\n"
             "ON CONFLICT (conv_id) DO UPDATE SET seq = MAX(sync_floor.seq, excluded.seq)";
    case kWipeDelete:
      return "DELETE FROM messages WHERE seq > 0";
    case kRaiseSyncFloor:
      return "INSERT INTO sync_floor (conv_id, seq) VALUES (?, ?)\n"
             "ON CONFLICT (conv_id) DO UPDATE SET seq = MAX(sync_floor.seq, excluded.seq)";
    case kMessage:
      return PELLUMO_SELECT_LIST " FROM messages WHERE conv_id = ? AND seq = ?";
    case kMaxSeq:
      // Walks the distinct conversations through idx_messages_conv_seq instead of scanning
      // every row; the result equals a GROUP BY over all four sources.
      return "WITH RECURSIVE convs(c) AS ("
             "SELECT (SELECT MIN(conv_id) FROM messages) "
             "UNION ALL SELECT (SELECT MIN(conv_id) FROM messages WHERE conv_id > convs.c) "
             "FROM convs WHERE convs.c IS NOT NULL) "
             "SELECT conv_id, MAX(s) FROM ("
             "SELECT c AS conv_id, (SELECT MAX(seq) FROM messages WHERE conv_id = convs.c) AS s "
             "FROM convs WHERE c IS NOT NULL "
             "UNION ALL SELECT conv_id, clear_seq FROM conv_bounds "
             "UNION ALL SELECT conv_id, MAX(seq) FROM dropped GROUP BY conv_id "
             "UNION ALL SELECT conv_id, seq FROM sync_floor"
             ") GROUP BY conv_id";
    case kPending:
      return PELLUMO_SELECT_LIST " FROM messages WHERE status IN (0, 2) ORDER BY id";
    case kSearchFts:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE type != ? AND "
          "id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) "
          "ORDER BY send_time_ms DESC LIMIT ?";
    case kSearchTime:
      // Newest first along the time-keyed index.
      return "SELECT m.conv_id, m.seq, m.client_msg_id, m.sender_id, m.type, m.send_time_ms, "
             "m.body, m.text, m.status, m.recalled, m.edited, m.recalled_by, m.fail_code, "
             "t.rowid, m.id FROM messages_fts_time t CROSS JOIN messages_fts_keys k "
             "CROSS JOIN messages m WHERE messages_fts_time MATCH ?2 AND k.key = t.rowid AND "
             "m.id = k.msg_id AND m.type != ?1 ORDER BY t.rowid DESC";
    case kSearchProbe:
      return "SELECT rowid FROM messages_fts WHERE messages_fts MATCH ? LIMIT ?";
    case kSearchById:
      // The probe's hits in one statement: one read of the file, not one per hit.
      return PELLUMO_SELECT_LIST ", id FROM messages WHERE id IN (SELECT value FROM "
             "json_each(?1)) AND type != ?2";
    case kSearchConfirm:
      // The hits of the plain full-text index within a span of row ids.
      return "SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1 AND rowid >= ?2 AND "
             "rowid <= ?3";
    case kSearchLike:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE type != ? AND text LIKE ? ESCAPE '\\' "
          "ORDER BY send_time_ms DESC LIMIT ?";
    case kSearchTimeLike:
      // Every row with text has a time key, so walking the keys newest first meets every
      // row the LIKE can match, in time order.
      return "SELECT m.conv_id, m.seq, m.client_msg_id, m.sender_id, m.type, m.send_time_ms, "
             "m.body, m.text, m.status, m.recalled, m.edited, m.recalled_by, m.fail_code, "
             "k.key, m.id FROM messages_fts_keys k CROSS JOIN messages m WHERE "
             "m.id = k.msg_id AND m.type != ?1 AND m.text LIKE ?2 ESCAPE '\\' ORDER BY k.key DESC";
    case kSearchConvFts:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND type != ? AND "
          "id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) "
          "ORDER BY send_time_ms DESC, id DESC LIMIT ?";
    case kSearchConvLike:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND type != ? AND text LIKE ? ESCAPE '\\' "
          "ORDER BY send_time_ms DESC, id DESC LIMIT ?";
    // The newest page is the unsent rows (newest first), then the sent ones by seq. Each part
    // is read in the order of idx_messages_conv_seq (its entries end in the row id), so no
    // query sorts the whole conversation.
    case kHistoryNewestUnsent:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND seq = 0 AND type != ? ORDER BY id DESC LIMIT ?";
    case kHistoryNewestSent:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND seq > 0 AND type != ? "
          "ORDER BY seq DESC, id DESC LIMIT ?";
    case kHistoryNewestWrapped:
      // Sequences above 2^63 are stored negative and sort below every other sent row.
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND seq < 0 AND type != ? "
          "ORDER BY seq DESC, id DESC LIMIT ?";
    case kHistoryOlder:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND type != ? "
          "AND seq > 0 AND seq < ? ORDER BY seq DESC LIMIT ?";
    case kSaveRead:
      return "INSERT INTO read_positions (conv_id, user_id, read_seq) VALUES (?, ?, ?) "
             "ON CONFLICT (conv_id, user_id) DO UPDATE SET read_seq = MAX(read_seq, "
             "excluded.read_seq)";
    case kReadSeq:
      return "SELECT read_seq FROM read_positions WHERE conv_id = ? AND user_id = ?";
    case kSaveDelivered:
      return "INSERT INTO read_positions (conv_id, user_id, read_seq, delivered_seq) VALUES "
             "(?, ?, 0, ?) ON CONFLICT (conv_id, user_id) DO UPDATE SET delivered_seq = "
             "MAX(delivered_seq, excluded.delivered_seq)";
    case kDeliveredSeq:
      return "SELECT delivered_seq FROM read_positions WHERE conv_id = ? AND user_id = ?";
    case kDeleteDraft:
      return "DELETE FROM drafts WHERE conv_id = ?";
    case kSaveDraft:
      return "INSERT INTO drafts (conv_id, text, updated_ms) VALUES (?, ?, ?) ON CONFLICT "
             "(conv_id) DO UPDATE SET text = excluded.text, updated_ms = excluded.updated_ms";
    case kDraft:
      return "SELECT text FROM drafts WHERE conv_id = ?";
    case kSetMeta:
      return "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET "
             "value = excluded.value";
    case kMeta:
      return "SELECT value FROM meta WHERE key = ?";
    case kDeleteMeta:
      return "DELETE FROM meta WHERE key = ?";
    case kMetaMany:
      // kMetaBatch keys at a time; unused parameters stay NULL and match nothing.
      return "SELECT key, value FROM meta WHERE key IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
             "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
             "?28, ?29, ?30, ?31, ?32)";
    case kNewestOfType:
      // The rows of the newest page (the same three parts as history() reads), then only the
      // sent, not recalled ones of one type: the page is never read whole. The page carries the
      // columns the filter needs, so only the rows that pass are looked up again.
      return "WITH page AS (SELECT * FROM (SELECT id, type AS t, recalled AS r, seq AS s, 0 AS part "
             "FROM messages WHERE conv_id = ?1 AND seq = 0 AND type != ?2 ORDER BY id DESC LIMIT ?3) "
             "UNION ALL SELECT * FROM (SELECT id, type, recalled, seq, 1 FROM messages WHERE "
             "conv_id = ?1 AND seq > 0 AND type != ?2 ORDER BY seq DESC, id DESC LIMIT ?3) "
             "UNION ALL SELECT * FROM (SELECT id, type, recalled, seq, 2 FROM messages WHERE "
             "conv_id = ?1 AND seq < 0 AND type != ?2 ORDER BY seq DESC, id DESC LIMIT ?3) LIMIT ?3) "
             PELLUMO_SELECT_LIST " FROM page JOIN messages ON messages.id = page.id WHERE page.t = ?4 "
             "AND page.s != 0 AND page.r = 0 ORDER BY page.part DESC, messages.seq, messages.id";
    case kHasUnsequenced:
      return "SELECT EXISTS (SELECT 1 FROM messages WHERE conv_id = ?1 AND seq <= 0)";
    case kNewestSentAt:
      // From the index alone: the row that many places below the newest, operation rows counted.
      return "SELECT seq, id FROM messages WHERE conv_id = ?1 AND seq > 0 ORDER BY seq DESC, id DESC "
             "LIMIT 1 OFFSET ?2";
    case kSentFrom:
      // Oldest first, so that rows stored one after another are each one step from the last. Only
      // rows of the type asked for and operation rows (which decide whether the answer holds).
      return PELLUMO_SELECT_LIST ", id FROM messages WHERE conv_id = ?1 AND seq > 0 AND seq >= ?2 "
             "AND type IN (?3, ?4) ORDER BY seq, id";
    case kStmtEnd:
      break;
  }
  return "";
}

// Binds parameters of a cached statement for one use; resets it and drops the bindings
// when the use ends, so no statement keeps pointers to the caller's strings. A failed step is
// reported to the store that owns the statement.
class Use {
 public:
  Use(const MessageStore* owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
  ~Use() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  Use& text(int index, const std::string& value) {
    sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
  }
  Use& blob(int index, const std::string& value) {
    sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_STATIC);
    return *this;
  }
  Use& int64(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Use& seq(int index, uint64_t value) { return int64(index, static_cast<int64_t>(value)); }

  // SQLITE_ROW, SQLITE_DONE or an error; a statement that failed to prepare gives an error.
  int step() {
    if (stmt_ == nullptr) return SQLITE_ERROR;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) owner_->noteResult(rc);
    // A statement that changed no row wrote nothing, and passes on a full disk too.
    if (rc == SQLITE_DONE && !sqlite3_stmt_readonly(stmt_) && sqlite3_changes64(sqlite3_db_handle(stmt_)) > 0)
      owner_->noteCommitted();
    return rc;
  }
  [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

 private:
  const MessageStore* owner_;
  sqlite3_stmt* stmt_;
};

bool stepOk(int rc) { return rc == SQLITE_ROW || rc == SQLITE_DONE; }

std::string columnString(sqlite3_stmt* stmt, int col) {
  const auto* data = sqlite3_column_text(stmt, col);
  const int size = sqlite3_column_bytes(stmt, col);
  if (data == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

size_t codePointCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if (c < 0x80 || c > 0xBF) ++count;
  }
  return count;
}

// One FTS5 phrase: operators and column filters in the user's text stay literal.
std::string ftsPhrase(const std::string& query) {
  std::string out;
  out.reserve(query.size() + 2);
  out += '"';
  for (char c : query) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A LIKE pattern matching the text anywhere, with the wildcards of the text escaped.
std::string likePattern(const std::string& query) {
  std::string out;
  out.reserve(query.size() * 2 + 2);
  out += '%';
  for (char c : query) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::vector<StoredMessage> readAll(Use& use, bool* failed = nullptr) {
  std::vector<StoredMessage> rows;
  int rc = SQLITE_ROW;
  while ((rc = use.step()) == SQLITE_ROW) rows.push_back(readStoredMessage(use.get()));
  if (failed != nullptr) *failed = rc != SQLITE_DONE;
  return rows;
}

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

enum class ValueKind { text, blob, number };

// One value of an incoming message as the upsert statements take it.
struct IncomingValue {
  ValueKind kind;
  const std::string* bytes;
  int64_t number;
};

constexpr int kIncomingValues = 11;

// Value k (1 to 11), numbered as the parameters of the upsert statement. A recalled copy
// brings no content, only its recaller.
IncomingValue incomingValue(const StoredMessage& msg, int k) {
  static const std::string empty;
  switch (k) {
    case 1: return {ValueKind::text, &msg.convId, 0};
    case 2: return {ValueKind::number, nullptr, static_cast<int64_t>(msg.seq)};
    case 3: return {ValueKind::text, &msg.clientMsgId, 0};
    case 4: return {ValueKind::text, &msg.senderId, 0};
    case 5: return {ValueKind::number, nullptr, msg.type};
    case 6: return {ValueKind::number, nullptr, msg.sendTimeMs};
    case 7: return {ValueKind::blob, msg.recalled ? &empty : &msg.body, 0};
    case 8: return {ValueKind::text, msg.recalled ? &empty : &msg.text, 0};
    case 9: return {ValueKind::number, nullptr, msg.recalled ? 1 : 0};
    case 10: return {ValueKind::number, nullptr, msg.edited ? 1 : 0};
    default: return {ValueKind::text, msg.recalled ? &msg.recalledBy : &empty, 0};
  }
}

void bindIncoming(Use& use, const StoredMessage& msg) {
  for (int k = 1; k <= kIncomingValues; ++k) {
    const IncomingValue value = incomingValue(msg, k);
    switch (value.kind) {
      case ValueKind::text: use.text(k, *value.bytes); break;
      case ValueKind::blob: use.blob(k, *value.bytes); break;
      case ValueKind::number: use.int64(k, value.number); break;
    }
  }
}

// incoming_value(i, k): value k of row i of the group being stored. The rows outlive the
// statement step, so SQLite may read them in place.
void incomingValueFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** args) {
  const auto& rows = *static_cast<const std::vector<const StoredMessage*>*>(sqlite3_user_data(ctx));
  const sqlite3_int64 i = sqlite3_value_int64(args[0]);
  const int k = sqlite3_value_int(args[1]);
  if (i < 0 || static_cast<size_t>(i) >= rows.size() || k < 1 || k > kIncomingValues) {
    sqlite3_result_null(ctx);
    return;
  }
  const IncomingValue value = incomingValue(*rows[static_cast<size_t>(i)], k);
  switch (value.kind) {
    case ValueKind::text:
      sqlite3_result_text64(ctx, value.bytes->data(), value.bytes->size(), SQLITE_STATIC,
                            SQLITE_UTF8);
      return;
    case ValueKind::blob:
      sqlite3_result_blob64(ctx, value.bytes->data(), value.bytes->size(), SQLITE_STATIC);
      return;
    case ValueKind::number:
      sqlite3_result_int64(ctx, value.number);
      return;
  }
}

// Change stamps are unique in the process: a reader holding a stamp of another store (or of an
// earlier open) finds it older than this log's floor.
std::atomic<uint64_t> lastChangeStamp{0};

// The log of message writes: temporary triggers (this connection only, nothing in the file)
// report the identity of every row a statement inserts, updates or deletes.
constexpr const char* kCreateChangeTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS message_log_ai AFTER INSERT ON main.messages BEGIN "
    "SELECT message_changed(new.conv_id, NULL, NULL, new.seq, new.client_msg_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS message_log_au AFTER UPDATE ON main.messages BEGIN "
    "SELECT message_changed(new.conv_id, old.seq, old.client_msg_id, new.seq, new.client_msg_id); "
    "END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS message_log_ad AFTER DELETE ON main.messages BEGIN "
    "SELECT message_changed(old.conv_id, old.seq, old.client_msg_id, NULL, NULL); END;";

std::string columnText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_value_bytes(value)))
                         : std::string();
}

void messageChangedFunction(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  if (argc != 5) return;
  auto* store = static_cast<MessageStore*>(sqlite3_user_data(ctx));
  MessageStore::MessageChange change;
  change.convId = columnText(args[0]);
  change.before = sqlite3_value_type(args[1]) != SQLITE_NULL;
  if (change.before) {
    change.beforeSeq = static_cast<uint64_t>(sqlite3_value_int64(args[1]));
    change.beforeClientMsgId = columnText(args[2]);
  }
  change.after = sqlite3_value_type(args[3]) != SQLITE_NULL;
  if (change.after) {
    change.afterSeq = static_cast<uint64_t>(sqlite3_value_int64(args[3]));
    change.afterClientMsgId = columnText(args[4]);
  }
  store->noteChange(std::move(change));
  sqlite3_result_null(ctx);
}

// Without a client message id the server's seq is the only identity.
bool mergesBySeq(const StoredMessage& msg) { return msg.clientMsgId.empty() && msg.seq != 0; }

}  // namespace

std::string databasePath(const std::string& dataDir, const std::string& userId) {
  std::string path = dataDir;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += userId;
  path += "/pellumo.db";
  return path;
}

MessageStore::MessageStore() { restartChangeLog(); }

void MessageStore::restartChangeLog() {
  changeLog_.clear();
  changeStamp_ = ++lastChangeStamp;
  changeFloor_ = changeStamp_;
}

void MessageStore::noteChange(MessageChange change) {
  changeStamp_ = ++lastChangeStamp;
  if (changeLog_.size() >= kChangeLogSize) {
    changeFloor_ = changeLog_.front().stamp;
    changeLog_.pop_front();
  }
  changeLog_.push_back(LoggedChange{changeStamp_, std::move(change)});
}

void MessageStore::watchMessageWrites() {
  // Without the triggers no write is logged: readers find every stamp too old and re-read.
  if (!execSql(kCreateChangeTriggers)) changeFloor_ = UINT64_MAX;
}

void MessageStore::setTempStore(const char* pragma) {
  // Changing where temporary objects live drops them all, the change triggers included.
  execSql(pragma);
  watchMessageWrites();
}

bool MessageStore::changesSince(const std::string& convId, uint64_t since,
                                std::vector<MessageChange>* out) const {
  if (since < changeFloor_ || since > changeStamp_) return false;
  auto it = changeLog_.end();
  while (it != changeLog_.begin() && std::prev(it)->stamp > since) --it;
  for (; it != changeLog_.end(); ++it) {
    if (it->change.convId == convId) out->push_back(it->change);
  }
  return true;
}

MessageStore::~MessageStore() {
  if (db_ == nullptr) return;
  if (batchOpen_ && sqlite3_get_autocommit(db_) == 0) execSql("COMMIT");
  finalizeStatements();
  sqlite3_close(db_);
}

bool MessageStore::fail(const char* operation) {
  lastError_ = operation;
  if (db_ != nullptr) {
    lastError_ += "：";
    lastError_ += sqlite3_errmsg(db_);
  }
  return false;
}

bool MessageStore::execSql(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) noteResult(rc);
  if (rc != SQLITE_OK) return false;
  if (std::strncmp(sql, "BEGIN", 5) == 0) {
    changesAtBegin_ = sqlite3_total_changes64(db_);
  } else if (std::strcmp(sql, "COMMIT") == 0 && sqlite3_total_changes64(db_) != changesAtBegin_) {
    // Only a transaction that changed rows put anything on the file.
    noteCommitted();
  }
  return true;
}

void MessageStore::noteCommitted() const {
  // Inside a transaction nothing has reached the file yet: its COMMIT tells.
  if (!writesFailing_ || db_ == nullptr || sqlite3_get_autocommit(db_) == 0) return;
  writesFailing_ = false;
  if (recoveryHandler_) recoveryHandler_();
}

void MessageStore::noteResult(int sqliteCode) const {
  const int primary = sqliteCode & 0xFF;
  if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY) writesFailing_ = true;
  if (!faultHandler_) return;
  switch (primary) {
    case SQLITE_FULL:
      faultHandler_(kStoreFaultFull);
      return;
    case SQLITE_IOERR:
    case SQLITE_READONLY:
      faultHandler_(kStoreFaultWrite);
      return;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      faultHandler_(kStoreFaultDamaged);
      return;
    default:
      return;
  }
}

sqlite3_stmt* MessageStore::statement(int id) const {
  static_assert(kStmtEnd <= kStatementSlots, "statement cache too small");
  sqlite3_stmt*& slot = statements_[static_cast<size_t>(id)];
  if (slot == nullptr && db_ != nullptr) {
    const int rc = sqlite3_prepare_v3(db_, statementSql(id), -1, SQLITE_PREPARE_PERSISTENT, &slot,
                                      nullptr);
    if (rc != SQLITE_OK) {
      noteResult(rc);
      sqlite3_finalize(slot);
      slot = nullptr;
    }
  }
  return slot;
}

void MessageStore::finalizeStatements() {
  for (auto& stmt : statements_) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
}

// ---- opening and schema ----

// Forgets the batch state too (before another file is opened).
void MessageStore::close() {
  if (db_ == nullptr) return;
  finalizeStatements();
  sqlite3_close(db_);
  db_ = nullptr;
  batchDepth_ = 0;
  batchOpen_ = false;
  compactPending_ = false;
}

bool MessageStore::open(const std::string& path) {
  close();
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return fail("打开数据库失败");
  sqlite3_create_function_v2(db_, "incoming_value", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &group_,
                             incomingValueFunction, nullptr, nullptr, nullptr);
  restartChangeLog();
  sqlite3_create_function_v2(db_, "message_changed", 5, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                             messageChangedFunction, nullptr, nullptr, nullptr);
  execSql("PRAGMA journal_mode = WAL");
  // A commit is in the WAL file once it returns, so a crash of the program loses nothing. Only
  // a power cut may lose the commits since the last checkpoint: what the server holds syncs
  // again, an own message still waiting to go out does not. Syncing the WAL on every commit
  // stalled the GUI thread twice per own message.
  execSql("PRAGMA synchronous = NORMAL");
  execSql("PRAGMA foreign_keys = ON");
  // A frame of pushed messages changes some hundred index pages spread over its
  // conversations. A larger page cache keeps them from being read back, and checkpoints
  // every 4000 WAL pages instead of 1000 write each hot page back (and sync the file) far
  // less often. Neither touches the file format or the sync mode.
  execSql("PRAGMA cache_size = -8192");
  execSql("PRAGMA wal_autocheckpoint = 4000");
  timeIndex_ = false;
  if (!migrate()) return false;
  // A batch's grouped upsert changes a few hundred pages in one statement; its statement
  // journal would spill to a temporary file, so temporary storage lives in memory. Set once for
  // the connection: every change drops the temporary objects (the change triggers) and makes
  // each prepared statement compile again, which switching per batch paid on every push.
  setTempStore("PRAGMA temp_store = MEMORY");
  fillTimeIndex(searchFillBudget_);
  return true;
}

bool MessageStore::openForReading(const std::string& path) {
  close();
  timeIndex_ = false;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    fail("打开数据库失败");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  const int version = userVersion(db_);
  if (version < kSchemaVersion) {
    lastError_ = "数据库版本过旧";
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  timeIndex_ = hasTable("messages_fts_time") && hasTable("messages_fts_keys");
  return true;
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
      Use use(this, list);
      use.int64(1, std::strtoll(from.c_str(), nullptr, 10)).int64(2, chunk);
      while (use.step() == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(list, 0), columnString(list, 1),
                        sqlite3_column_int64(list, 2)});
      }
    }
    for (const FillRow& row : rows) {
      if (!ok) break;
      for (sqlite3_stmt* stmt : rowStmts) {
        Use use(this, stmt);
        if (sqlite3_bind_parameter_count(stmt) >= 1) use.int64(1, row.id);
        if (sqlite3_bind_parameter_count(stmt) >= 2) use.text(2, row.text);
        if (sqlite3_bind_parameter_count(stmt) >= 3) use.int64(3, row.time);
        if (!stepOk(use.step())) ok = false;
      }
      Use id(this, idStmt);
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
  const int version = userVersion(db_);

  if (version > kSchemaVersion) return true;
  if (version == kSchemaVersion) {
    const bool legacy = hasLegacyIdentity();
    if (!legacy && !lacksSenderIdentity()) {
      addTimeIndexAlone();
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
  if (!execSql("PRAGMA user_version = 7")) {
    fail("写入表结构版本失败");
    if (began) execSql("ROLLBACK");
    return false;
  }
  if (!began || !execSql("COMMIT")) return fail("提交表结构失败");
  return true;
}

// ---- transactions ----

bool MessageStore::beginWork(bool* nested) {
  *nested = sqlite3_get_autocommit(db_) == 0;
  return execSql(*nested ? "SAVEPOINT store_work" : "BEGIN IMMEDIATE");
}

bool MessageStore::commitWork(bool nested) {
  return execSql(nested ? "RELEASE store_work" : "COMMIT");
}

void MessageStore::rollbackWork(bool nested) {
  if (nested) {
    execSql("ROLLBACK TO store_work");
    execSql("RELEASE store_work");
    return;
  }
  execSql("ROLLBACK");
}

bool MessageStore::beginBatch() {
  if (batchDepth_++ > 0) return true;
  batchOpen_ = false;
  if (db_ == nullptr) return fail("开始批量写入失败");
  if (sqlite3_get_autocommit(db_) == 0) return true;
  if (!execSql("BEGIN IMMEDIATE")) {
    fail("开始批量写入失败");
    return false;
  }
  batchOpen_ = true;
  return true;
}

bool MessageStore::endBatch() {
  if (batchDepth_ == 0) return true;
  if (--batchDepth_ > 0) return true;
  if (!batchOpen_) return true;
  batchOpen_ = false;
  bool ok = true;
  if (sqlite3_get_autocommit(db_) != 0) {
    // An I/O or disk-full error inside the batch rolled the whole transaction back.
    ok = fail("提交批量写入失败");
  } else if (!execSql("COMMIT")) {
    ok = fail("提交批量写入失败");
    execSql("ROLLBACK");
  }
  if (compactPending_) {
    compactPending_ = false;
    compactAfterWipe();
  }
  return ok;
}

void MessageStore::compactAfterWipe() {
  if (sqlite3_get_autocommit(db_) == 0) {
    compactPending_ = true;
    return;
  }
  execSql("PRAGMA wal_checkpoint(TRUNCATE)");
  // VACUUM copies the whole file through temporary storage: a file, not memory.
  setTempStore("PRAGMA temp_store = DEFAULT");
  execSql("VACUUM");
  setTempStore("PRAGMA temp_store = MEMORY");
}

// ---- message writes ----

bool MessageStore::insertPending(const StoredMessage& msg) {
  Use use(this, statement(kInsertPending));
  use.text(1, msg.convId).text(2, msg.clientMsgId).text(3, msg.senderId).int64(4, msg.type);
  use.int64(5, msg.sendTimeMs).blob(6, msg.body).text(7, msg.text);
  return stepOk(use.step()) || fail("保存待发消息失败");
}

bool MessageStore::markSent(const std::string& convId, const std::string& clientMsgId,
                            uint64_t seq, int64_t sendTimeMs) {
  Use use(this, statement(kMarkSent));
  use.seq(1, seq).int64(2, sendTimeMs).text(3, convId).text(4, clientMsgId);
  if (!stepOk(use.step()) || sqlite3_changes(db_) != 1) return fail("更新发送状态失败");
  return true;
}

bool MessageStore::markRetry(const std::string& convId, const std::string& clientMsgId) {
  Use use(this, statement(kMarkRetry));
  use.text(1, convId).text(2, clientMsgId);
  return stepOk(use.step()) || fail("更新发送状态失败");
}

bool MessageStore::deleteUnsentFailed(const std::string& convId, const std::string& clientMsgId) {
  Use use(this, statement(kDeleteUnsentFailed));
  use.text(1, convId).text(2, clientMsgId);
  if (!stepOk(use.step())) return fail("删除未发出的消息失败");
  return sqlite3_changes(db_) == 1;
}

bool MessageStore::markFailed(const std::string& convId, const std::string& clientMsgId,
                              int32_t code) {
  Use use(this, statement(kMarkFailed));
  use.int64(1, code).text(2, convId).text(3, clientMsgId);
  return stepOk(use.step()) || fail("更新发送状态失败");
}

bool MessageStore::isSuppressed(const std::string& convId, uint64_t seq) {
  Use use(this, statement(kIsSuppressed));
  use.text(1, convId).seq(2, seq);
  return use.step() == SQLITE_ROW;
}

bool MessageStore::upsert(const StoredMessage& msg) {
  if (isSuppressed(msg.convId, msg.seq)) return false;
  return storeIncoming(msg);
}

bool MessageStore::storeIncoming(const StoredMessage& msg) {
  if (mergesBySeq(msg)) {
    // A copy of a message already stored (same seq, same sender) merges into it, any other
    // message gets a row of its own.
    Use merge(this, statement(kMergeWithoutClientId));
    bindIncoming(merge, msg);
    if (!stepOk(merge.step())) return fail("保存消息失败");
    if (sqlite3_changes(db_) > 0) return true;
  }
  Use use(this, statement(kUpsert));
  bindIncoming(use, msg);
  return stepOk(use.step()) || fail("保存消息失败");
}

std::vector<bool> MessageStore::upsertAll(const std::vector<StoredMessage>& rows,
                                          std::vector<bool>* suppressed) {
  std::vector<bool> stored(rows.size(), false);
  if (suppressed != nullptr) suppressed->assign(rows.size(), false);
  std::vector<size_t> group;
  group.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Storing messages never changes what is suppressed, so every row can be checked first.
    if (isSuppressed(rows[i].convId, rows[i].seq)) {
      if (suppressed != nullptr) (*suppressed)[i] = true;
      continue;
    }
    if (!mergesBySeq(rows[i])) {
      group.push_back(i);
      continue;
    }
    storeGroup(rows, &group, &stored);
    stored[i] = storeIncoming(rows[i]);
  }
  storeGroup(rows, &group, &stored);
  return stored;
}

// Inside a transaction every statement that writes the full-text index makes FTS5 write out
// what it holds as a new segment, so one statement for the group instead of one per row
// spares most of the index work. The rows go in in order, exactly as one upsert after the
// other would store them.
void MessageStore::storeGroup(const std::vector<StoredMessage>& rows, std::vector<size_t>* group,
                              std::vector<bool>* stored) {
  if (group->empty()) return;
  bool grouped = false;
  if (group->size() > 1 && statement(kUpsertGroup) != nullptr) {
    group_.clear();
    for (size_t i : *group) group_.push_back(&rows[i]);
    Use use(this, statement(kUpsertGroup));
    use.int64(1, static_cast<int64_t>(group_.size()));
    // A failed statement is undone as a whole (or with its transaction): each row then
    // gets the result it gets on its own.
    grouped = stepOk(use.step()) || fail("保存消息失败");
  }
  group_.clear();
  for (size_t i : *group) (*stored)[i] = grouped || storeIncoming(rows[i]);
  group->clear();
}

bool MessageStore::updatePendingBody(const std::string& convId, const std::string& clientMsgId,
                                     const std::string& body) {
  Use use(this, statement(kUpdatePendingBody));
  use.blob(1, body).text(2, convId).text(3, clientMsgId);
  if (!stepOk(use.step()) || sqlite3_changes(db_) != 1) return fail("更新待发消息失败");
  return true;
}

bool MessageStore::recall(const std::string& convId, uint64_t seq, const std::string& operatorId) {
  Use use(this, statement(kRecall));
  use.text(1, operatorId).text(2, operatorId).text(3, convId).seq(4, seq);
  return stepOk(use.step()) || fail("撤回失败");
}

bool MessageStore::edit(const std::string& convId, uint64_t seq, const std::string& body,
                        const std::string& text) {
  Use use(this, statement(kEdit));
  use.blob(1, body).text(2, text).text(3, convId).seq(4, seq);
  return stepOk(use.step()) || fail("编辑失败");
}

bool MessageStore::deleteSeqs(const std::string& convId, const std::vector<uint64_t>& seqs) {
  bool nested = false;
  const bool began = beginWork(&nested);
  for (uint64_t seq : seqs) {
    Use del(this, statement(kDeleteSeq));
    del.text(1, convId).seq(2, seq);
    bool ok = stepOk(del.step());
    if (ok) {
      Use tomb(this, statement(kInsertDropped));
      tomb.text(1, convId).seq(2, seq);
      ok = stepOk(tomb.step()) || fail("删除失败");
    } else {
      fail("删除失败");
    }
    if (!ok) {
      if (began) rollbackWork(nested);
      return false;
    }
  }
  if (!began || !commitWork(nested)) return fail("删除提交失败");
  return true;
}

bool MessageStore::dropSeqs(const std::string& convId, const std::vector<uint64_t>& seqs) {
  return deleteSeqs(convId, seqs);
}

bool MessageStore::clearUpTo(const std::string& convId, uint64_t seq) {
  bool nested = false;
  const bool began = beginWork(&nested);
  bool ok = true;
  {
    Use messages(this, statement(kClearMessages));
    Use bound(this, statement(kClearBound));
    Use tombs(this, statement(kClearDropped));
    messages.text(1, convId).seq(2, seq);
    bound.text(1, convId).seq(2, seq);
    tombs.text(1, convId).seq(2, seq);
    ok = (stepOk(messages.step()) && stepOk(bound.step()) && stepOk(tombs.step())) ||
         fail("清空失败");
  }
  if (!ok) {
    if (began) rollbackWork(nested);
    return false;
  }
  if (!began || !commitWork(nested)) return fail("清空提交失败");
  return true;
}

bool MessageStore::wipeLocalHistory(std::vector<std::string>* convIds) {
  if (convIds != nullptr) {
    Use list(this, statement(kWipeList));
    while (list.step() == SQLITE_ROW) convIds->push_back(columnString(list.get(), 0));
  }
  bool nested = false;
  const bool began = beginWork(&nested);
  bool ok = true;
  {
    Use floor(this, statement(kWipeFloor));
    Use wipe(this, statement(kWipeDelete));
    ok = (stepOk(floor.step()) && stepOk(wipe.step())) || fail("清空本机聊天记录失败");
  }
  if (!ok) {
    if (began) rollbackWork(nested);
    return false;
  }
  if (!began || !commitWork(nested)) return fail("清空本机聊天记录提交失败");
  compactAfterWipe();
  return true;
}

bool MessageStore::raiseSyncFloor(const std::string& convId, uint64_t seq) {
  Use use(this, statement(kRaiseSyncFloor));
  use.text(1, convId).seq(2, seq);
  return stepOk(use.step()) || fail("保存同步起点失败");
}

// ---- message queries ----

std::optional<StoredMessage> MessageStore::message(const std::string& convId, uint64_t seq) const {
  Use use(this, statement(kMessage));
  use.text(1, convId).seq(2, seq);
  if (use.step() != SQLITE_ROW) return std::nullopt;
  return readStoredMessage(use.get());
}

std::optional<StoredMessage> MessageStore::messageByClientId(const std::string& convId,
                                                             const std::string& clientMsgId) const {
  if (db_ == nullptr || clientMsgId.empty()) return std::nullopt;
  sqlite3_stmt* raw = nullptr;
  const char* sql = PELLUMO_SELECT_LIST
      " FROM messages WHERE conv_id = ? AND client_msg_id = ? ORDER BY id LIMIT 1";
  if (const int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr); rc != SQLITE_OK) {
    noteResult(rc);
    sqlite3_finalize(raw);
    return std::nullopt;
  }
  std::optional<StoredMessage> found;
  {
    Use use(this, raw);
    use.text(1, convId).text(2, clientMsgId);
    if (use.step() == SQLITE_ROW) found = readStoredMessage(use.get());
  }
  sqlite3_finalize(raw);
  return found;
}

std::optional<StoredMessage> MessageStore::latestMessage(const std::string& convId) const {
  auto page = history(convId, 0, 1);
  if (page.empty()) return std::nullopt;
  return page.back();
}

std::map<std::string, uint64_t> MessageStore::maxSeqByConversation() const {
  std::map<std::string, uint64_t> result;
  Use use(this, statement(kMaxSeq));
  while (use.step() == SQLITE_ROW) {
    result[columnString(use.get(), 0)] = static_cast<uint64_t>(sqlite3_column_int64(use.get(), 1));
  }
  return result;
}

std::vector<StoredMessage> MessageStore::pendingMessages() const {
  Use use(this, statement(kPending));
  return readAll(use);
}

std::vector<StoredMessage> MessageStore::search(const std::string& text, int32_t limit) const {
  // SQLite reads LIKE and MATCH patterns only up to a NUL byte; a query is searched as far as
  // that, so that the rest cannot turn the pattern into "match everything".
  const std::string query = text.substr(0, text.find('\0'));
  if (query.empty()) return {};
  const bool fullText = codePointCount(query) >= 3;
  const std::string pattern = fullText ? ftsPhrase(query) : likePattern(query);
  if (limit != 0) {
    const SearchShape shape{&pattern, nullptr, fullText};
    std::vector<StoredMessage> rows;
    if (fullText && searchFewHits(shape, limit, &rows)) return rows;
    if (timeSearchReady() && searchNewestFirst(shape, limit, &rows)) return rows;
  }
  Use use(this, statement(fullText ? kSearchFts : kSearchLike));
  use.int64(1, kMsgTypeOp).text(2, pattern).int64(3, limit);
  return readAll(use);
}

namespace {

struct SearchHit {
  int64_t id;
  StoredMessage msg;
};

// The order of the plain queries: send time descending; equal times by row id, ascending
// everywhere, descending within one conversation.
void sortHits(std::vector<SearchHit>* hits, bool idDescending) {
  std::stable_sort(hits->begin(), hits->end(), [idDescending](const SearchHit& a, const SearchHit& b) {
    if (a.msg.sendTimeMs != b.msg.sendTimeMs) return a.msg.sendTimeMs > b.msg.sendTimeMs;
    return idDescending ? a.id > b.id : a.id < b.id;
  });
}

// A LIKE walk reads every key whose row does not match: for a pair found in few texts it would
// cost more than the plain scan. It stops after about this many thousand SQLite steps (some
// 20,000 keys), and the plain query answers.
constexpr int kLikeWalkTicks = 300;
constexpr int kTickSteps = 1000;

int countTick(void* ticks) { return --*static_cast<int*>(ticks) < 0 ? 1 : 0; }

bool inShape(sqlite3_stmt* stmt, const std::string* convId) {
  if (convId == nullptr) return true;
  const auto* data = sqlite3_column_text(stmt, 0);
  const int size = sqlite3_column_bytes(stmt, 0);
  return data != nullptr && static_cast<size_t>(size) == convId->size() &&
         convId->compare(0, convId->size(), reinterpret_cast<const char*>(data),
                         static_cast<size_t>(size)) == 0;
}

}  // namespace

// A term with few hits (under four pages) is answered from its hits alone: each looked up and
// sorted as the plain query sorts them. Walking the time-ordered index would cost more for it
// than reading them all.
bool MessageStore::searchFewHits(const SearchShape& shape, int32_t limit,
                                 std::vector<StoredMessage>* rows) const {
  if (limit < 0) return false;
  const int64_t cap = int64_t{limit} * 4;
  std::vector<int64_t> ids;
  {
    Use probe(this, statement(kSearchProbe));
    probe.text(1, *shape.pattern).int64(2, cap);
    int rc = SQLITE_ROW;
    while ((rc = probe.step()) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(probe.get(), 0));
    if (rc != SQLITE_DONE || static_cast<int64_t>(ids.size()) >= cap) return false;
  }
  std::vector<SearchHit> hits;
  if (!ids.empty()) {
    std::string list = "[";
    for (int64_t id : ids) {
      if (list.size() > 1) list += ',';
      list += std::to_string(id);
    }
    list += ']';
    hits.reserve(ids.size());
    Use use(this, statement(kSearchById));
    use.text(1, list).int64(2, kMsgTypeOp);
    int rc = SQLITE_ROW;
    while ((rc = use.step()) == SQLITE_ROW) {
      if (!inShape(use.get(), shape.convId)) continue;
      hits.push_back({sqlite3_column_int64(use.get(), 13), readStoredMessage(use.get())});
    }
    if (rc != SQLITE_DONE) return false;
  }
  sortHits(&hits, shape.convId != nullptr);
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  rows->clear();
  rows->reserve(hits.size());
  for (SearchHit& hit : hits) rows->push_back(std::move(hit.msg));
  return true;
}

bool MessageStore::timeSearchReady() const {
  return timeIndex_ && meta(kTimeFillKey).empty() && meta(kTimeOverflowKey).empty();
}

// The same rows and order as the plain query, read bucket by bucket: keys order the
// milliseconds, a bucket's rows are sorted whole, and the walk ends at the first bucket
// boundary after `limit` rows. Within one conversation the walk gives up after a bounded
// number of other conversations' hits, so that a term common elsewhere costs no more than
// the plain query plus that bound; a LIKE walk (one or two code points) gives up after a
// bounded number of SQLite steps.
bool MessageStore::searchNewestFirst(const SearchShape& shape, int32_t limit,
                                     std::vector<StoredMessage>* rows) const {
  std::vector<SearchHit> bucket;
  std::vector<int64_t> ids;
  const bool idDescending = shape.convId != nullptr;
  const auto flush = [&bucket, &ids, rows, idDescending] {
    sortHits(&bucket, idDescending);
    for (SearchHit& hit : bucket) {
      rows->push_back(std::move(hit.msg));
      ids.push_back(hit.id);
    }
    bucket.clear();
  };
  const size_t wanted = limit < 0 ? SIZE_MAX : static_cast<size_t>(limit);
  const int64_t elsewhereCap = limit < 0 ? INT64_MAX : int64_t{limit} * 16 + 2000;
  rows->clear();
  int ticks = kLikeWalkTicks;
  if (!shape.fullText) sqlite3_progress_handler(db_, kTickSteps, countTick, &ticks);
  struct EndTicks {
    sqlite3* db;
    ~EndTicks() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } endTicks{db_};
  {
    Use use(this, statement(shape.fullText ? kSearchTime : kSearchTimeLike));
    use.int64(1, kMsgTypeOp).text(2, *shape.pattern);
    int64_t current = -1;
    int64_t elsewhere = 0;
    int rc = SQLITE_ROW;
    while ((rc = use.step()) == SQLITE_ROW) {
      if (!inShape(use.get(), shape.convId)) {
        if (++elsewhere <= elsewhereCap) continue;
        rows->clear();
        return false;
      }
      const int64_t bucketOf = sqlite3_column_int64(use.get(), 13) >> kTimeSlotBits;
      if (bucketOf != current && !bucket.empty()) {
        flush();
        if (rows->size() >= wanted) break;
      }
      current = bucketOf;
      bucket.push_back({sqlite3_column_int64(use.get(), 14), readStoredMessage(use.get())});
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      rows->clear();
      return false;
    }
  }
  flush();
  if (rows->size() > wanted) {
    rows->resize(wanted);
    ids.resize(wanted);
  }
  // LIKE reads the stored texts themselves; only the full-text walk has another index to
  // agree with.
  if (ids.empty() || !shape.fullText) return true;
  // Both indexes follow the same writes. Should they ever differ, the plain query answers.
  std::vector<int64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  Use confirm(this, statement(kSearchConfirm));
  confirm.text(1, *shape.pattern).int64(2, sorted.front()).int64(3, sorted.back());
  size_t confirmed = 0;
  while (confirm.step() == SQLITE_ROW) {
    if (std::binary_search(sorted.begin(), sorted.end(), sqlite3_column_int64(confirm.get(), 0))) {
      ++confirmed;
    }
  }
  if (confirmed == sorted.size()) return true;
  rows->clear();
  return false;
}

std::vector<StoredMessage> MessageStore::searchInConversation(const std::string& convId,
                                                              const std::string& text,
                                                              int32_t limit) const {
  const std::string query = text.substr(0, text.find('\0'));
  if (db_ == nullptr || query.empty() || convId.empty() || limit <= 0) return {};
  const bool fullText = codePointCount(query) >= 3;
  const std::string pattern = fullText ? ftsPhrase(query) : likePattern(query);
  const SearchShape shape{&pattern, &convId, fullText};
  std::vector<StoredMessage> rows;
  if (fullText && searchFewHits(shape, limit, &rows)) return rows;
  if (timeSearchReady() && searchNewestFirst(shape, limit, &rows)) return rows;
  Use use(this, statement(fullText ? kSearchConvFts : kSearchConvLike));
  use.text(1, convId).int64(2, kMsgTypeOp).text(3, pattern).int64(4, limit);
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
      Use use(this, statement(id));
      use.text(1, convId).int64(2, kMsgTypeOp).int64(3, left);
      bool failed = false;
      std::vector<StoredMessage> part = readAll(use, &failed);
      if (failed) historyFailed_ = true;
      rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                  std::make_move_iterator(part.end()));
      if (failed) break;
    }
  } else {
    Use use(this, statement(kHistoryOlder));
    use.text(1, convId).int64(2, kMsgTypeOp).seq(3, beforeSeq).int64(4, limit);
    rows = readAll(use, &historyFailed_);
  }
  std::reverse(rows.begin(), rows.end());
  if (beforeSeq != 0) return rows;
  return arrangeNewestPage(std::move(rows));
}

// The common case of sentOfTypeAmongNewest: a conversation without unsent or negative rows, whose
// newest rows hold no operation row. Their range is found in the index, then read oldest first:
// rows stored in one go lie next to each other and are read without a search from the top each.
// Anything else, or an error, gives no answer and the page query decides.
std::optional<std::vector<StoredMessage>> MessageStore::sentOfTypeAmongNewestSent(const std::string& convId,
                                                                                 int32_t type,
                                                                                 int32_t newest) const {
  {
    Use unsequenced(this, statement(kHasUnsequenced));
    unsequenced.text(1, convId);
    if (unsequenced.step() != SQLITE_ROW || sqlite3_column_int64(unsequenced.get(), 0) != 0) return std::nullopt;
  }
  int64_t fromSeq = 1;
  int64_t fromId = 0;
  bool full = false;
  {
    Use at(this, statement(kNewestSentAt));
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
  Use use(this, statement(kSentFrom));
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
  Use use(this, statement(kNewestOfType));
  use.text(1, convId).int64(2, kMsgTypeOp).int64(3, newest).int64(4, type);
  return readAll(use);
}

// ---- positions, drafts, metadata ----

bool MessageStore::saveRead(const std::string& convId, const std::string& userId,
                            uint64_t readSeq) {
  Use use(this, statement(kSaveRead));
  use.text(1, convId).text(2, userId).seq(3, readSeq);
  return stepOk(use.step()) || fail("保存已读位置失败");
}

uint64_t MessageStore::readSeq(const std::string& convId, const std::string& userId) const {
  Use use(this, statement(kReadSeq));
  use.text(1, convId).text(2, userId);
  if (use.step() != SQLITE_ROW) return 0;
  return static_cast<uint64_t>(sqlite3_column_int64(use.get(), 0));
}

bool MessageStore::saveDelivered(const std::string& convId, const std::string& userId,
                                 uint64_t deliveredSeq) {
  Use use(this, statement(kSaveDelivered));
  use.text(1, convId).text(2, userId).seq(3, deliveredSeq);
  return stepOk(use.step()) || fail("保存送达位置失败");
}

uint64_t MessageStore::deliveredSeq(const std::string& convId, const std::string& userId) const {
  Use use(this, statement(kDeliveredSeq));
  use.text(1, convId).text(2, userId);
  if (use.step() != SQLITE_ROW) return 0;
  return static_cast<uint64_t>(sqlite3_column_int64(use.get(), 0));
}

bool MessageStore::saveDraft(const std::string& convId, const std::string& text,
                             int64_t updatedMs) {
  if (text.empty()) {
    Use use(this, statement(kDeleteDraft));
    use.text(1, convId);
    return stepOk(use.step()) || fail("删除草稿失败");
  }
  Use use(this, statement(kSaveDraft));
  use.text(1, convId).text(2, text).int64(3, updatedMs);
  return stepOk(use.step()) || fail("保存草稿失败");
}

std::string MessageStore::draft(const std::string& convId) const {
  Use use(this, statement(kDraft));
  use.text(1, convId);
  if (use.step() != SQLITE_ROW) return {};
  return columnString(use.get(), 0);
}

bool MessageStore::setMeta(const std::string& key, const std::string& value) {
  Use use(this, statement(kSetMeta));
  use.text(1, key).text(2, value);
  return stepOk(use.step()) || fail("保存配置失败");
}

std::string MessageStore::meta(const std::string& key) const {
  Use use(this, statement(kMeta));
  use.text(1, key);
  if (use.step() != SQLITE_ROW) return {};
  return columnString(use.get(), 0);
}

std::map<std::string, std::string> MessageStore::metaMany(const std::vector<std::string>& keys) const {
  constexpr size_t kMetaBatch = 32;
  std::map<std::string, std::string> values;
  for (size_t start = 0; start < keys.size(); start += kMetaBatch) {
    Use use(this, statement(kMetaMany));
    const size_t end = std::min(keys.size(), start + kMetaBatch);
    for (size_t i = start; i < end; ++i) use.text(static_cast<int>(i - start + 1), keys[i]);
    while (use.step() == SQLITE_ROW) values[columnString(use.get(), 0)] = columnString(use.get(), 1);
  }
  return values;
}

bool MessageStore::deleteMeta(const std::string& key) {
  Use use(this, statement(kDeleteMeta));
  use.text(1, key);
  return stepOk(use.step()) || fail("删除配置失败");
}

bool MessageStore::setLocalFile(const std::string& fileId, const std::string& path) {
  if (fileId.empty()) return false;
  return setMeta("local_file:" + fileId, path);
}

std::string MessageStore::localFile(const std::string& fileId) const {
  if (fileId.empty()) return {};
  return meta("local_file:" + fileId);
}

}  // namespace pellumo

#undef PELLUMO_TIME_UNINDEX_ROW
#undef PELLUMO_TIME_INDEX_ROW
#undef PELLUMO_TIME_KEY_ROW
#undef PELLUMO_TIME_SLOTS
#undef PELLUMO_TIME_BUCKET
#undef PELLUMO_MERGE_CONFLICT
#undef PELLUMO_INSERT_INCOMING
#undef PELLUMO_MERGE_SET
#undef PELLUMO_CREATE_CLIENT_INDEX
#undef PELLUMO_SELECT_LIST
