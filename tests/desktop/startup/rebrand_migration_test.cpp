/*
 * Checks the move of settings and data from the application's earlier name to its present one. The
 * first tests take the folder helpers alone: what counts as a filled folder, and the outcome of
 * each kind of move. The later ones run the whole migration at start, which copies old settings
 * into an empty new store, moves the old data folder and returns the folder to use. A failed move
 * returns the old folder, so the user's data stays reachable and the next start can try again.
 */
#include "desktop/startup/rebrand_migration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "tests/desktop/app/app_test_support.h"

namespace pellumo::desktop {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempXdgHome;
using test::writeFile;

class RebrandMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(home_.isValid());
  }

  QString path(const QString& relative) const { return home_.root() + u'/' + relative; }
  // Where the platform keeps this application's data, and the folder of the earlier name.
  static QString newDataDir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
  // The old folder is a sibling of the new one: take the parent of newDataDir() and append the old
  // name, so parent/New gives parent/Pellumo.
  static QString oldDataDir() { return QFileInfo(newDataDir()).dir().filePath(QStringLiteral("Pellumo")); }

  TempXdgHome home_;
};

TEST_F(RebrandMigrationTest, FolderEntriesCountHiddenFiles) {
  EXPECT_FALSE(folderHasEntries(path("missing")));
  QDir().mkpath(path("empty"));
  EXPECT_FALSE(folderHasEntries(path("empty")));
  // The dot file is the sole entry. A listing that skips hidden files would call this folder
  // empty, and its data would be passed over or its place given away.
  ASSERT_TRUE(writeFile(path("hidden/.state"), "x"));
  EXPECT_TRUE(folderHasEntries(path("hidden")));
}

TEST_F(RebrandMigrationTest, MoveOutcomes) {
  // Nothing to move: no old folder, or an empty one.
  EXPECT_EQ(moveFolder(path("none"), path("target1")), kFolderMoveNothing);
  QDir().mkpath(path("emptyOld"));
  EXPECT_EQ(moveFolder(path("emptyOld"), path("target1")), kFolderMoveNothing);
  // With nothing to move, the target must not be created as a side effect.
  EXPECT_FALSE(QFileInfo::exists(path("target1")));

  // The new folder already holds data: the old one stays untouched.
  ASSERT_TRUE(writeFile(path("old2/a.db"), "old"));
  ASSERT_TRUE(writeFile(path("new2/b.db"), "new"));
  EXPECT_EQ(moveFolder(path("old2"), path("new2")), kFolderMoveTargetInUse);
  EXPECT_EQ(readFile(path("old2/a.db")), "old");
  // Folders are not merged: a.db stays out of new2 even though no file there has that name.
  EXPECT_FALSE(QFileInfo::exists(path("new2/a.db")));

  // An empty new folder gives way to the old one.
  ASSERT_TRUE(writeFile(path("old3/.hidden"), "h"));
  QDir().mkpath(path("new3"));
  EXPECT_EQ(moveFolder(path("old3"), path("new3")), kFolderMoved);
  EXPECT_EQ(readFile(path("new3/.hidden")), "h");
  EXPECT_FALSE(QFileInfo::exists(path("old3")));

  // Missing parents of the new folder are created.
  ASSERT_TRUE(writeFile(path("old4/x"), "x"));
  // Neither deep nor deep/er exists yet, and a plain rename would fail without them.
  EXPECT_EQ(moveFolder(path("old4"), path("deep/er/new4")), kFolderMoved);
  EXPECT_EQ(readFile(path("deep/er/new4/x")), "x");

  // Something that is not a folder occupies the new place: the move fails, nothing is lost.
  ASSERT_TRUE(writeFile(path("old5/keep"), "k"));
  ASSERT_TRUE(writeFile(path("new5"), "a file"));
  EXPECT_EQ(moveFolder(path("old5"), path("new5")), kFolderMoveFailed);
  EXPECT_EQ(readFile(path("old5/keep")), "k");
  EXPECT_EQ(readFile(path("new5")), "a file");
}

TEST_F(RebrandMigrationTest, FailedMoveKeepsUsingTheOldFolderAndWarns) {
  ASSERT_TRUE(writeFile(path("parent/Pellumo/u1/pellumo.db"), "db"));
  // A plain file in the place of the new folder is a simple way to make the move fail.
  ASSERT_TRUE(writeFile(path("parent/Tessavo"), "in the way"));
  LogCapture log;
  // The second argument is just the old folder's name, looked up beside the new path:
  // parent/Tessavo and Pellumo give parent/Pellumo. The returned path is the folder to use for
  // this run.
  EXPECT_EQ(migrateDataFolder(path("parent/Tessavo"), QStringLiteral("Pellumo")), path("parent/Pellumo"));
  // The log line says that the old data folder could not be moved, that this run goes on with it
  // and that the next start tries again.
  EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("改名迁移：旧数据目录搬不过去，本次继续用旧目录，下次启动再试")));
  EXPECT_EQ(readFile(path("parent/Pellumo/u1/pellumo.db")), "db");
}

