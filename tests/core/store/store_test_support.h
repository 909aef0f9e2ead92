#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/stored_message.h"

namespace pellumo::testing_store {

// A fresh, empty folder under PELLUMO_TEST_TMP named after the running test.
std::string freshDir();

// A second, plain connection to a store file for setting up and inspecting it.
class RawDb {
 public:
  explicit RawDb(const std::string& path);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs SQL that must succeed (fails the test otherwise).
  void exec(const std::string& sql);
  // Column 0 of the first row as text / integer; "" / -1 when there is no row.
  std::string text(const std::string& sql);
  int64_t integer(const std::string& sql);
  // Every row, columns joined with "|".
  std::vector<std::string> rows(const std::string& sql);
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Everything that describes a database's schema: objects, columns with types and defaults,
// indexes with their columns, triggers, the full-text configuration and the version.
std::string schemaSnapshot(const std::string& path);

StoredMessage serverMessage(const std::string& convId, uint64_t seq, const std::string& clientMsgId,
                            const std::string& text, int64_t sendTimeMs = 1000);
StoredMessage pendingMessage(const std::string& convId, const std::string& clientMsgId,
                             const std::string& text, int64_t sendTimeMs = 1000);

}  // namespace pellumo::testing_store
