/*
 * Checks that an autostart entry is written, recognised and removed in a given folder, and that
 * program paths survive the quoting of its Exec value. The file on disk is the state the checks
 * share: an entry object pairs a folder with a program, so one object can write and another be
 * asked whether the entry counts for it. The fixture gives each test a folder of its own. One test
 * goes through the launch-at-login functions instead, with XDG_CONFIG_HOME pointed at that folder.
 */
#include "desktop/ui/xdg_autostart_entry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include "desktop/ui/launch_at_login.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class XdgAutostartEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // The random part of the name keeps tests that run at the same time out of each other's
    // folders.
    root_ = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/autostart-") +
            QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(root_);
  }
  void TearDown() override { QDir(root_).removeRecursively(); }

  // Gives an empty string when the file can't be opened, so a missing entry fails the text checks
  // that follow.
  QString readEntry(const XdgAutostartEntry& entry) {
    QFile file(entry.filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QString root_;
};

TEST_F(XdgAutostartEntryTest, WritesAnEntryThatStartsThisProgramWithTheLoginSwitch) {
  const XdgAutostartEntry entry(root_ + "/autostart", "/opt/Tessavo App/tessavo");
  EXPECT_FALSE(entry.isEnabled());
  ASSERT_TRUE(entry.write());  // creates the folder
  EXPECT_TRUE(entry.isEnabled());
  const QString text = readEntry(entry);
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  EXPECT_TRUE(text.contains("\nExec=\"/opt/Tessavo App/tessavo\" --login-start\n"));
  EXPECT_TRUE(entry.filePath().endsWith("/autostart/Tessavo.desktop"));
}

TEST_F(XdgAutostartEntryTest, AnEntryForAnotherProgramDoesNotCount) {
  ASSERT_TRUE(XdgAutostartEntry(root_, "/usr/bin/elsewhere").write());
  EXPECT_FALSE(XdgAutostartEntry(root_, "/opt/tessavo/tessavo").isEnabled());
  // The file is named after the folder alone, so writing for a second program overwrites the first
  // one's entry.
  ASSERT_TRUE(XdgAutostartEntry(root_, "/opt/tessavo/tessavo").write());  // replaces it
  EXPECT_TRUE(XdgAutostartEntry(root_, "/opt/tessavo/tessavo").isEnabled());
  EXPECT_FALSE(XdgAutostartEntry(root_, "/usr/bin/elsewhere").isEnabled());
}

TEST_F(XdgAutostartEntryTest, RemoveSucceedsAlsoWithoutAnEntry) {
  const XdgAutostartEntry entry(root_, "/opt/tessavo/tessavo");
  EXPECT_TRUE(entry.remove());
  ASSERT_TRUE(entry.write());
  EXPECT_TRUE(entry.remove());
  EXPECT_FALSE(QFile::exists(entry.filePath()));
  EXPECT_FALSE(entry.isEnabled());
}

TEST_F(XdgAutostartEntryTest, ProgramPathsWithShellCharactersSurviveQuoting) {
  const QString paths[] = {
      "/opt/Tessavo App/tessavo",
      "/home/u/$HOME/`id`/t\"x\"/a\\b/100%/tessavo",
      "/opt/tab\there/new\nline/tessavo",
  };
  for (const QString& path : paths) {
    const QString value = XdgAutostartEntry::execValue(path);
    EXPECT_FALSE(value.contains(u'\n'));
    EXPECT_TRUE(value.endsWith(" --login-start"));
    // The round trip must give back the exact path, including quotes, backslashes, tabs and line
    // breaks.
    EXPECT_EQ(XdgAutostartEntry::programOfExec(value), path) << value.toStdString();
  }
  EXPECT_EQ(XdgAutostartEntry::execValue("/a/100%/b"), "/a/100%%/b --login-start");
  // Two layers of escaping add up here: quoting turns $ into \$, and the string rules of desktop
  // files double that backslash, so /a/$x is stored as "/a/\\$x". The percent sign above is
  // doubled because a single one starts a field code.
  EXPECT_EQ(XdgAutostartEntry::execValue("/a/$x"), "\"/a/\\\\$x\" --login-start");
  EXPECT_TRUE(XdgAutostartEntry::programOfExec("\"/unterminated --login-start").isEmpty());
  EXPECT_EQ(XdgAutostartEntry::programOfExec("/usr/bin/plain --login-start"), "/usr/bin/plain");
}

TEST_F(XdgAutostartEntryTest, EntryWithoutExecOrInAnotherGroupIsNotEnabled) {
  const XdgAutostartEntry entry(root_, "/opt/tessavo/tessavo");
  QFile file(entry.filePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The matching Exec line stands in an action's group; the main group has none, so the entry must
  // not count.
  file.write("[Desktop Action x]\nExec=\"/opt/tessavo/tessavo\"\n[Desktop Entry]\nName=Tessavo\n");
  file.close();
  EXPECT_FALSE(entry.isEnabled());
}

TEST_F(XdgAutostartEntryTest, LaunchAtLoginUsesTheUsersConfigFolder) {
  // A null value means the variable was not set, which the end of the test needs to tell from set
  // but empty. The checks in between are EXPECTs, so a failing one still reaches the restore.
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", root_.toUtf8());
  EXPECT_FALSE(isLaunchAtLoginEnabled());
  EXPECT_TRUE(setLaunchAtLogin(true));
  EXPECT_TRUE(isLaunchAtLoginEnabled());
  const QString text = readEntry(XdgAutostartEntry(root_ + "/autostart"));
  EXPECT_TRUE(text.contains("Exec=" + XdgAutostartEntry::execValue(QCoreApplication::applicationFilePath()) + "\n"));
  EXPECT_TRUE(setLaunchAtLogin(false));
  EXPECT_FALSE(isLaunchAtLoginEnabled());
  // Switching off twice is no error.
  EXPECT_TRUE(setLaunchAtLogin(false));
  if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(XdgAutostartEntryTest, UnwritableFolderReportsFailure) {
  QFile blocker(root_ + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  const XdgAutostartEntry entry(root_ + "/blocked", "/opt/tessavo/tessavo");
  EXPECT_FALSE(entry.write());
  EXPECT_FALSE(entry.isEnabled());
}

}  // namespace
}  // namespace pellumo::desktop
