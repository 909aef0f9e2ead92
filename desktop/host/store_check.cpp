#include "desktop/host/store_check.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <sqlite3.h>

#include "desktop/host/database_check.h"

namespace pellumo::desktop {

namespace {

constexpr char kSqliteFileHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

int verdictOfSqliteCode(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? kDatabaseCorrupt : kDatabaseUnjudgeable;
}

// Asked at every jump of the check's program: a stop that came before its statement started
// (which clears an interrupt) still ends it before the walk of the file.
int stopAsked(void* stopped) { return static_cast<std::atomic<bool>*>(stopped)->load() ? 1 : 0; }

// The file's first bytes, read through the connection's own handle before SQLite reads anything.
int headerVerdict(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr)
    return kDatabaseUnjudgeable;
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return kDatabaseUnjudgeable;
  // SQLite takes an empty file for an empty database.
  if (size == 0) return kDatabaseSound;
  char header[sizeof kSqliteFileHeader] = {};
  const int read = file->pMethods->xRead(file, header, int(sizeof header), 0);
  if (read == SQLITE_IOERR_SHORT_READ) return kDatabaseCorrupt;
  if (read != SQLITE_OK) return kDatabaseUnjudgeable;
  return std::memcmp(header, kSqliteFileHeader, sizeof header) == 0 ? kDatabaseSound : kDatabaseCorrupt;
}

}  // namespace

int StoreCheck::run() {
  if (stopped_.load()) return kDatabaseCheckStopped;
  if (!QFileInfo::exists(path_)) return kDatabaseSound;
  // Opened and read only through SQLite: a descriptor of the file opened and closed by anything
  // else would drop every lock this process's connections hold on it.
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (opened != SQLITE_OK) {
    sqlite3_close(db);
    return verdictOfSqliteCode(opened);
  }
  const int header = headerVerdict(db);
  if (header != kDatabaseSound) {
    sqlite3_close(db);
    return header;
  }
  // The walk reads each page about once: a small cache serves it as well, and a check of a large
  // file runs for seconds while the program has just started.
  sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  const int verdict = attach(db) ? checkFile(db) : kDatabaseCheckStopped;
  detach();
  sqlite3_close(db);
  // An interrupted walk leaves pages unvisited, which SQLite may report as damage.
  return stopped_.load() ? kDatabaseCheckStopped : verdict;
}

void StoreCheck::stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopped_.store(true);
  // SQLite's walk of the file is one step of the statement: only an interrupt reaches into it.
  if (db_ != nullptr) sqlite3_interrupt(db_);
}

bool StoreCheck::attach(sqlite3* db) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_.load()) return false;
  db_ = db;
  sqlite3_progress_handler(db, 1, stopAsked, &stopped_);
  return true;
}

void StoreCheck::detach() {
  const std::lock_guard<std::mutex> lock(mutex_);
  db_ = nullptr;
}

int StoreCheck::checkFile(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
    const int verdict = verdictOfSqliteCode(sqlite3_extended_errcode(db));
    sqlite3_finalize(stmt);
    return verdict;
  }
  int verdict = kDatabaseCorrupt;
  if (sqlite3_step(stmt) != SQLITE_ROW) {
    verdict = verdictOfSqliteCode(sqlite3_extended_errcode(db));
  } else {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    verdict = text != nullptr && qstrcmp(text, "ok") == 0 ? kDatabaseSound : kDatabaseCorrupt;
  }
  sqlite3_finalize(stmt);
  return verdict;
}

}  // namespace pellumo::desktop
