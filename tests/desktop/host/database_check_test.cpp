#include "desktop/host/database_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/desktop/host/host_test_support.h"

namespace pellumo::desktop {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A real database with one table and enough rows to span several pages.
void makeDatabase(const QString& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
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

  writeFile(path, QByteArray("SQLite format 4") + '\0' + QByteArray(4080, 'x'));
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseCorrupt);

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
  EXPECT_EQ(isDatabaseCorrupt(path), kDatabaseCorrupt);
}

TEST_F(DatabaseCheck, WhatCannotBeReadIsNotJudged) {
  ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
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

TEST_F(DatabaseCheck, OnlyTheNewestQuarantineRemains) {
  // An older folder of any letter case goes away; other folders and files stay.
  ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("DB_Broken_20200101_000000/inner")));
  ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("other_folder")));
  writeFile(dir + QStringLiteral("/db_broken_note.txt"), "a file, not a folder");
  writeFile(path, "zero");
  const QString zero = moveDatabaseAside(path);
  ASSERT_FALSE(zero.isEmpty());
  EXPECT_EQ(quarantines(), QStringList{QDir(zero).dirName()});
  EXPECT_TRUE(QDir(dir + QStringLiteral("/other_folder")).exists());
  EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/db_broken_note.txt")));

  // Two quarantines within one second: the second gets "_2" and removes the first.
  QString first;
  QString second;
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
  EXPECT_EQ(quarantines(), QStringList{QDir(second).dirName()});
}

TEST_F(DatabaseCheck, NothingMovesWhenTheDatabaseCannotBeMoved) {
  EXPECT_TRUE(moveDatabaseAside(path).isEmpty());  // no database file
  EXPECT_TRUE(quarantines().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
