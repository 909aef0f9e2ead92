/*
 * Builds previews from the store's pending messages plus the last message sent from here in
 * conversations with nothing pending. What is pending at one collect() is remembered for the next
 * ones, so a message is followed after sending just when some call saw it pending.
 */
#include "desktop/main/sent_previews.h"

#include <iterator>
#include <optional>
#include <vector>

#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "desktop/main/preview_map.h"

namespace pellumo::desktop {

std::map<std::string, ConvPreview> SentPreviews::collect(const MessageStore& store, int64_t nowMs) {
  std::vector<StoredMessage> messages = store.pendingMessages();
  std::map<std::string, const StoredMessage*> newestPending;
  for (const StoredMessage& message : messages) {
    const StoredMessage*& newest = newestPending[message.convId];
    // On equal send times the message later in the store's order wins.
    if (newest == nullptr || newest->sendTimeMs <= message.sendTimeMs) newest = &message;
  }
  for (const auto& [convId, message] : newestPending) sent_[convId] = Sent{message->clientMsgId, nowMs};

  std::vector<StoredMessage> taken;
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (newestPending.count(it->first) != 0) {
      ++it;
      continue;
    }
    // Last seen pending at 10'000, a message is kept through 70'000 and dropped at 70'001.
    if (nowMs - it->second.lastPendingMs > kKeepMs) {
      it = sent_.erase(it);
      continue;
    }
    std::optional<StoredMessage> message = store.messageByClientId(it->first, it->second.clientMsgId);
    // Gone (deleted here), not taken after all, or recalled: the server's list says what shows.
    if (!message || message->status != kMessageStored || message->recalled) {
      it = sent_.erase(it);
      continue;
    }
    taken.push_back(std::move(*message));
    ++it;
  }
  // Appended after the loops, because growing `messages` can move the elements newestPending
  // points to.
  messages.insert(messages.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  return buildPreviewMap(messages);
}

}  // namespace pellumo::desktop
