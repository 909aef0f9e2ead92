// Drives the store with arbitrary texts, ids and numbers: searches (both paths), merges,
// operations and metadata must never crash, metadata must come back byte for byte, and a
// received message must never change a row of another sender.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/store/message_store.h"

namespace {

// Turns the fuzzer's bytes into small choices, consumed front to back. Reading past the end never
// fails: byte() then gives 0 and text() stops early, so a step that starts on the last byte still
// runs to its end with zeros and empty strings.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Two bytes, high byte first, reduced to 0..63: 0x01 0x05 is 261, which gives 5. The narrow
  // range makes separate steps hit the same sequence numbers.
  uint64_t number() {
    uint64_t v = 0;
    for (int i = 0; i < 2; ++i) v = (v << 8) | byte();
    return v % 64;
  }
  // One length byte, then up to 23 bytes taken as they are, so a text may hold NUL bytes or
  // invalid UTF-8.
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

// The conversation's rows of every sender but one, in a fixed order.
std::vector<std::string> rowsNotFrom(const pellumo::MessageStore& store, const std::string& conv,
                                     const std::string& sender) {
  std::vector<std::string> out;
  // The limit is far above what a run can insert, at most two rows in each of 64 steps.
  for (const auto& row : store.history(conv, 0, 100000)) {
    if (row.senderId == sender) continue;
    out.push_back(std::to_string(row.seq) + '\x1f' + row.clientMsgId + '\x1f' + row.senderId + '\x1f' +
                  std::to_string(row.type) + '\x1f' + std::to_string(row.sendTimeMs) + '\x1f' + row.body +
                  '\x1f' + row.text + '\x1f' + std::to_string(row.status) + '\x1f' +
                  (row.recalled ? "r" : "") + (row.edited ? "e" : "") + '\x1f' + row.recalledBy + '\x1f' +
                  std::to_string(row.failCode));
  }
  // The caller compares the lists before and after a write with ==, so they must not depend on the
  // order in which the store returns rows.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pellumo::MessageStore store;
  if (!store.open(":memory:")) std::abort();
  Input in(data, size);
  const std::string convs[] = {"a", "b", ""};
  const std::string senders[] = {"u1", "u2", ""};
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    const std::string& conv = convs[in.byte() % 3];
    switch (in.byte() % 10) {
      case 0: {
        pellumo::StoredMessage m;
        m.convId = conv;
        m.seq = in.number();
        m.clientMsgId = in.byte() % 2 == 0 ? std::string() : in.text();
        m.type = in.byte();
        // Gives -10..53, so times before zero occur too.
        m.sendTimeMs = static_cast<int64_t>(in.number()) - 10;
        m.text = in.text();
        m.body = in.text();
        m.recalled = in.byte() % 4 == 0;
        m.edited = in.byte() % 4 == 0;
        m.recalledBy = in.text();
        m.senderId = senders[in.byte() % 3];
        // Must be taken before the write. The message's own sender is left out because its rows
        // may change.
        const std::vector<std::string> others = rowsNotFrom(store, conv, m.senderId);
        if (in.byte() % 2 == 0) {
          store.upsert(m);
        } else {
          // The same message twice in one batch covers a duplicate within a single call.
          store.upsertAll({m, m});
        }
        if (rowsNotFrom(store, conv, m.senderId) != others) std::abort();
        break;
      }
      case 1: {
        pellumo::StoredMessage m;
        m.convId = conv;
        m.clientMsgId = in.text();
        m.senderId = senders[in.byte() % 3];
        m.text = in.text();
        store.insertPending(m);
        break;
      }
      case 2: {
        const std::string query = in.text();
        // Gives -2..61, so negative and zero limits are tried as well.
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
        // A refused write is no failure; only a value the store accepted has to read back equal.
        if (store.setMeta(key, value) && store.meta(key) != value) std::abort();
        break;
      }
      default: {
        const std::string cid = in.text();
        // Three status changes in a row on one id, whether or not a row with it exists.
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
