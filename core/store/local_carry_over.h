// Carrying what exists only on this computer from a damaged store file into the new store that
// replaces it: drafts, unsent messages, the local settings rows and how far the user cleared or
// wiped a history on this computer. Everything else comes back from the server.
#pragma once

#include <string>
#include <vector>

namespace pellumo {

class MessageStore;

// The kinds of rows carried over, as bits of LocalCarryOver::lost.
enum LocalRowKind : int {
  kLocalDrafts = 1,
  kLocalUnsent = 2,
  kLocalSettings = 4,
};

struct LocalCarryOver {
  int drafts = 0;
  int unsent = 0;
  int settings = 0;
  // The kinds of which some rows may be missing: the old file could not be read whole, or the
  // new store refused a write. 0 when everything came over.
  int lost = 0;
};

// Reads the store file at `damagedPath` (read-only: the file is never changed) and writes its
// drafts, its own unsent messages (pending or failed) and its metadata rows into `into`, except
// the metadata keys in `serverStateKeys`, which record how far the old file had followed the
// server and would make a new store skip what it must fetch again. A table damaged in the middle
// is read from both ends.
[[nodiscard]] LocalCarryOver carryOverLocalRows(const std::string& damagedPath, MessageStore& into,
                                                const std::vector<std::string>& serverStateKeys);

}  // namespace pellumo
