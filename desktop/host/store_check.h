// One check of a database file for damage, on a connection of its own, that another thread can
// stop at once.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <utility>

struct sqlite3;

namespace pellumo::desktop {

class StoreCheck {
 public:
  explicit StoreCheck(QString path) : path_(std::move(path)) {}
  StoreCheck(const StoreCheck&) = delete;
  StoreCheck& operator=(const StoreCheck&) = delete;

  // On the checking thread; reads only. A DatabaseVerdict: kDatabaseCheckStopped once stop() came
  // before the check was done, whatever SQLite's interrupted walk of the file reported.
  [[nodiscard]] int run();
  // From any thread: run() returns soon, also from the middle of SQLite's walk of the file.
  void stop();

 private:
  [[nodiscard]] bool attach(sqlite3* db);
  void detach();
  [[nodiscard]] int checkFile(sqlite3* db);

  const QString path_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;  // while run() has it open
  std::atomic<bool> stopped_{false};
};

}  // namespace pellumo::desktop
