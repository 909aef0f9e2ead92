/*
 * Gives store tests an empty directory, direct SQLite access, a printable schema dump and
 * ready-made messages. SQL problems detected here are recorded as non-fatal test failures, so a
 * helper still returns a value and the test runs on. A RawDb owns one connection from constructor
 * to destructor, and its query methods prepare, step and finalize a statement within a single
 * call. schemaSnapshot opens its own RawDb and flattens the catalogue into lines that two
 * databases can be compared by.
 */
#include "tests/core/store/store_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace pellumo::testing_store {

namespace {

// SQL NULL becomes the word NULL, which keeps it apart from an empty string. The byte count is
// read after the text call, so it measures the converted text, and embedded zero bytes survive.
std::string columnText(sqlite3_stmt* stmt, int col) {
  if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return "NULL";
  const auto* data = sqlite3_column_text(stmt, col);
  const int size = sqlite3_column_bytes(stmt, col);
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

// A second call within the same test yields the same path and wipes what the first call's user put
// there, so call it once per test.
std::string freshDir() {
  const char* root = std::getenv("PELLUMO_TEST_TMP");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "store";
  if (info != nullptr) name += std::string("-") + info->test_suite_name() + "-" + info->name();
  // Parameterised tests have slashes in their names, which would otherwise create nested
  // directories: "Case/0" becomes "Case_0".
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // The process id keeps parallel runs of the same test apart.
  name += "-" + std::to_string(::getpid());
  const auto dir = base / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// SQLite creates a missing file, so a mistyped path gives an empty database instead of a failure
// here. After a failed open there is normally still a handle, which supplies the message and has
// to be closed.
RawDb::RawDb(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
  }
}

// Statements prepared through handle() must be finalized first, or SQLite refuses to close the
// connection.
RawDb::~RawDb() { sqlite3_close(db_); }

void RawDb::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << (err != nullptr ? err : "?") << "\n" << sql;
  }
  sqlite3_free(err);
}

// Separators inside values are not escaped. With no tail pointer passed to prepare, just the first
// statement in the string runs.
std::vector<std::string> RawDb::rows(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) row += "|";
      row += columnText(stmt, i);
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string RawDb::text(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
    return out;
  }
  if (sqlite3_step(stmt) == SQLITE_ROW) out = columnText(stmt, 0);
  sqlite3_finalize(stmt);
  return out;
}

// A NULL cell reads as 0, while -1 stands for no row or a failed prepare.
int64_t RawDb::integer(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t out = -1;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
    return out;
  }
  if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return out;
}

std::string schemaSnapshot(const std::string& path) {
  RawDb db(path);
  std::ostringstream out;
  out << "user_version=" << db.integer("PRAGMA user_version") << "\n";
  for (const auto& table :
       db.rows("SELECT name, type, ncol, wr, strict FROM pragma_table_list "
               "WHERE schema = 'main' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    out << "table " << table << "\n";
    // The name is the part before the first bar, so "t|table|3|0|0" gives "t".
    const std::string name = table.substr(0, table.find('|'));
    for (const auto& col : db.rows("SELECT cid, name, type, \"notnull\", dflt_value, pk, hidden "
                                   "FROM pragma_table_xinfo('" + name + "')")) {
      out << "  column " << col << "\n";
    }
    for (const auto& idx : db.rows("SELECT name, \"unique\", origin, partial FROM "
                                   "pragma_index_list('" + name + "') ORDER BY name")) {
      out << "  index " << idx << "\n";
      const std::string idxName = idx.substr(0, idx.find('|'));
      for (const auto& col : db.rows("SELECT seqno, cid, name, \"desc\", coll, key FROM "
                                     "pragma_index_xinfo('" + idxName + "')")) {
        out << "    " << col << "\n";
      }
    }
  }
  // Explicit index definitions (partial conditions), triggers and virtual-table options.
  for (const auto& obj : db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE "
                                 "type IN ('index', 'trigger') AND sql IS NOT NULL "
                                 "OR (type = 'table' AND sql LIKE 'CREATE VIRTUAL%') "
                                 "ORDER BY type, name")) {
    // Automatic indexes have no SQL text and are left out here; the index list above has already
    // covered them.
    out << obj << "\n";
  }
  // Querying a table that doesn't exist would fail the test, hence the check first.
  if (!db.rows("SELECT 1 FROM sqlite_master WHERE name = 'messages_fts_config'").empty()) {
    for (const auto& row : db.rows("SELECT k, v FROM messages_fts_config ORDER BY k")) {
      out << "fts_config " << row << "\n";
    }
  }
  return out.str();
}

StoredMessage serverMessage(const std::string& convId, uint64_t seq, const std::string& clientMsgId,
                            const std::string& text, int64_t sendTimeMs) {
  StoredMessage m;
  m.convId = convId;
  m.seq = seq;
  m.clientMsgId = clientMsgId;
  m.senderId = "u_peer";
  m.type = 1;
  m.sendTimeMs = sendTimeMs;
  // Body and text differ on purpose: "hi" is stored as "body:hi" and "hi", so mixing up the two
  // fields shows.
  m.body = "body:" + text;
  m.text = text;
  return m;
}

StoredMessage pendingMessage(const std::string& convId, const std::string& clientMsgId,
                             const std::string& text, int64_t sendTimeMs) {
  StoredMessage m = serverMessage(convId, 0, clientMsgId, text, sendTimeMs);
  m.senderId = "u_me";
  m.status = kMessagePending;
  return m;
}

}  // namespace pellumo::testing_store
