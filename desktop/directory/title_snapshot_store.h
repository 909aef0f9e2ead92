// Keeping the title snapshot in the account's message store, under its key/value table.
#pragma once

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

class TitleCache;

// The store key of the snapshot.
inline constexpr const char* kTitleSnapshotKey = "offline_cache";

// Writes cache.snapshot() under the key; false when the store refused the write.
bool saveTitleSnapshot(const TitleCache& cache, MessageStore& store);

// Hands the stored bytes (empty when the key is missing) to cache.restoreSnapshot.
void restoreTitleSnapshot(TitleCache& cache, const MessageStore& store);

}  // namespace pellumo::desktop
