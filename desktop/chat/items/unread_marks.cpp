#include "desktop/chat/items/unread_marks.h"

#include <algorithm>
#include <unordered_set>

#include "core/engine/message_predicates.h"
#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"

namespace pellumo::desktop {
namespace {

bool fromOthers(const StoredMessage& message, const std::string& selfId) { return message.senderId != selfId; }

}  // namespace

uint64_t countUnreadFromOthers(const std::vector<StoredMessage>& messages, const std::string& selfId,
                               uint64_t readSeq) {
  std::unordered_set<uint64_t> seqs;
  for (const StoredMessage& message : messages) {
    if (message.seq > readSeq && fromOthers(message, selfId) && message.type != v1::MSG_SYSTEM) {
      seqs.insert(message.seq);
    }
  }
  return seqs.size();
}

uint64_t pickUnreadCount(uint64_t serverCount, uint64_t localCount) {
  return serverCount > 99 ? std::max(serverCount, localCount) : serverCount;
}

bool hasSeqGap(uint64_t readSeq, uint64_t oldestSeq) {
  // Written without readSeq + 1, which would wrap at the top of the range.
  return oldestSeq > 1 && readSeq < oldestSeq - 1;
}

bool mentionsUser(const StoredMessage& message, const std::string& selfId) { return messageMentions(message, selfId); }

UnreadMarks unreadMarksByCount(const std::vector<StoredMessage>& messages, const std::string& selfId,
                               uint64_t unreadCount, bool isGroup) {
  UnreadMarks marks;
  if (unreadCount == 0 || messages.empty()) return marks;
  uint64_t counted = 0;
  int32_t position = 0;
  for (auto it = messages.rbegin(); it != messages.rend() && counted < unreadCount; ++it) {
    ++position;
    if (it->seq == 0 || !fromOthers(*it, selfId)) continue;
    marks.firstUnreadSeq = it->seq;
    marks.rowsFromBottom = position;
    if (isGroup && mentionsUser(*it, selfId)) marks.mentionSeq = it->seq;
    ++counted;
  }
  return marks;
}

UnreadMarks unreadMarksBySeq(const std::vector<StoredMessage>& messages, const std::string& selfId, uint64_t readSeq,
                             bool isGroup) {
  UnreadMarks marks;
  const auto count = static_cast<int32_t>(messages.size());
  for (int32_t i = 0; i < count; ++i) {
    const StoredMessage& message = messages[static_cast<size_t>(i)];
    if (message.seq <= readSeq || !fromOthers(message, selfId)) continue;
    if (marks.firstUnreadSeq == 0) {
      marks.firstUnreadSeq = message.seq;
      marks.rowsFromBottom = count - i;
    }
    if (isGroup && marks.mentionSeq == 0 && mentionsUser(message, selfId)) marks.mentionSeq = message.seq;
  }
  return marks;
}

}  // namespace pellumo::desktop
