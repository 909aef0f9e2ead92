#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

// The message a composed text replies to; seq 0 means no quote.
struct QuoteRef {
  uint64_t seq = 0;
  std::string senderId;
  std::string preview;
};

// Outcome of storing one REST history page.
struct HistoryImport {
  bool ok = false;      // the page had the expected shape
  uint64_t count = 0;   // rows written (new or merged)
  uint64_t minSeq = 0;  // lowest non-zero seq of the page's messages of the conversation
  bool hasMore = true;  // the page's "has_more"
};

}  // namespace pellumo
