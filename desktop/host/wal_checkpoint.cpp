#include "desktop/host/wal_checkpoint.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace pellumo::desktop {

bool copyWalIntoFile(const QString& path, const std::atomic<bool>* stop, int retryMs, int giveUpMs) {
  sqlite3* db = nullptr;
  // Never creates the file: it is the store's, which may have been moved aside meanwhile.
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool copied = false;
  const QDeadlineTimer deadline(giveUpMs);
  while ((stop == nullptr || !stop->load()) && !deadline.hasExpired()) {
    int logPages = 0;
    int copiedPages = 0;
    // A passive copy never blocks the store's own writes; it stops at the oldest snapshot read.
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
    if (rc == SQLITE_OK && copiedPages >= logPages) {
      copied = true;
      break;
    }
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) break;
    QThread::msleep(static_cast<unsigned long>(retryMs));
  }
  sqlite3_close(db);
  return copied;
}

}  // namespace pellumo::desktop
