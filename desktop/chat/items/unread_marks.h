// Where a conversation's jump bar points when it opens: the first unread message, its distance
// from the bottom of the list, and in groups the oldest unread message that mentions the user.
// Stateless functions over a page of stored messages (oldest first, as the store returns them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

struct UnreadMarks {
  uint64_t firstUnreadSeq = 0;  // 0: no unread message found
  int32_t rowsFromBottom = 0;   // the newest message is 1; 0 when firstUnreadSeq is 0
  uint64_t mentionSeq = 0;      // groups only; 0: none

  bool operator==(const UnreadMarks&) const = default;
};

// Distinct sequences above readSeq sent by others, system notices left out.
[[nodiscard]] uint64_t countUnreadFromOthers(const std::vector<StoredMessage>& messages, const std::string& selfId,
                                             uint64_t readSeq);

// The count to show: the server's below 100, else the larger of both.
[[nodiscard]] uint64_t pickUnreadCount(uint64_t serverCount, uint64_t localCount);

// Messages between the read position and the oldest loaded one are missing locally.
[[nodiscard]] bool hasSeqGap(uint64_t readSeq, uint64_t oldestSeq);

// An unrecalled text message from someone else that mentions selfId or "all".
[[nodiscard]] bool mentionsUser(const StoredMessage& message, const std::string& selfId);

// Trusts the unread count: walks up from the newest message over that many messages of others.
[[nodiscard]] UnreadMarks unreadMarksByCount(const std::vector<StoredMessage>& messages, const std::string& selfId,
                                             uint64_t unreadCount, bool isGroup);

// Trusts the read position: the oldest message of others above it.
[[nodiscard]] UnreadMarks unreadMarksBySeq(const std::vector<StoredMessage>& messages, const std::string& selfId,
                                           uint64_t readSeq, bool isGroup);

}  // namespace pellumo::desktop
