/*
 * Checks how a damaged database is recognised and put away. isDatabaseCorrupt gives one of three
 * verdicts on a file; moveDatabaseAside moves the file and its side files into a dated db_broken_
 * folder beside it and deletes older such folders that exceed the limits. The verdict tests use
 * real or deliberately damaged files, while the move tests get by with short made-up contents. The
 * fixture only names a folder and a database path, so a test that needs a file there writes it
 * first.
 */
#include "desktop/host/database_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/desktop/host/host_test_support.h"

namespace pellumo::desktop {
namespace {

// An ASSERT that fails here marks the test as failed but returns only from this helper, and the
// calling test goes on. WriteOnly truncates, so writing a path again replaces its old bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A real database with one table and enough rows to span several pages.
void makeDatabase(const QString& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  // 400 rows of 200 characters make about 80 KB in the table, and the index stores the text again,
  // so there are many pages past the first to damage.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                         " INSERT INTO t(v) SELECT printf('%0200d', i) FROM n;"
                         "CREATE INDEX tv ON t(v);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

class DatabaseCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::scratchDir(QStringLiteral("dbcheck"));
    path = dir + QStringLiteral("/pellumo.db");
  }
  [[nodiscard]] QStringList quarantines() const {
    return QDir(dir).entryList({QStringLiteral("db_broken_*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }
  QString dir;
  QString path;
};

TEST_F(DatabaseCheck, JudgesFilesByHeaderThenBySqlite) {
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseSound);  // missing

  writeFile(path, QByteArray());
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseSound);  // empty: SQLite sees an empty database

  writeFile(path, "0123456789");
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseCorrupt);  // shorter than the header

  // 16 bytes of header text and 4080 of filler make 4096 bytes. The text differs from a real
  // header in one digit, so length alone cannot decide.
  writeFile(path, QByteArray("SQLite format 4") + '\0' + QByteArray(4080, 'x'));
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseCorrupt);

  // SQLite opens an existing file rather than starting over, so the bytes of the last case must go
  // before a real database is built.
  QFile::remove(path);
  makeDatabase(path);
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseSound);
}

TEST_F(DatabaseCheck, DamagedPagesBehindAGoodHeaderAreCorrupt) {
  makeDatabase(path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const qint64 size = f.size();
  ASSERT_GT(size, 8192);
  // Keep page 1 (header and schema) and scribble over everything after it.
  ASSERT_TRUE(f.seek(4096));
  f.write(QByteArray(int(size - 4096), '\xA5'));
  f.close();
  // The header on page 1 still passes, so the damage has to be found by SQLite's own look at the
  // pages.
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseCorrupt);
}

TEST_F(DatabaseCheck, WhatCannotBeReadIsNotJudged) {
  ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
  // A file that cannot be read may still be intact, so it must not come back as corrupt.
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseUnjudgeable);
}

TEST_F(DatabaseCheck, MovesTheDatabaseAndItsSideFilesAside) {
  writeFile(path, "broken database");
  writeFile(path + QStringLiteral("-wal"), "wal");
  writeFile(path + QStringLiteral("-journal"), "journal");
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm"));

  const QString moved = moveDatabaseAside(path);
  ASSERT_FALSE(moved.isEmpty());
  EXPECT_TRUE(QDir::isAbsolutePath(moved));
  const QString name = QDir(moved).dirName();
  EXPECT_TRUE(name.startsWith(QStringLiteral("db_broken_"))) << name.toStdString();
  EXPECT_EQ(name.size(), QStringLiteral("db_broken_yyyyMMdd_HHmmss").size());
  // Only the date part of the stamp is compared, as the minute may turn between taking it and the
  // move.
  EXPECT_TRUE(name.startsWith(QStringLiteral("db_broken_") + stamp.left(8)));
  EXPECT_EQ(QDir(moved).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("pellumo.db"), QStringLiteral("pellumo.db-journal"),
                         QStringLiteral("pellumo.db-wal")}));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
  QFile kept(moved + QStringLiteral("/pellumo.db"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("broken database"));
}

TEST_F(DatabaseCheck, TwoSetAsidesWithinASecondGetNumberedNamesAndBothStay) {
  QString first;
  QString second;
  // The _2 appears only when both moves fall in the same second, so the pair is tried up to five
  // times. Folders of a failed try are deleted first, as the final listing must hold just the last
  // two.
  for (int attempt = 0; attempt < 5; ++attempt) {  // again when the clock ticked over in between
    for (const QString& name : quarantines()) QDir(dir + QLatin1Char('/') + name).removeRecursively();
    writeFile(path, "one");
    first = moveDatabaseAside(path);
    writeFile(path, "two");
    second = moveDatabaseAside(path);
    if (QDir(second).dirName() == QDir(first).dirName() + QStringLiteral("_2")) break;
  }
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(QDir(second).dirName(), QDir(first).dirName() + QStringLiteral("_2"));
  EXPECT_EQ(quarantines(), (QStringList{QDir(first).dirName(), QDir(second).dirName()}));
  QFile older(first + QStringLiteral("/pellumo.db"));
  ASSERT_TRUE(older.open(QIODevice::ReadOnly));
  EXPECT_EQ(older.readAll(), QByteArray("one"));
}

struct OlderSetAside {
  const char* name;
  int bytes;
};

// The limits are the count, then the bytes, and both include the new folder. olderKept names the
// older folders that should remain; the new one is expected in every case.
struct RetentionCase {
  const char* what;
  QuarantineLimits limits;
  std::vector<OlderSetAside> older;
  int newBytes;
  std::vector<const char*> olderKept;
};

