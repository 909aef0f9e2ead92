#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

class MessageStore;
struct StoredMessage;

// Whether the row is an unrecalled text message from someone else that mentions selfId or "all".
// Only a text row's body is looked into, and only as far as its mentions: the text and whatever
// else the body holds are skipped unread.
[[nodiscard]] bool messageMentions(const StoredMessage& row, const std::string& selfId);

// Whether the unread part (at most the newest 200 sequenced rows) of a group conversation
// mentions selfId, or "all", in somebody else's message that was not recalled.
[[nodiscard]] bool hasUnreadMention(const MessageStore& store, const std::string& convId, const std::string& selfId,
                                    uint64_t unreadCount);

// Whether a serialised message body may be forwarded: a kind from text to location, not deleted,
// with content (media only once its file id is known).
[[nodiscard]] bool isForwardableBody(const std::string& body);

}  // namespace pellumo
