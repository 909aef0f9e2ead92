/*
 * Prepares large SQLite message databases for benchmarks and keeps them between runs, so the slow
 * fill happens once per marker. ensureBulkStore reuses a file that passes bulkStoreReady;
 * otherwise it deletes the file and calls build. The build lets MessageStore create the schema,
 * drops the indexes and triggers on messages, inserts the rows, then recreates those objects and
 * fills the search tables in bulk. A marker in the meta table, written after all data, tells a
 * complete file from a partial one. Both paths end in openAndMerge, which leaves the search index
 * merged before measuring starts.
 */
#include "bench/support/bulk_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/store/message_store.h"

namespace pellumo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The query in bulkStoreReady spells this key out as a literal, so the two must change together.
constexpr const char* kMarkerKey = "bench_rows";
// Also sets how often progress is printed. With 1,200,000 rows, insertRows commits twice inside
// its loop and the last 200,000 rows in its final COMMIT.
constexpr int kRowsPerTransaction = 500'000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs one or several statements separated by semicolons and stops at the first that fails. SQLite
// allocates the error message, so it is freed here after printing.
bool exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "bulk store: %s\n  in: %.200s\n", message != nullptr ? message : "?", sql.c_str());
  sqlite3_free(message);
  return false;
}

// Returns the first column of the first row. A failed query, no row and a NULL all give an empty
// string, so callers cannot tell these apart. The text is copied before finalize, which ends the
// life of SQLite's pointer.
std::string textOf(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    if (text != nullptr) value = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  return value;
}

// A NULL becomes an empty entry, so the result still has one element per row. A statement that
// does not prepare gives an empty list, the same as no rows.
std::vector<std::string> column(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> values;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return values;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(stmt);
  return values;
}

// The store's own objects on the messages table, as its schema wrote them.
struct MessageObjects {
  std::vector<std::string> names;  // "index x" / "trigger y"
  // Parallel to names: sql[i] is the CREATE statement that brings names[i] back after its DROP.
  std::vector<std::string> sql;
};

// Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY constraints have a NULL sql and
// cannot be dropped, so the query leaves them out.
MessageObjects messageObjects(sqlite3* db) {
  MessageObjects objects;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = 'messages' AND "
                     "type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY type, name",
                     -1, &stmt, nullptr);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    objects.names.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + " " +
                            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    objects.sql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
  }
  sqlite3_finalize(stmt);
  return objects;
}

