#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

namespace pellumo {

// Values of the `status` column and of StoredMessage::status.
enum MessageStatus : int32_t {
  kMessagePending = 0,  // own message, seq 0, waiting to be sent or acknowledged
  kMessageStored = 1,   // acknowledged by or received from the server
  kMessageFailed = 2,   // seq 0, the send was refused or given up; failCode says why
};

// One row of the `messages` table.
struct StoredMessage {
  std::string convId;
  uint64_t seq = 0;
  std::string clientMsgId;
  std::string senderId;
  int32_t type = 0;
  int64_t sendTimeMs = 0;
  std::string body;  // serialized pellumo.v1.Message; empty when the column is NULL
  std::string text;  // search text
  int32_t status = kMessageStored;
  bool recalled = false;
  std::string recalledBy;
  bool edited = false;
  int32_t failCode = 0;
};

// Reads columns 0..12 of the store's message select list from the current row.
[[nodiscard]] StoredMessage readStoredMessage(sqlite3_stmt* stmt);

}  // namespace pellumo
