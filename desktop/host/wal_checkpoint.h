// Copying a store's WAL back into its file on a connection of its own, off the thread that writes.
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

struct sqlite3;

namespace pellumo::desktop {

class WalCopy {
 public:
  explicit WalCopy(QString path) : path_(std::move(path)) {}
  WalCopy(const WalCopy&) = delete;
  WalCopy& operator=(const WalCopy&) = delete;

  // On the copying thread: copies what the WAL holds into the database file without waiting for
  // anyone, again every `retryMs` while a reader's older snapshot holds some of it back, for at
  // most `giveUpMs`. True once everything is in the file (or the file keeps no WAL); false when
  // stopped, when the time ran out or when the file could not be opened.
  [[nodiscard]] bool run(int retryMs = 200, int giveUpMs = 600'000);
  // Before run(): called on the copying thread, once, when a reader's older snapshot first holds
  // some of the WAL back (a copy that waits for a reader may wait long).
  void setHeldBack(std::function<void()> told) { heldBack_ = std::move(told); }
  // After run(): the frames the WAL held when it was all copied (-1 when it never was).
  [[nodiscard]] int copiedFrames() const { return copiedFrames_; }
  // From any thread: run() returns soon, also from the middle of a copy.
  void stop();

 private:
  [[nodiscard]] bool stopped();

  const QString path_;
  std::function<void()> heldBack_;
  std::mutex mutex_;
  std::condition_variable wake_;
  sqlite3* db_ = nullptr;
  bool stopped_ = false;
  int copiedFrames_ = -1;  // set and read on the copying thread, read by others after it ended
};

}  // namespace pellumo::desktop