// Calls next for batch after batch until it returns false. The same vector is passed each time and
// is not cleared here, so next must replace its contents.
bool insertRows(sqlite3* db, const BulkRows& next, int64_t* written) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO messages (id, conv_id, seq, client_msg_id, sender_id, type, send_time_ms, "
                         "body, text, status, recalled, edited, recalled_by, fail_code) VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &insert, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bulk store: %s\n", sqlite3_errmsg(db));
    return false;
  }
  std::vector<StoredMessage> rows;
  int64_t id = 0;
  int64_t inTransaction = 0;
  bool ok = exec(db, "BEGIN");
  const auto start = Clock::now();
  while (ok && next(&rows)) {
    for (const StoredMessage& m : rows) {
      // Ids run from 1 in the order the rows arrive. The time keys later rank rows of the same
      // millisecond by this id.
      sqlite3_bind_int64(insert, 1, ++id);
      // SQLITE_STATIC makes SQLite read the string in place without copying. That holds because
      // the batch stays unchanged until the row has been stepped.
      sqlite3_bind_text64(insert, 2, m.convId.data(), m.convId.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_int64(insert, 3, static_cast<int64_t>(m.seq));
      sqlite3_bind_text64(insert, 4, m.clientMsgId.data(), m.clientMsgId.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_text64(insert, 5, m.senderId.data(), m.senderId.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_int64(insert, 6, m.type);
      sqlite3_bind_int64(insert, 7, m.sendTimeMs);
      sqlite3_bind_blob64(insert, 8, m.body.data(), m.body.size(), SQLITE_STATIC);
      sqlite3_bind_text64(insert, 9, m.text.data(), m.text.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_int64(insert, 10, m.status);
      sqlite3_bind_int64(insert, 11, m.recalled ? 1 : 0);
      sqlite3_bind_int64(insert, 12, m.edited ? 1 : 0);
      sqlite3_bind_text64(insert, 13, m.recalledBy.data(), m.recalledBy.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_int64(insert, 14, m.failCode);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        std::fprintf(stderr, "bulk store: row %lld: %s\n", static_cast<long long>(id), sqlite3_errmsg(db));
        ok = false;
        break;
      }
      // A statement must be reset before it can be bound and stepped again. Old bindings survive a
      // reset, but every one of the 14 is set anew for the next row.
      sqlite3_reset(insert);
      if (++inTransaction >= kRowsPerTransaction) {
        inTransaction = 0;
        ok = exec(db, "COMMIT") && exec(db, "BEGIN");
        std::fprintf(stderr, "  %lld rows (%.0f s)\n", static_cast<long long>(id), secondsSince(start));
      }
    }
  }
  sqlite3_finalize(insert);
  *written = id;
  return ok && exec(db, "COMMIT");
}

// Every row with text gets the key the insert trigger would have given it, storing the rows one
// after the other in id order: its send time's millisecond times 2^19 plus its place within it.
constexpr const char* kTimeKeys =
    "INSERT INTO messages_fts_keys (key, msg_id) "
    "SELECT MIN(MAX(send_time_ms, 0), 8796093022207) * 524288 + ROW_NUMBER() OVER "
    "(PARTITION BY MIN(MAX(send_time_ms, 0), 8796093022207) ORDER BY id) - 1, id "
    "FROM messages WHERE text <> '' ORDER BY 1";

bool step(sqlite3* db, const char* what, const std::string& sql) {
  const auto start = Clock::now();
  if (!exec(db, sql)) return false;
  std::fprintf(stderr, "  %s (%.0f s)\n", what, secondsSince(start));
  return true;
}

bool build(const std::filesystem::path& path, const std::string& marker, const BulkRows& next) {
  {
    MessageStore schema;  // the store's own tables, indexes, triggers and version
    if (!schema.open(path.string())) {
      std::fprintf(stderr, "bulk store: %s\n", schema.lastError().c_str());
      return false;
    }
  }
  // The MessageStore above is already destroyed here, so the raw connection works on the file
  // without it.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    return false;
  }
  // Must be read before the drops, which remove these CREATE statements from sqlite_master.
  const MessageObjects objects = messageObjects(db);
  // Nothing here needs to survive a crash: the marker is written last.
  bool ok = exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -524288");
  // Each name already holds its type, so "index x" becomes "DROP index x". Without them the
  // inserts need no index upkeep and fire no triggers.
  for (const std::string& name : objects.names) ok = ok && exec(db, "DROP " + name);
  int64_t rows = 0;
  ok = ok && insertRows(db, next, &rows);
  std::string indexes;
  std::string triggers;
  // Sorts the statements by the prefix of their name, because indexes and triggers come back at
  // different points.
  for (size_t i = 0; i < objects.names.size(); ++i) (objects.names[i].rfind("index", 0) == 0 ? indexes : triggers) += objects.sql[i] + ";";
  ok = ok && step(db, "indexes", indexes);
  ok = ok && step(db, "full-text index", "INSERT INTO messages_fts (messages_fts) VALUES ('rebuild')");
  // Has to precede the next step, which joins on these keys. Two rows with text sent at
  // millisecond 1000 get 1000 * 524288 = 524288000 and 524288001; rows without text take no place.
  // The time is clamped to 0 through 2^43 - 1, so a key fits in a signed 64-bit integer.
  ok = ok && step(db, "time keys", kTimeKeys);
  ok = ok && step(db, "time-ordered full-text index",
                  "INSERT INTO messages_fts_time (rowid, text) SELECT k.key, m.text FROM messages_fts_keys k "
                  "JOIN messages m ON m.id = k.msg_id ORDER BY k.key");
  // Recreated once all messages are in, since the steps above have already written the search
  // entries for them.
  ok = ok && exec(db, triggers);
  // bulkStoreReady rejects a file that still has either of these keys.
  ok = ok && exec(db, "DELETE FROM meta WHERE key IN ('fts_time_fill', 'fts_time_overflow')");
  sqlite3_stmt* mark = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", -1, &mark, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(mark, 1, kMarkerKey, -1, SQLITE_STATIC);
    sqlite3_bind_text(mark, 2, marker.c_str(), -1, SQLITE_STATIC);
    ok = sqlite3_step(mark) == SQLITE_DONE;
  }
  // Finalizing a null statement does nothing, so this also covers the paths where an earlier step
  // failed.
  sqlite3_finalize(mark);
  ok = ok && exec(db, "PRAGMA journal_mode = WAL");
  sqlite3_close(db);
  if (ok) std::fprintf(stderr, "  %lld rows\n", static_cast<long long>(rows));
  return ok;
}

}  // namespace

