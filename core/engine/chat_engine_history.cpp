// Storing pages of older history fetched over REST.
#include "core/engine/chat_engine.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/engine/engine_listener.h"
#include "core/engine/message_rows.h"
#include "core/engine/notice_tally.h"
#include "core/store/message_store.h"
#include "core/util/base64.h"
#include "core/util/json.h"

namespace pellumo {

HistoryImport ChatEngine::importHistory(const std::string& convId, const std::string& pageText, uint64_t beforeSeq,
                                        size_t limit) {
  HistoryImport result;
  const std::optional<JsonValue> root = parseJson(pageText);
  if (!root || root->kind != JsonKind::Object) return result;
  const JsonValue& pages = root->get("messages_pb");
  if (pages.kind != JsonKind::Array) return result;
  result.ok = true;
  result.hasMore = root->get("has_more").boolOr(true);

  struct Entry {
    v1::Message message;
    std::string bytes;
  };
  std::vector<Entry> entries;
  NoticeTally notices;
  for (const JsonValue& item : pages.items) {
    std::optional<std::string> bytes = base64Decode(item.stringOr(""));
    if (!bytes) continue;
    v1::Message message;
    if (!message.ParseFromString(*bytes)) continue;
    if (message.conv_id() != convId) continue;
    const uint64_t seq = message.seq();
    if (seq > kMaxStorableSeq) {
      if (notices.take()) {
        listener_->onLog("dropped an imported message whose sequence " + std::to_string(seq) + " the store cannot hold");
      }
      continue;
    }
    if (beforeSeq != 0 && seq >= beforeSeq) {
      if (notices.take()) {
        listener_->onLog("dropped an imported message whose sequence " + std::to_string(seq) + " lies past the page asked for");
      }
      continue;
    }
    entries.push_back(Entry{std::move(message), std::move(*bytes)});
  }
  // A page longer than asked for: its newest messages join the history shown, the older ones come
  // with the next page, so what one page writes stays what was asked.
  if (entries.size() > limit) {
    std::nth_element(entries.begin(), entries.begin() + std::ptrdiff_t(limit), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.message.seq() > b.message.seq(); });
    entries.resize(limit);
    result.hasMore = true;
  }

  {
    MessageStore::BatchScope batch(store_);
    std::vector<StoredMessage> rows;
    for (const Entry& entry : entries) {
      const v1::Message& message = entry.message;
      const uint64_t seq = message.seq();
      if (seq != 0 && (result.minSeq == 0 || result.minSeq > seq)) result.minSeq = seq;
      // Pages carry operations and deleted messages only as markers; neither is applied here.
      if (message.type() == v1::MSG_OP || message.deleted()) continue;
      if (const std::string values = outOfRangeValues(message); !values.empty() && notices.take()) {
        listener_->onLog(values);
      }
      rows.push_back(toStoredMessage(message, entry.bytes));
    }
    for (const bool stored : store_->upsertAll(rows)) {
      if (stored) ++result.count;
    }
    if (const std::string left = notices.summary(); !left.empty()) listener_->onLog(left);
  }
  if (result.count > 0) {
    markChanged(convId);
    flushChanged();
  }
  return result;
}

}  // namespace pellumo
