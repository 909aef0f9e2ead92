#include "desktop/host/wal_checkpoint.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>

#include "tests/desktop/host/host_test_support.h"

namespace pellumo::desktop {
namespace {

sqlite3* openDatabase(const QString& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  return db;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

class WalCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = test::scratchDir(QStringLiteral("walcopy")) + QStringLiteral("/pellumo.db");
    writer = openDatabase(path);
    ASSERT_EQ(exec(writer, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (v BLOB);"),
              SQLITE_OK);
    // A reader whose snapshot is older than the write keeps it from being copied.
    reader = openDatabase(path);
    ASSERT_EQ(exec(reader, "BEGIN; SELECT count(*) FROM t;"), SQLITE_OK);
    ASSERT_EQ(exec(writer, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                           "INSERT INTO t SELECT randomblob(8000) FROM n;"),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(reader);
    sqlite3_close(writer);
  }

  QString path;
  sqlite3* writer = nullptr;
  sqlite3* reader = nullptr;
};

TEST_F(WalCopyTest, CopiesOnceTheReaderHasGone) {
  WalCopy copy(path);
  std::atomic<int> heldBack{0};
  copy.setHeldBack([&heldBack] { ++heldBack; });
  auto copied = std::async(std::launch::async, [&copy] { return copy.run(20); });
  ASSERT_EQ(copied.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The write is still all in the WAL: the file holds the empty table.
  EXPECT_LT(QFileInfo(path).size(), 100'000);
  ASSERT_EQ(exec(reader, "COMMIT"), SQLITE_OK);
  EXPECT_TRUE(copied.get());
  EXPECT_GT(QFileInfo(path).size(), 200 * 8000);
  EXPECT_GE(copy.copiedFrames(), 200 * 8000 / 4096);
  // Told once, however often it tried meanwhile.
  EXPECT_EQ(heldBack.load(), 1);
}

TEST_F(WalCopyTest, StoppingEndsAWaitAtOnce) {
  WalCopy copy(path);
  // A retry an hour away: only stop() can end the wait.
  auto copied = std::async(std::launch::async, [&copy] { return copy.run(3'600'000); });
  ASSERT_EQ(copied.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  copy.stop();
  EXPECT_FALSE(copied.get());
  EXPECT_EQ(copy.copiedFrames(), -1);
}

TEST_F(WalCopyTest, AMissingFileIsNotMade) {
  const QString missing = path + QStringLiteral(".gone");
  WalCopy copy(missing);
  EXPECT_FALSE(copy.run());
  EXPECT_FALSE(QFile::exists(missing));
}

}  // namespace
}  // namespace pellumo::desktop
