#include "desktop/host/store_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "desktop/host/database_check.h"
#include "tests/desktop/host/host_test_support.h"

namespace pellumo::desktop {
namespace {

// A VFS over the default one that counts the reads of every file opened through it and calls a
// hook at a chosen read: the check's walk of the file reads page after page, so the reads after
// a stop show how far the walk went on.
class WatchedReads {
 public:
  WatchedReads() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "pellumo_watched_reads";
    vfs_.szOsFile = static_cast<int>(sizeof(WatchedFile)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &WatchedReads::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~WatchedReads() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  WatchedReads(const WatchedReads&) = delete;
  WatchedReads& operator=(const WatchedReads&) = delete;

  // `hook` runs once, at read number `at` (counted from 1).
  void callAt(int at, std::function<void()> hook) {
    hookAt_ = at;
    hook_ = std::move(hook);
  }
  [[nodiscard]] int reads() const { return reads_; }

 private:
  struct WatchedFile {
    sqlite3_file file;
    sqlite3_file* real;
    WatchedReads* owner;
  };

  static sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<WatchedFile*>(file)->real; }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<WatchedReads*>(vfs->pAppData);
    auto* watched = reinterpret_cast<WatchedFile*>(file);
    watched->real = reinterpret_cast<sqlite3_file*>(watched + 1);
    watched->owner = self;
    const int rc = self->base_->xOpen(self->base_, name, watched->real, flags, outFlags);
    if (watched->real->pMethods == nullptr) {
      file->pMethods = nullptr;
      return rc;
    }
    self->methods_ = *watched->real->pMethods;
    self->methods_.xClose = [](sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); };
    self->methods_.xRead = &WatchedReads::read;
    self->methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
    };
    self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return realOf(f)->pMethods->xTruncate(realOf(f), n); };
    self->methods_.xSync = [](sqlite3_file* f, int n) { return realOf(f)->pMethods->xSync(realOf(f), n); };
    self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return realOf(f)->pMethods->xFileSize(realOf(f), n); };
    self->methods_.xLock = [](sqlite3_file* f, int n) { return realOf(f)->pMethods->xLock(realOf(f), n); };
    self->methods_.xUnlock = [](sqlite3_file* f, int n) { return realOf(f)->pMethods->xUnlock(realOf(f), n); };
    self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* n) {
      return realOf(f)->pMethods->xCheckReservedLock(realOf(f), n);
    };
    self->methods_.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return realOf(f)->pMethods->xFileControl(realOf(f), op, a);
    };
    self->methods_.xSectorSize = [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); };
    self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
    };
    // No shared memory and no memory mapping: every page comes through xRead.
    self->methods_.iVersion = 1;
    file->pMethods = &self->methods_;
    return rc;
  }

  static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    WatchedReads* self = reinterpret_cast<WatchedFile*>(file)->owner;
    if (++self->reads_ == self->hookAt_ && self->hook_) self->hook_();
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  int reads_ = 0;
  int hookAt_ = -1;
  std::function<void()> hook_;
};

// A sound database of some thousand pages (in rollback-journal mode, read through xRead alone).
void makeLargeDatabase(const QString& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                         " INSERT INTO t(v) SELECT printf('%0200d', i) FROM n;"
                         "CREATE INDEX tv ON t(v);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

class StoreCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = test::scratchDir(QStringLiteral("storecheck")) + QStringLiteral("/pellumo.db");
    makeLargeDatabase(path);
  }
  void TearDown() override { QDir(QFileInfo(path).absolutePath()).removeRecursively(); }
  QString path;
};

TEST_F(StoreCheckTest, AWholeCheckOfASoundFileReadsEveryPage) {
  WatchedReads reads;
  StoreCheck check(path);
  EXPECT_EQ(check.run(), kDatabaseSound);
  EXPECT_GT(reads.reads(), 2000);  // the file the stops below cut short
}

// A stop while the check prepares its statement (an interrupt then would be cleared when the
// statement starts), early in SQLite's walk of the file and late in it: the check ends within a
// few reads and says it was stopped, not that the pages it never reached are lost.
TEST_F(StoreCheckTest, AStopMidWayEndsTheCheckWithinAFewReadsAsStoppedNotDamaged) {
  for (const int stopAt : {1, 3, 50, 1500}) {
    SCOPED_TRACE(stopAt);
    WatchedReads reads;
    StoreCheck check(path);
    int readsAtStop = -1;
    reads.callAt(stopAt, [&] {
      check.stop();
      readsAtStop = reads.reads();
    });
    EXPECT_EQ(check.run(), kDatabaseCheckStopped);
    ASSERT_EQ(readsAtStop, stopAt);
    EXPECT_LE(reads.reads() - readsAtStop, 3);
  }
}

TEST_F(StoreCheckTest, AStopBeforeTheRunReadsNothingAndReportsStopped) {
  WatchedReads reads;
  StoreCheck check(path);
  check.stop();
  EXPECT_EQ(check.run(), kDatabaseCheckStopped);
  EXPECT_EQ(reads.reads(), 0);
}

}  // namespace
}  // namespace pellumo::desktop
