// Reading a REST page of older history into the rows it adds, bounded to what was asked for.
#include "core/engine/history_page.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/engine/message_rows.h"
#include "core/engine/notice_tally.h"
#include "core/engine/seq_tracker.h"
#include "core/proto/message.pb.h"
#include "core/util/base64.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

struct PageEntry {
  uint64_t seq = 0;
  v1::Message message;
  std::string bytes;
};

// The lowest sequence on top, so that a longer page lets it go for a higher one.
struct HigherFirst {
  bool operator()(const PageEntry& a, const PageEntry& b) const { return a.seq > b.seq; }
};

}  // namespace

HistoryPage readHistoryPage(const std::string& convId, const std::string& pageText, uint64_t beforeSeq, size_t limit) {
  HistoryPage page;
  const std::optional<JsonValue> root = parseJson(pageText);
  if (!root || root->kind != JsonKind::Object) return page;
  const JsonValue& items = root->get("messages_pb");
  if (items.kind != JsonKind::Array) return page;
  page.ok = true;
  page.hasMore = root->get("has_more").boolOr(true);

  NoticeTally notices;
  const auto notice = [&](std::string line) {
    if (notices.take()) page.notices.push_back(std::move(line));
  };
  // The newest `limit` entries so far; an entry below all of them when they are that many is let
  // go as soon as it is read.
  std::vector<PageEntry> kept;
  kept.reserve(std::min<size_t>(limit, items.items.size()));
  bool cut = false;
  for (const JsonValue& item : items.items) {
    std::optional<std::string> bytes = base64Decode(item.stringOr(""));
    if (!bytes) continue;
    PageEntry entry;
    if (!entry.message.ParseFromString(*bytes)) continue;
    if (entry.message.conv_id() != convId) continue;
    entry.seq = entry.message.seq();
    if (entry.seq > kMaxStorableSeq) {
      notice("dropped an imported message whose sequence " + std::to_string(entry.seq) + " the store cannot hold");
      continue;
    }
    if (beforeSeq != 0 && entry.seq >= beforeSeq) {
      notice("dropped an imported message whose sequence " + std::to_string(entry.seq) + " lies past the page asked for");
      continue;
    }
    if (kept.size() >= limit) {
      cut = true;
      if (limit == 0 || entry.seq <= kept.front().seq) continue;
      std::pop_heap(kept.begin(), kept.end(), HigherFirst());
      kept.pop_back();
    }
    entry.bytes = std::move(*bytes);
    kept.push_back(std::move(entry));
    std::push_heap(kept.begin(), kept.end(), HigherFirst());
  }
  // A page longer than asked for: its newest messages join the history shown, the older ones come
  // with the next page, so what one page writes stays what was asked.
  if (cut) page.hasMore = true;

  // Oldest first, as the page would list them.
  std::sort_heap(kept.begin(), kept.end(), HigherFirst());
  std::reverse(kept.begin(), kept.end());
  page.rows.reserve(kept.size());
  for (const PageEntry& entry : kept) {
    const v1::Message& message = entry.message;
    if (entry.seq != 0 && (page.minSeq == 0 || page.minSeq > entry.seq)) page.minSeq = entry.seq;
    // Pages carry operations and deleted messages only as markers; neither is applied.
    if (message.type() == v1::MSG_OP || message.deleted()) continue;
    if (std::string values = outOfRangeValues(message); !values.empty()) notice(std::move(values));
    page.rows.push_back(toStoredMessage(message, entry.bytes));
  }
  if (std::string left = notices.summary(); !left.empty()) page.notices.push_back(std::move(left));
  return page;
}

}  // namespace pellumo
