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

// Fills the lists and counts of `result` from a ReadMembersResp payload; false when it does not
// parse. Touches nothing else, so that a host may run it on a thread of its own: a large group's
// answer lists as many ids as it has members.
[[nodiscard]] bool decodeReadMembers(const std::string& payload, ReadMembersResult& result);

}  // namespace pellumo
