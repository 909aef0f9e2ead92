#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellumo {

struct ReadMemberEntry {
  std::string userId;
  int64_t readAtMs = 0;
};

// Who has read one message. On a failure only convId and seq are filled.
struct ReadMembersResult {
  std::string convId;
  uint64_t seq = 0;
  std::vector<ReadMemberEntry> read;
  std::vector<std::string> unread;
  uint32_t readCount = 0;
  uint32_t unreadCount = 0;
};

}  // namespace pellumo