TEST_F(DatabaseCheck, OlderSetAsideStoresStayUntilTheyPassTheBoundsOldestFirst) {
  // With a count of 3, three older folders and the new one make four, so the oldest goes. With 100
  // bytes, 50 + 30 + 40 = 120 is too much; dropping the 50 leaves 70. Suffixes compare as numbers,
  // so _10 is newer than _2 although it sorts first as text. The new folder stays even at 50 bytes
  // against a limit of 10.
  const std::vector<RetentionCase> cases = {
      {"within both bounds nothing goes",
       {3, 1000},
       {{"db_broken_20200101_000000", 10}, {"db_broken_20210101_000000", 10}},
       10,
       {"db_broken_20200101_000000", "db_broken_20210101_000000"}},
      {"one more than the count: the oldest goes",
       {3, 1000},
       {{"db_broken_20220101_000000", 10}, {"db_broken_20200101_000000", 10}, {"db_broken_20210101_000000", 10}},
       10,
       {"db_broken_20210101_000000", "db_broken_20220101_000000"}},
      {"numbers of one second order as numbers",
       {2, 1000},
       {{"db_broken_20200101_000000_10", 1}, {"db_broken_20200101_000000_2", 1}, {"db_broken_20200101_000000", 1}},
       1,
       {"db_broken_20200101_000000_10"}},
      {"over the size: the oldest go until the rest fits",
       {3, 100},
       {{"db_broken_20200101_000000", 50}, {"db_broken_20210101_000000", 30}},
       40,
       {"db_broken_20210101_000000"}},
      {"a name without a stamp counts as the oldest, of any letter case",
       {2, 1000},
       {{"DB_Broken_old", 1}, {"db_broken_20200101_000000", 1}},
       1,
       {"db_broken_20200101_000000"}},
      {"a new one larger than the bound stays alone",
       {3, 10},
       {{"db_broken_20210101_000000", 5}},
       50,
       {}},
  };
  for (const RetentionCase& c : cases) {
    SCOPED_TRACE(c.what);
    dir = test::scratchDir(QStringLiteral("dbkeep"));
    path = dir + QStringLiteral("/pellumo.db");
    // Two decoys must survive: a folder without the prefix, and a file that has the prefix but is
    // no folder.
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("other_folder")));
    writeFile(dir + QStringLiteral("/db_broken_note.txt"), "a file, not a folder");
    for (const OlderSetAside& older : c.older) {
      // The database lies one folder deeper, so sizes have to be summed, and folders deleted,
      // below the top level too.
      ASSERT_TRUE(QDir(dir).mkpath(QLatin1String(older.name) + QStringLiteral("/inner")));
      writeFile(dir + QLatin1Char('/') + QLatin1String(older.name) + QStringLiteral("/inner/pellumo.db"),
                QByteArray(older.bytes, 'o'));
    }
    writeFile(path, QByteArray(c.newBytes, 'n'));

    const QString moved = moveDatabaseAside(path, c.limits);
    ASSERT_FALSE(moved.isEmpty());
    QStringList expected{QDir(moved).dirName()};
    for (const char* name : c.olderKept) expected.append(QLatin1String(name));
    QStringList remaining = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    remaining.removeAll(QStringLiteral("other_folder"));
    remaining.sort();
    expected.sort();
    EXPECT_EQ(remaining, expected);
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/db_broken_note.txt")));
  }
}

// The folder of the database is as long as paths go, less a little: the database itself fits
// into the set-aside folder, its write-ahead log no longer does, so that one move fails.
TEST_F(DatabaseCheck, ASideFileThatCannotBeMovedKeepsTheStoreWhereItWas) {
  // Linux allows 4095 characters in a path. To 4056 the set-aside folder adds 26 (a slash and a
  // name of 25) and /pellumo.db adds 11, giving 4093, which fits; -wal makes it 4097, which does
  // not. In its old place the log needs only 4071.
  constexpr int kFolderLength = 4056;
  QString deep = dir;
  while (deep.size() < kFolderLength) {
    // A step is a slash and up to 200 letters, which stays below the usual limit of 255 for one
    // name. If exactly one character were left, the next step would be a slash with no name, so a
    // letter is dropped: two are then left, enough for /d.
    const int room = kFolderLength - int(deep.size()) - 1;
    deep += QLatin1Char('/') + QString(std::min(200, room), QLatin1Char('d'));
    if (kFolderLength - deep.size() == 1) deep.chop(1);  // no room for a one-letter step
  }
  ASSERT_EQ(deep.size(), kFolderLength);
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString db = deep + QStringLiteral("/pellumo.db");
  writeFile(db, "broken database");
  writeFile(db + QStringLiteral("-wal"), "committed rows");

  // The log can hold committed rows not yet in the main file, so the two must stay together. When
  // one move fails, the call returns an empty path, both files are found in their old place and no
  // set-aside folder remains.
  EXPECT_TRUE(moveDatabaseAside(db).isEmpty());
  QFile wal(db + QStringLiteral("-wal"));
  ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
  EXPECT_EQ(wal.readAll(), QByteArray("committed rows"));
  QFile kept(db);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("broken database"));
  EXPECT_TRUE(QDir(deep).entryList({QStringLiteral("db_broken_*")}, QDir::Dirs).isEmpty());
}

TEST_F(DatabaseCheck, NothingMovesWhenTheDatabaseCannotBeMoved) {
  EXPECT_TRUE(moveDatabaseAside(path).isEmpty());  // no database file
  EXPECT_TRUE(quarantines().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