TEST_F(RebrandMigrationTest, FreshInstallationCopiesAndMovesNothingSilently) {
  LogCapture log;
  EXPECT_EQ(runRebrandMigration(true), newDataDir());
  EXPECT_TRUE(LogCapture::lines().isEmpty());
  // The store stays empty, so the migration leaves no marker of its own behind either.
  EXPECT_TRUE(QSettings().allKeys().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(oldDataDir()));
}

TEST_F(RebrandMigrationTest, OldSettingsAndDataCarryOverOnce) {
  {
    // The scope closes the old store, which writes both values out before the migration reads
    // them.
    QSettings old(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pellumo"), QStringLiteral("Pellumo"));
    old.setValue(QStringLiteral("ui/theme"), QStringLiteral("dark"));
    old.setValue(QStringLiteral("device/id"), QStringLiteral("d-1"));
  }
  ASSERT_TRUE(writeFile(oldDataDir() + QStringLiteral("/u7/pellumo.db"), "store"));
  QDir().mkpath(newDataDir());  // an empty new folder from an earlier start

  LogCapture log;
  EXPECT_EQ(runRebrandMigration(true), newDataDir());
  // The 2 in the log line counts the copied keys, ui/theme and device/id. The line after it
  // reports the data folder as moved.
  EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("改名迁移：已从旧设置复制 2 项")));
  EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("改名迁移：旧数据目录已搬到新位置")));
  EXPECT_EQ(QSettings().value(QStringLiteral("device/id")).toString(), "d-1");
  EXPECT_EQ(QSettings().value(QStringLiteral("ui/theme")).toString(), "dark");
  EXPECT_EQ(readFile(newDataDir() + QStringLiteral("/u7/pellumo.db")), "store");
  EXPECT_FALSE(QFileInfo::exists(oldDataDir()));

  // The next start finds nothing to do.
  LogCapture::lines().clear();
  // The second run stays silent: the new settings now hold keys, which blocks another copy, and
  // the old data folder is gone.
  EXPECT_EQ(runRebrandMigration(true), newDataDir());
  EXPECT_TRUE(LogCapture::lines().isEmpty());
}

TEST_F(RebrandMigrationTest, NewSettingsWithAnyKeyBlockTheCopy) {
  // A single key in the new store is enough to block the whole copy. The old notify/sound has no
  // counterpart there and is still left behind, so the copy does not work key by key.
  QSettings().setValue(QStringLiteral("ui/theme"), QStringLiteral("light"));
  {
    QSettings old(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pellumo"), QStringLiteral("Pellumo"));
    old.setValue(QStringLiteral("ui/theme"), QStringLiteral("dark"));
    old.setValue(QStringLiteral("notify/sound"), false);
  }
  // Called with false, the function returns an empty path instead of a data folder, and the rule
  // for settings still holds.
  EXPECT_EQ(runRebrandMigration(false), QString());
  const QSettings settings;
  EXPECT_EQ(settings.value(QStringLiteral("ui/theme")).toString(), "light");
  EXPECT_FALSE(settings.contains(QStringLiteral("notify/sound")));
}

TEST_F(RebrandMigrationTest, NewDataFolderInUseLeavesTheOldOneForGood) {
  ASSERT_TRUE(writeFile(oldDataDir() + QStringLiteral("/old.txt"), "o"));
  ASSERT_TRUE(writeFile(newDataDir() + QStringLiteral("/new.txt"), "n"));
  // Both folders hold data, so the new one is used and the old one is left as it is, outside the
  // application's view but not deleted.
  EXPECT_EQ(runRebrandMigration(true), newDataDir());
  EXPECT_EQ(readFile(oldDataDir() + QStringLiteral("/old.txt")), "o");
  EXPECT_FALSE(QFileInfo::exists(newDataDir() + QStringLiteral("/old.txt")));
}

TEST_F(RebrandMigrationTest, FailedMoveAtStartUsesTheOldFolderAndRetriesNextTime) {
  ASSERT_TRUE(writeFile(oldDataDir() + QStringLiteral("/u1/pellumo.db"), "db"));
  // This writes a file at the very path where the data folder belongs, so the move cannot succeed.
  ASSERT_TRUE(writeFile(newDataDir(), "blocking file"));
  EXPECT_EQ(runRebrandMigration(true), oldDataDir());
  EXPECT_EQ(readFile(oldDataDir() + QStringLiteral("/u1/pellumo.db")), "db");

  // Once the way is clear the next start moves it.
  ASSERT_TRUE(QFile::remove(newDataDir()));
  // The retry works because the failed attempt left the old folder whole and nothing in the new
  // place.
  EXPECT_EQ(runRebrandMigration(true), newDataDir());
  EXPECT_EQ(readFile(newDataDir() + QStringLiteral("/u1/pellumo.db")), "db");
}

}  // namespace
}  // namespace pellumo::desktop
