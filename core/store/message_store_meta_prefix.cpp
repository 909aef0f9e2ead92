// Reading the metadata keys of one prefix: records kept one per key (a conversation list's rows)
// come back in one range read of the key's index.
#include <sqlite3.h>

#include "core/store/message_store.h"

namespace pellumo {

namespace {

std::string textAt(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text != nullptr ? std::string(text, size_t(sqlite3_column_bytes(stmt, col))) : std::string();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> MessageStore::metaWithPrefix(const std::string& prefix) const {
  std::vector<std::pair<std::string, std::string>> rows;
  if (db_ == nullptr || prefix.empty()) return rows;
  // The keys from the prefix up to (not including) the first text after all that start with it.
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  const char* sql = end.empty() ? "SELECT key, value FROM meta WHERE key >= ?1 ORDER BY key"
                                : "SELECT key, value FROM meta WHERE key >= ?1 AND key < ?2 ORDER BY key";
  sqlite3_stmt* stmt = nullptr;
  const int prepared = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (prepared != SQLITE_OK) {
    noteResult(prepared);
    sqlite3_finalize(stmt);
    return rows;
  }
  sqlite3_bind_text64(stmt, 1, prefix.data(), prefix.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (!end.empty()) sqlite3_bind_text64(stmt, 2, end.data(), end.size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.emplace_back(textAt(stmt, 0), textAt(stmt, 1));
  if (rc != SQLITE_DONE) noteResult(rc);
  sqlite3_finalize(stmt);
  return rows;
}

}  // namespace pellumo
