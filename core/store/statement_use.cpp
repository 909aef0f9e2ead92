/*
 * Runs one use of a cached SQLite statement: callers chain the binds, step it, and read columns
 * while a row is current. Step errors go to the owning store through noteResult, and writes that
 * changed rows through noteCommitted. The destructor readies the statement for its next use.
 */
#include "core/store/statement_use.h"

#include <sqlite3.h>

#include "core/store/message_store.h"

namespace pellumo {

StatementUse::~StatementUse() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

StatementUse& StatementUse::text(int index, const std::string& value) {
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so value must stay alive and
  // unchanged through the last step.
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
  return *this;
}

StatementUse& StatementUse::blob(int index, const std::string& value) {
  sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_STATIC);
  return *this;
}

StatementUse& StatementUse::int64(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

int StatementUse::step() {
  if (stmt_ == nullptr) return SQLITE_ERROR;
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) owner_->noteResult(rc);
  // A statement that changed no row wrote nothing, and passes on a full disk too.
  if (rc == SQLITE_DONE && !sqlite3_stmt_readonly(stmt_) && sqlite3_changes64(sqlite3_db_handle(stmt_)) > 0)
    owner_->noteCommitted();
  return rc;
}

bool stepOk(int rc) { return rc == SQLITE_ROW || rc == SQLITE_DONE; }

std::string columnString(sqlite3_stmt* stmt, int col) {
  const auto* data = sqlite3_column_text(stmt, col);
  // Asked after the text call, which may convert the value to UTF-8 and so change its byte count.
  const int size = sqlite3_column_bytes(stmt, col);
  if (data == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

std::vector<StoredMessage> readAll(StatementUse& use, bool* failed) {
  std::vector<StoredMessage> rows;
  int rc = SQLITE_ROW;
  while ((rc = use.step()) == SQLITE_ROW) rows.push_back(readStoredMessage(use.get()));
  // Rows read before a failed step are still returned, so only this flag reveals a partial result.
  if (failed != nullptr) *failed = rc != SQLITE_DONE;
  return rows;
}

}  // namespace pellumo
