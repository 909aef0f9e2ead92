#include "desktop/host/wal_checkpoint.h"

#include <QDeadlineTimer>
#include <QFile>

#include <sqlite3.h>

#include <chrono>

namespace pellumo::desktop {

bool WalCopy::run(int retryMs, int giveUpMs) {
  sqlite3* db = nullptr;
  // Never creates the file: it is the store's, which may have been moved aside meanwhile.
  if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // A connection takes up the WAL with its first read; before that it reports none to copy.
  if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    db_ = db;
  }
  bool copied = false;
  const QDeadlineTimer deadline(giveUpMs);
  while (!stopped() && !deadline.hasExpired()) {
    int logPages = 0;
    int copiedPages = 0;
    // A passive copy never blocks the store's own writes; it stops at the oldest snapshot read.
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
    if (rc == SQLITE_OK && copiedPages >= logPages) {
      copied = true;
      copiedFrames_ = logPages;
      break;
    }
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) break;
    if (heldBack_) {
      heldBack_();
      heldBack_ = nullptr;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return stopped_; });
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    db_ = nullptr;
  }
  sqlite3_close(db);
  return copied;
}

void WalCopy::stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  // Ends a copy in progress; the connection stays open until run() closes it.
  if (db_ != nullptr) sqlite3_interrupt(db_);
  wake_.notify_all();
}

bool WalCopy::stopped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace pellumo::desktop
