// The conversation list's previews of this device's own messages: the unsent and failed ones, and,
// for a while after the server took one, that message, so that its chat keeps the place the send
// gave it until the server's list knows of the message (instead of falling back for a moment).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/models/conv_preview.h"

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

class SentPreviews {
 public:
  // How long a sent message stays a preview after the server took it: far longer than the list's
  // next reload takes, which shows it from then on.
  static constexpr int64_t kKeepMs = 60'000;

  // One preview per conversation: its newest unsent or failed message, else its last message
  // sent from here within kKeepMs.
  [[nodiscard]] std::map<std::string, ConvPreview> collect(const MessageStore& store, int64_t nowMs);

 private:
  struct Sent {
    std::string clientMsgId;
    int64_t lastPendingMs = 0;
  };
  // Per conversation, its newest message seen unsent, and when it was last seen so.
  std::map<std::string, Sent> sent_;
};

}  // namespace pellumo::desktop
