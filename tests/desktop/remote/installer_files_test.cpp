/*
 * Checks the helpers that name, clean up, hash and start downloaded installers. The file tests
 * work on real files in a scratch folder, while launching is mostly checked through a recording
 * launcher that stands in for the system and keeps the program and arguments it was given. The
 * build number inside a file name links naming to clean-up, which compares it with the running
 * build.
 */
#include "desktop/remote/installer_files.h"

#include "tests/desktop/remote/updater_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

using test::putFile;
using test::RecordingLauncher;

constexpr qint64 kRunning = 202612071125;

TEST(InstallerFiles, NameCarriesTheBuild)
{
    EXPECT_EQ(installerFileName(kRunning), "Pellumo_202612071125.exe");
}

TEST(InstallerFiles, StaleCleanUpRemovesRunningAndOlderBuildsOnly)
{
    // The flag serves twice: it gives the expected count and tells whether each file may still
    // exist afterwards.
    struct Case {
        QString name;
        bool removed;
    };
    // The rows around the running build fix the boundary: ...125 is removed and ...126 is kept.
    // The comparison is by number, whatever the extension, so 300000000000 counts as newer.
    const QList<Case> cases = {
        {"Pellumo_202612071125.exe", true},       // the installer that installed this build
        {"Pellumo_202612071125.exe.part", true},
        {"Pellumo_202612071124.exe", true},
        {"Pellumo_1.dmg", true},
        {"Pellumo_1.dmg.part", true},
        {"Pellumo_0.exe", true},
        {"Pellumo_99999999999999999999.exe", true},  // too large for 64 bits: reads as 0
        {"Pellumo_202612071126.exe", false},      // newer: kept for reuse
        {"Pellumo_202612071126.exe.part", false},
        {"Pellumo_300000000000.dmg", false},
        {"pellumo_1.exe", false},                 // the pattern is case-sensitive
        {"Pellumo_1.EXE", false},
        {"Pellumo_1.exe.bak", false},
        {"Pellumo_1.exe.part.part", false},
        {"Pellumo_.exe", false},
        {"Pellumo_1a.exe", false},
        {"Pellumo_1.zip", false},
        {"xPellumo_1.exe", false},
        {"notes.txt", false},
    };
    // Needs a file system that tells upper and lower case apart, because names differing only in
    // case must exist side by side.
    const QString dir = test::updaterScratch("stale");
    for (const Case& c : cases)
        ASSERT_TRUE(putFile(dir + "/" + c.name, "x"));
    // Folders are never touched, whatever their name.
    ASSERT_TRUE(QDir().mkpath(dir + "/Pellumo_1.exe"));

    int expected = 0;
    for (const Case& c : cases)
        expected += c.removed ? 1 : 0;
    // The return value counts removed files, seven in this table; the folder with a matching name
    // is not among them.
    EXPECT_EQ(removeStaleInstallers(dir, kRunning), expected);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(dir + "/" + c.name), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(dir + "/Pellumo_1.exe").isDir());

    EXPECT_EQ(removeStaleInstallers(dir, kRunning), 0);
    // A missing folder gives 0, the same as one with nothing to remove.
    EXPECT_EQ(removeStaleInstallers(dir + "/missing", kRunning), 0);
}

TEST(InstallerFiles, SilentSwitchesInOrder)
{
    EXPECT_EQ(installerArguments(), (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                                 "/autoupdate=1"}));
}

TEST(InstallerFiles, FileHashIsLowerCaseHexOrEmpty)
{
    const QString dir = test::updaterScratch("hash");
    ASSERT_TRUE(putFile(dir + "/a", "abc"));
    // This is the published SHA-256 test value for "abc". A real digest has 64 characters, so an
    // empty result can only mean failure.
    EXPECT_EQ(fileSha256Hex(dir + "/a"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(fileSha256Hex(dir + "/missing").isEmpty());
}

TEST(InstallerFiles, LaunchStartsAnExistingFileDetachedWithTheSwitches)
{
    const QString dir = test::updaterScratch("launch");
    const QString path = dir + "/Pellumo_5.exe";
    RecordingLauncher launcher;

    // Nothing exists at the path yet, so the call is refused before the launcher is asked, which
    // the empty list below confirms.
    EXPECT_FALSE(launchInstaller(path, launcher));
    EXPECT_FALSE(launchInstaller(dir, launcher));  // a folder is not an installer
    EXPECT_TRUE(launcher.starts.isEmpty());

    ASSERT_TRUE(putFile(path, "MZ"));
    EXPECT_TRUE(launchInstaller(path, launcher));
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, path);
    EXPECT_EQ(launcher.starts[0].arguments, installerArguments());

    // A launcher that reports failure must make launchInstaller() return false too, even though
    // the file exists.
    launcher.result = false;
    EXPECT_FALSE(launchInstaller(path, launcher));
}

TEST(InstallerFiles, SystemLauncherCannotStartAWindowsInstallerHere)
{
    test::updaterApp();
    const QString dir = test::updaterScratch("system");
    // Without a launcher argument the system one is used. Here the file is missing, while below it
    // exists and the start itself fails.
    EXPECT_FALSE(launchInstaller(dir + "/Pellumo_5.exe"));
    // A downloaded file is not executable on this platform: the start fails and is reported.
    ASSERT_TRUE(putFile(dir + "/Pellumo_6.exe", "MZ\x90\x00"));
    EXPECT_FALSE(launchInstaller(dir + "/Pellumo_6.exe"));
}

}  // namespace
}  // namespace pellumo::desktop
