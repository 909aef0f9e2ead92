// What the rows of one page share: the store's key/value entries the page needs, read together,
// and the page's messages by sequence (a quote of a message on the same page needs no read).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

class ItemPage {
 public:
  // A value read for the page; absent keys were read as the empty string.
  void setMeta(const std::string& key, const std::string& value) { meta_[key] = value; }
  // True when the page read the key; *value is its value then.
  [[nodiscard]] bool findMeta(const std::string& key, std::string* value) const {
    const auto it = meta_.find(key);
    if (it == meta_.end()) return false;
    *value = it->second;
    return true;
  }

  void addMessage(const StoredMessage& message, uint64_t seq) {
    if (seq != 0) bySeq_.emplace(seq, &message);
  }
  // The page's message with that sequence, or null.
  [[nodiscard]] const StoredMessage* message(uint64_t seq) const {
    const auto it = bySeq_.find(seq);
    return it == bySeq_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string, std::string> meta_;
  std::unordered_map<uint64_t, const StoredMessage*> bySeq_;
};

}  // namespace pellumo::desktop
