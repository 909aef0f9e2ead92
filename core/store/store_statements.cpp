// The SQL of the store's cached statements.
#include "core/store/store_statements.h"

namespace pellumo {

// The columns every message query returns, read back by readStoredMessage.
#define PELLUMO_SELECT_LIST                                                                  \
  "SELECT conv_id, seq, client_msg_id, sender_id, type, send_time_ms, body, text, status, " \
  "recalled, edited, recalled_by, fail_code"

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
    case kMessageByClientId:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND client_msg_id = ? ORDER BY id LIMIT 1";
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
    case kConversationMaxSeq:
      // The same four sources as kMaxSeq for one conversation, each read through its key.
      return "SELECT MAX(s) FROM ("
             "SELECT MAX(seq) AS s FROM messages WHERE conv_id = ?1 "
             "UNION ALL SELECT clear_seq FROM conv_bounds WHERE conv_id = ?1 "
             "UNION ALL SELECT MAX(seq) FROM dropped WHERE conv_id = ?1 "
             "UNION ALL SELECT seq FROM sync_floor WHERE conv_id = ?1)";
    case kPending:
      return PELLUMO_SELECT_LIST " FROM messages WHERE status IN (0, 2) ORDER BY id";
    case kPendingListed:
      return PELLUMO_SELECT_LIST " FROM messages_unsent u CROSS JOIN messages m ON m.id = u.id "
             "WHERE m.status IN (0, 2) ORDER BY u.id";
    case kSeedUnsentList:
      // Unsent and failed rows have no seq yet: a few index reads per conversation (as kMaxSeq
      // makes) find them instead of reading every row.
      return "WITH RECURSIVE convs(c) AS ("
             "SELECT (SELECT MIN(conv_id) FROM messages) "
             "UNION ALL SELECT (SELECT MIN(conv_id) FROM messages WHERE conv_id > convs.c) "
             "FROM convs WHERE convs.c IS NOT NULL) "
             "INSERT OR IGNORE INTO messages_unsent (id) "
             "SELECT m.id FROM convs CROSS JOIN messages m INDEXED BY idx_messages_conv_seq "
             "ON m.conv_id = convs.c AND m.seq = 0 WHERE m.status IN (0, 2)";
    case kSearchFts:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE type != ? AND "
          "id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) "
          "ORDER BY send_time_ms DESC, id DESC LIMIT ?";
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
    case kLastId:
      return "SELECT MAX(id) FROM messages";
    case kTimeTermPages:
      // About how many leaf pages the time-ordered index's posting list of one term (?1, as the
      // index keys it) fills: in each segment, from the page where the term can start to the
      // next page that starts a later term.
      return "WITH RECURSIVE seg(id) AS (SELECT (SELECT MIN(segid) FROM messages_fts_time_idx) "
             "UNION ALL SELECT (SELECT MIN(segid) FROM messages_fts_time_idx WHERE segid > seg.id) "
             "FROM seg WHERE seg.id IS NOT NULL) "
             "SELECT TOTAL(COALESCE((SELECT pgno FROM messages_fts_time_idx WHERE segid = seg.id AND "
             "term > ?1 ORDER BY term LIMIT 1), first + 1) - first) FROM (SELECT id, (SELECT pgno "
             "FROM messages_fts_time_idx WHERE segid = seg.id AND term <= ?1 ORDER BY term DESC "
             "LIMIT 1) AS first FROM seg WHERE seg.id IS NOT NULL) AS seg";
    case kSearchConfirm:
      // The hits of the plain full-text index within a span of row ids.
      return "SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1 AND rowid >= ?2 AND "
             "rowid <= ?3";
    case kSearchLike:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE type != ? AND text LIKE ? ESCAPE '\\' "
          "ORDER BY send_time_ms DESC, id DESC LIMIT ?";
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
    case kHistoryNewer:
      return PELLUMO_SELECT_LIST
          " FROM messages WHERE conv_id = ? AND type != ? "
          "AND seq > ? ORDER BY seq ASC, id ASC LIMIT ?";
    case kCountNewer:
      return "SELECT COUNT(*) FROM (SELECT 1 FROM messages WHERE conv_id = ? AND type != ? AND seq > ? LIMIT ?)";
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

}  // namespace pellumo

#undef PELLUMO_MERGE_CONFLICT
#undef PELLUMO_INSERT_INCOMING
#undef PELLUMO_MERGE_SET
#undef PELLUMO_SELECT_LIST
