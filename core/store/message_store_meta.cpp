// Read and delivered positions, drafts, key/value metadata and local file paths.
#include "core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/store/statement_use.h"
#include "core/store/store_statements.h"

namespace pellumo {

// Keeps small per-conversation and per-key records in SQLite: positions by conversation and user,
// draft texts, and a key/value table that also holds file paths under prefixed keys. The usual
// path takes a statement by its id, wraps it in a StatementUse, binds the parameters from 1 up and
// steps it. The two listing reads prepare and finalize their own SQL instead, and one free
// function writes a key through a connection of its own. Reads answer 0 or empty when there is no
// row, and a failed step looks the same to the caller.
bool MessageStore::saveRead(const std::string& convId, const std::string& userId,
                            uint64_t readSeq) {
  StatementUse use(this, statement(kSaveRead));
  use.text(1, convId).text(2, userId).seq(3, readSeq);
  return stepOk(use.step()) || fail("保存已读位置失败");
}

uint64_t MessageStore::readSeq(const std::string& convId, const std::string& userId) const {
  StatementUse use(this, statement(kReadSeq));
  use.text(1, convId).text(2, userId);
  if (use.step() != SQLITE_ROW) return 0;
  // SQLite integers are signed, so a sequence above 2^63 sits in the column as a negative number;
  // the cast turns it back into the unsigned value.
  return static_cast<uint64_t>(sqlite3_column_int64(use.get(), 0));
}

bool MessageStore::saveDelivered(const std::string& convId, const std::string& userId,
                                 uint64_t deliveredSeq) {
  StatementUse use(this, statement(kSaveDelivered));
  use.text(1, convId).text(2, userId).seq(3, deliveredSeq);
  return stepOk(use.step()) || fail("保存送达位置失败");
}

uint64_t MessageStore::deliveredSeq(const std::string& convId, const std::string& userId) const {
  StatementUse use(this, statement(kDeliveredSeq));
  use.text(1, convId).text(2, userId);
  if (use.step() != SQLITE_ROW) return 0;
  return static_cast<uint64_t>(sqlite3_column_int64(use.get(), 0));
}

bool MessageStore::saveDraft(const std::string& convId, const std::string& text,
                             int64_t updatedMs) {
  // An empty draft is a deleted row rather than a stored empty text, so drafts() does not list
  // conversations whose draft was cleared here. updatedMs plays no part in that case.
  if (text.empty()) {
    StatementUse use(this, statement(kDeleteDraft));
    use.text(1, convId);
    return stepOk(use.step()) || fail("删除草稿失败");
  }
  StatementUse use(this, statement(kSaveDraft));
  use.text(1, convId).text(2, text).int64(3, updatedMs);
  return stepOk(use.step()) || fail("保存草稿失败");
}

std::string MessageStore::draft(const std::string& convId) const {
  StatementUse use(this, statement(kDraft));
  use.text(1, convId);
  if (use.step() != SQLITE_ROW) return {};
  return columnString(use.get(), 0);
}

std::vector<std::pair<std::string, std::string>> MessageStore::drafts() const {
  std::vector<std::pair<std::string, std::string>> rows;
  if (db_ == nullptr) return rows;
  sqlite3_stmt* stmt = nullptr;
  const int prepared = sqlite3_prepare_v2(db_, "SELECT conv_id, text FROM drafts", -1, &stmt, nullptr);
  if (prepared != SQLITE_OK) {
    noteResult(prepared);
    sqlite3_finalize(stmt);
    return rows;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.emplace_back(columnString(stmt, 0), columnString(stmt, 1));
  // The loop ends on any result other than a row. An error partway is noted, and the rows read
  // before it are still returned.
  if (rc != SQLITE_DONE) noteResult(rc);
  sqlite3_finalize(stmt);
  return rows;
}

bool MessageStore::setMeta(const std::string& key, const std::string& value) {
  StatementUse use(this, statement(kSetMeta));
  use.text(1, key).text(2, value);
  return stepOk(use.step()) || fail("保存配置失败");
}

// An absent key, an empty stored value and a failed read all come back as an empty string.
std::string MessageStore::meta(const std::string& key) const {
  StatementUse use(this, statement(kMeta));
  use.text(1, key);
  if (use.step() != SQLITE_ROW) return {};
  return columnString(use.get(), 0);
}

// Absent keys get no entry in the map, unlike meta(), so a caller can tell them from keys with an
// empty value.
std::map<std::string, std::string> MessageStore::metaMany(const std::vector<std::string>& keys) const {
  constexpr size_t kMetaBatch = 32;
  std::map<std::string, std::string> values;
  // Keys go in groups of up to 32, one use of the statement per group: 70 keys are read as 32, 32
  // and 6.
  for (size_t start = 0; start < keys.size(); start += kMetaBatch) {
    StatementUse use(this, statement(kMetaMany));
    const size_t end = std::min(keys.size(), start + kMetaBatch);
    // Parameter positions start again at 1 in each group: key 32, the first of the second group,
    // binds at 1.
    for (size_t i = start; i < end; ++i) use.text(static_cast<int>(i - start + 1), keys[i]);
    while (use.step() == SQLITE_ROW) values[columnString(use.get(), 0)] = columnString(use.get(), 1);
  }
  return values;
}

bool setMetaInFile(const std::string& path, const std::string& key, const std::string& value, int busyMs,
                   std::string* error) {
  sqlite3* db = nullptr;
  // Captures db by reference, so it sees the handle that the open fills in later. The message is
  // copied before the close because its text belongs to the connection. A failed open can still
  // leave a handle that has to be closed.
  const auto failed = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return false;
  };
  // Never made here: a missing file is no account's store.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return failed("open");
  // Another connection may hold the file's lock; the write then retries for up to about busyMs
  // before it fails as busy.
  sqlite3_busy_timeout(db, busyMs);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, statementSql(kSetMeta), -1, &statement, nullptr) != SQLITE_OK) return failed("prepare");
  sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text64(statement, 2, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
  const int rc = sqlite3_step(statement);
  // Finalized before either close below, since sqlite3_close refuses a connection that still has
  // statements. The step's result is kept in rc for the check that follows.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) return failed("write");
  sqlite3_close(db);
  return true;
}

