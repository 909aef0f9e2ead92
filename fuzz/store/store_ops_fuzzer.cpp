// Drives the store with arbitrary texts, ids and numbers: searches (both paths), merges,
// operations and metadata must never crash, and metadata must come back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/store/message_store.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t number() {
    uint64_t v = 0;
    for (int i = 0; i < 2; ++i) v = (v << 8) | byte();
    return v % 64;
  }
  std::string text() {
    const size_t len = byte() % 24;
    std::string out;
    for (size_t i = 0; i < len && pos_ < size_; ++i) out += static_cast<char>(data_[pos_++]);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pellumo::MessageStore store;
  if (!store.open(":memory:")) std::abort();
  Input in(data, size);
  const std::string convs[] = {"a", "b", ""};
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    const std::string& conv = convs[in.byte() % 3];
    switch (in.byte() % 10) {
      case 0: {
        pellumo::StoredMessage m;
        m.convId = conv;
        m.seq = in.number();
        m.clientMsgId = in.byte() % 2 == 0 ? std::string() : in.text();
        m.type = in.byte();
        m.sendTimeMs = static_cast<int64_t>(in.number()) - 10;
        m.text = in.text();
        m.body = in.text();
        m.recalled = in.byte() % 4 == 0;
        m.edited = in.byte() % 4 == 0;
        m.recalledBy = in.text();
        store.upsert(m);
        break;
      }
      case 1: {
        pellumo::StoredMessage m;
        m.convId = conv;
        m.clientMsgId = in.text();
        m.text = in.text();
        store.insertPending(m);
        break;
      }
      case 2: {
        const std::string query = in.text();
        const int limit = static_cast<int>(in.number()) - 2;
        for (const auto& row : store.search(query, limit)) {
          if (row.type == 98 || row.text.empty()) std::abort();
        }
        break;
      }
      case 3:
        (void)store.history(conv, in.number(), static_cast<int>(in.number()) - 2);
        break;
      case 4:
        store.recall(conv, in.number(), in.text());
        break;
      case 5:
        store.edit(conv, in.number(), in.text(), in.text());
        break;
      case 6:
        store.deleteSeqs(conv, {in.number(), in.number()});
        break;
      case 7:
        store.clearUpTo(conv, in.number());
        break;
      case 8: {
        const std::string key = in.text();
        const std::string value = in.text();
        if (store.setMeta(key, value) && store.meta(key) != value) std::abort();
        break;
      }
      default: {
        const std::string cid = in.text();
        store.markSent(conv, cid, in.number(), 1);
        store.markFailed(conv, cid, 3);
        store.markRetry(conv, cid);
        (void)store.maxSeqByConversation();
        (void)store.pendingMessages();
        break;
      }
    }
  }
  return 0;
}
