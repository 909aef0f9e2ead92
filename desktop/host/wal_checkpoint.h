// Copying a store's WAL back into its file on a connection of its own, off the thread that writes.
#pragma once

#include <QString>

#include <atomic>

namespace pellumo::desktop {

// Copies what the WAL holds into the database file without waiting for anyone: again every
// `retryMs` while a reader's older snapshot holds some of it back, for at most `giveUpMs`. True
// once everything is in the file (or the file keeps no WAL); false when `stop` was set (from any
// thread), the time ran out or the file could not be opened.
[[nodiscard]] bool copyWalIntoFile(const QString& path, const std::atomic<bool>* stop, int retryMs = 200,
                                   int giveUpMs = 600'000);

}  // namespace pellumo::desktop
