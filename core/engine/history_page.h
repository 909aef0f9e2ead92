#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/stored_message.h"

namespace pellumo {

// One REST page of older history, read apart from the store that takes it: reading decodes the
// whole answer and touches nothing shared, so the host may read it on another thread and hand
// the page to ChatEngine::storeHistory, which only writes what was kept.
struct HistoryPage {
  bool ok = false;      // the page had the expected shape
  bool hasMore = true;  // the page's "has_more", or true when it held more than asked for
  uint64_t minSeq = 0;  // lowest non-zero seq of the messages kept, operations and deleted ones too
  // The rows to write, at most the limit asked for (operations and deleted messages are not rows).
  std::vector<StoredMessage> rows;
  // Lines for the log about what was dropped or kept with values out of range: a few, however
  // hostile the page.
  std::vector<std::string> notices;
};

// `beforeSeq`: the page holds the messages before it (0 for the newest page); one at or past it
// does not belong there and is dropped. `limit`: the page asked for no more; of a longer one the
// `limit` highest sequences are kept, never more than that many decoded messages held at once,
// and the rest is left for the next page (`hasMore`).
[[nodiscard]] HistoryPage readHistoryPage(const std::string& convId, const std::string& pageText, uint64_t beforeSeq,
                                          size_t limit);

}  // namespace pellumo