// A non-empty PELLUMO_BENCH_TMP is used as the folder itself and name is then ignored, so
// benchmarks with different names share it. Throws if the folder cannot be created.
std::filesystem::path benchScratchDir(const std::string& name) {
  const char* env = std::getenv("PELLUMO_BENCH_TMP");
  std::filesystem::path dir = env != nullptr && *env != '\0' ? std::filesystem::path(env)
                                                             : std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// The side files go with the database, since SQLite would otherwise find an old log or journal
// next to a new file of the same name. Files that do not exist are no error.
void removeStoreFiles(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    std::filesystem::remove(path.string() + suffix, ignored);
  }
}

bool bulkStoreReady(const std::filesystem::path& path, const std::string& marker) {
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return false;
  sqlite3* db = nullptr;
  // Read-only, so that checking neither creates nor alters a file.
  if (sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // The schema version must match this build's, so a file from another schema is rebuilt. A
  // missing table or row reads as empty text and fails the comparison with the version or marker.
  const bool ready = textOf(db, "PRAGMA user_version") == std::to_string(MessageStore::kSchemaVersion) &&
                     textOf(db, "SELECT value FROM meta WHERE key = 'bench_rows'") == marker &&
                     column(db, "SELECT key FROM meta WHERE key IN ('fts_time_fill', 'fts_time_overflow')").empty() &&
                     !textOf(db, "SELECT 1 FROM sqlite_master WHERE name = 'messages_fts_time_ai'").empty();
  sqlite3_close(db);
  return ready;
}

// A kept file gains what this build's store adds at open (an index, say) here, once, and not in
// the first measured run.
bool openAndMerge(const std::filesystem::path& path) {
  MessageStore store;
  if (!store.open(path.string())) {
    std::fprintf(stderr, "bulk store: %s\n", store.lastError().c_str());
    return false;
  }
  const auto start = Clock::now();
  int steps = 0;
  while (store.mergeSearchIndex(4096)) ++steps;
  if (steps > 0) std::fprintf(stderr, "merged %s in %d steps, %.0f s\n", path.string().c_str(), steps, secondsSince(start));
  // The merge loop ends both when no work is left and on failure; the error text tells which.
  if (store.lastError().empty()) return true;
  std::fprintf(stderr, "bulk store: %s\n", store.lastError().c_str());
  return false;
}

// A kept file is recognised by its marker and not by its rows, so the marker must change whenever
// next would produce different data.
bool ensureBulkStore(const std::filesystem::path& path, const std::string& marker, const BulkRows& next) {
  if (bulkStoreReady(path, marker)) return openAndMerge(path);
  std::fprintf(stderr, "building %s (%s) ...\n", path.string().c_str(), marker.c_str());
  const auto start = Clock::now();
  removeStoreFiles(path);
  // The finished file must pass the same check as a kept one, or the next run would build it
  // again.
  if (!build(path, marker, next) || !bulkStoreReady(path, marker)) {
    std::fprintf(stderr, "building %s failed\n", path.string().c_str());
    return false;
  }
  std::error_code unknown;
  // The error_code overload does not throw if the size cannot be read; the size is used just for
  // the message.
  const auto bytes = std::filesystem::file_size(path, unknown);
  std::fprintf(stderr, "built %s in %.0f s, %.2f GB\n", path.string().c_str(), secondsSince(start),
               static_cast<double>(bytes) / 1e9);
  return openAndMerge(path);
}

}  // namespace pellumo::bench
