/*
 * Builds a StoredMessage from the row a prepared SQLite statement currently stands on, going by
 * column position alone, so a select list must keep the order read here.
 */
#include "core/store/stored_message.h"

#include <sqlite3.h>

namespace pellumo {

namespace {

std::string columnText(sqlite3_stmt* stmt, int col) {
  // The text call comes before the byte count because it may convert the value to UTF-8, which can
  // change the length. A NULL column gives a null pointer and so an empty string.
  const auto* data = sqlite3_column_text(stmt, col);
  const int size = sqlite3_column_bytes(stmt, col);
  if (data == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

std::string columnBlob(sqlite3_stmt* stmt, int col) {
  const void* data = sqlite3_column_blob(stmt, col);
  const int size = sqlite3_column_bytes(stmt, col);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

StoredMessage readStoredMessage(sqlite3_stmt* stmt) {
  StoredMessage msg;
  msg.convId = columnText(stmt, 0);
  // SQLite integers are signed 64-bit, so the cast takes the same bits as unsigned.
  msg.seq = static_cast<uint64_t>(sqlite3_column_int64(stmt, 1));
  msg.clientMsgId = columnText(stmt, 2);
  msg.senderId = columnText(stmt, 3);
  msg.type = static_cast<int32_t>(sqlite3_column_int64(stmt, 4));
  msg.sendTimeMs = sqlite3_column_int64(stmt, 5);
  msg.body = columnBlob(stmt, 6);
  msg.text = columnText(stmt, 7);
  msg.status = static_cast<int32_t>(sqlite3_column_int64(stmt, 8));
  msg.recalled = sqlite3_column_int64(stmt, 9) != 0;
  msg.edited = sqlite3_column_int64(stmt, 10) != 0;
  msg.recalledBy = columnText(stmt, 11);
  msg.failCode = static_cast<int32_t>(sqlite3_column_int64(stmt, 12));
  return msg;
}

}  // namespace pellumo