bool MessageStore::deleteMeta(const std::string& key) {
  StatementUse use(this, statement(kDeleteMeta));
  use.text(1, key);
  return stepOk(use.step()) || fail("删除配置失败");
}

bool MessageStore::setLocalFile(const std::string& fileId, const std::string& path) {
  if (fileId.empty()) return false;
  // File "f1" is stored under the key "local_file:f1", and localFile() must build the same key to
  // find it.
  return setMeta("local_file:" + fileId, path);
}

std::string MessageStore::localFile(const std::string& fileId) const {
  if (fileId.empty()) return {};
  return meta("local_file:" + fileId);
}

// Records kept one per key (a conversation list's rows) come back in one range read of the key's
// index.
std::vector<std::pair<std::string, std::string>> MessageStore::metaWithPrefix(const std::string& prefix) const {
  std::vector<std::pair<std::string, std::string>> rows;
  if (db_ == nullptr || prefix.empty()) return rows;
  // The keys from the prefix up to (not including) the first text after all that start with it.
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  // Raising the last byte gives the upper bound: "ab" reads from "ab" up to "ac". Trailing 0xFF
  // bytes cannot be raised and were dropped first; a prefix made only of them leaves no bound, and
  // the read runs to the last key.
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
  // SQLITE_STATIC means SQLite keeps no copy, so prefix and end must stay unchanged until the
  // statement is finalized.
  sqlite3_bind_text64(stmt, 1, prefix.data(), prefix.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (!end.empty()) sqlite3_bind_text64(stmt, 2, end.data(), end.size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.emplace_back(columnString(stmt, 0), columnString(stmt, 1));
  if (rc != SQLITE_DONE) noteResult(rc);
  sqlite3_finalize(stmt);
  return rows;
}

}  // namespace pellumo
