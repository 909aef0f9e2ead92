// Storing pages of older history fetched over REST.
#include "core/engine/chat_engine.h"

#include <vector>

#include "core/engine/engine_listener.h"
#include "core/engine/history_page.h"
#include "core/store/message_store.h"

namespace pellumo {

// Turns the text of one history page into rows and writes them to the store as a batch, then tells
// the listener once that the conversation changed. Reading and storing are separate steps, so a
// page that has already been read can go straight to storeHistory.
HistoryImport ChatEngine::importHistory(const std::string& convId, const std::string& pageText, uint64_t beforeSeq,
                                        size_t limit) {
  return storeHistory(convId, readHistoryPage(convId, pageText, beforeSeq, limit));
}

HistoryImport ChatEngine::storeHistory(const std::string& convId, const HistoryPage& page) {
  HistoryImport result;
  result.ok = page.ok;
  result.hasMore = page.hasMore;
  result.minSeq = page.minSeq;
  for (const std::string& line : page.notices) listener_->onLog(line);
  // Flags, lowest sequence and notices are passed on even when there is nothing to store, so the
  // caller can still see whether more pages exist.
  if (!page.ok || page.rows.empty()) return result;
  {
    // The inner block ends the batch before the listener is told of the change.
    MessageStore::BatchScope batch(store_);
    for (const bool stored : store_->upsertAll(page.rows)) {
      // Counts only the rows the store took, so a page of 50 can give a smaller count.
      if (stored) ++result.count;
    }
  }
  if (result.count > 0) {
    markChanged(convId);
    flushChanged();
  }
  return result;
}

}  // namespace pellumo
