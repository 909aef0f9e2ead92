#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/stored_message.h"

struct sqlite3_stmt;

namespace pellumo {

class MessageStore;

// Binds parameters of a cached statement for one use; resets it and drops the bindings
// when the use ends, so no statement keeps pointers to the caller's strings. A failed step is
// reported to the store that owns the statement.
class StatementUse {
 public:
  StatementUse(const MessageStore* owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
  ~StatementUse();
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  StatementUse& text(int index, const std::string& value);
  StatementUse& blob(int index, const std::string& value);
  StatementUse& int64(int index, int64_t value);
  StatementUse& seq(int index, uint64_t value) { return int64(index, static_cast<int64_t>(value)); }

  // SQLITE_ROW, SQLITE_DONE or an error; a statement that failed to prepare gives an error.
  [[nodiscard]] int step();
  [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

 private:
  const MessageStore* owner_;
  sqlite3_stmt* stmt_;
};

// True for SQLITE_ROW and SQLITE_DONE.
[[nodiscard]] bool stepOk(int rc);

// Column `col` of the current row as bytes; "" for NULL.
[[nodiscard]] std::string columnString(sqlite3_stmt* stmt, int col);

// Every remaining row of the statement as a message; `failed` tells whether a step failed.
[[nodiscard]] std::vector<StoredMessage> readAll(StatementUse& use, bool* failed = nullptr);

}  // namespace pellumo
