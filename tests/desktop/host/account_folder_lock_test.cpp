// An account folder is held by one process at a time: another copy of the program is kept out
// while it lives, and nothing is kept out by a copy that crashed or let go.
#include "desktop/host/account_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "tests/desktop/host/host_test_support.h"
#include "tests/support/second_process.h"

namespace pellumo::desktop {
namespace {

using testing::SecondProcess;

// One way the folder can be held beforehand, and the outcome that taking it must then have. The
// name also becomes part of the test's name, so it has to be unique and made of letters and
// digits.
struct Holder {
  const char* name;
  // Holds the folder before the test's lock tries, through the second process or this one.
  std::function<void(const QString& folder, SecondProcess& other, std::unique_ptr<AccountFolderLock>& mine)> before;
  AccountFolderLock::Outcome expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const Holder& holder, std::ostream* out) { *out << holder.name; }

// Asks the lock class for the path, so that the second process competes for the very same file,
// and gives it in the file system's own encoding.
std::string lockFileOf(const QString& folder) {
  return QFile::encodeName(AccountFolderLock::lockFilePath(folder)).toStdString();
}

class AccountFolderLockHolders : public ::testing::TestWithParam<Holder> {};

TEST_P(AccountFolderLockHolders, TakingTheFolderAnswersWhetherAnotherHasIt) {
  test::qtApp();
  SecondProcess other;  // forked before anything is open
  ASSERT_TRUE(other.isRunning());
  // The subfolder does not exist yet; the case that prepares nothing still expects the lock to be
  // taken.
  const QString folder = test::scratchDir(QStringLiteral("folderlock")) + QStringLiteral("/10001");
  // Outlives the attempt below, so a lock that a case stores here is still held when the second
  // one tries.
  std::unique_ptr<AccountFolderLock> mine;
  GetParam().before(folder, other, mine);
  AccountFolderLock lock(folder);
  EXPECT_EQ(lock.take(), GetParam().expected);
  // Both refusals, held elsewhere and unavailable, have to leave the lock not held.
  EXPECT_EQ(lock.isHeld(), GetParam().expected == AccountFolderLock::kTaken);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, AccountFolderLockHolders,
    ::testing::Values(
        Holder{"NothingAndNoFolderYet", [](const QString&, SecondProcess&, std::unique_ptr<AccountFolderLock>&) {},
               AccountFolderLock::kTaken},
        Holder{"AnotherCopy",
               [](const QString& folder, SecondProcess& other, std::unique_ptr<AccountFolderLock>&) {
                 // The lock class has not run yet in this case, so the folder is made by hand
                 // before the second process locks its file.
                 ASSERT_TRUE(QDir().mkpath(folder));
                 ASSERT_TRUE(other.lockFile(lockFileOf(folder)));
               },
               AccountFolderLock::kHeldElsewhere},
        Holder{"AnotherCopyThatCrashed",
               [](const QString& folder, SecondProcess& other, std::unique_ptr<AccountFolderLock>&) {
                 ASSERT_TRUE(QDir().mkpath(folder));
                 ASSERT_TRUE(other.lockFile(lockFileOf(folder)));
                 // The system drops a lock when its process ends, but the file remains. Taking the
                 // folder must therefore depend on the lock and not on whether the file exists.
                 other.crash();
                 // Its lock file stays behind.
                 ASSERT_TRUE(QFileInfo::exists(AccountFolderLock::lockFilePath(folder)));
               },
               AccountFolderLock::kTaken},
        Holder{"AnotherCopyThatLetGo",
               [](const QString& folder, SecondProcess& other, std::unique_ptr<AccountFolderLock>&) {
                 ASSERT_TRUE(QDir().mkpath(folder));
                 ASSERT_TRUE(other.lockFile(lockFileOf(folder)));
                 // The second process is still running here, so it is the release that frees the
                 // folder and not the end of the process.
                 ASSERT_TRUE(other.unlockFile());
               },
               AccountFolderLock::kTaken},
        Holder{"ThisProcess",
               [](const QString& folder, SecondProcess&, std::unique_ptr<AccountFolderLock>& mine) {
                 // Classic POSIX record locks do not clash within one process, so being kept out
                 // by another object of the same program needs a case of its own.
                 mine = std::make_unique<AccountFolderLock>(folder);
                 ASSERT_EQ(mine->take(), AccountFolderLock::kTaken);
               },
               AccountFolderLock::kHeldElsewhere},
        Holder{"ThisProcessThatLetGo",
               [](const QString& folder, SecondProcess&, std::unique_ptr<AccountFolderLock>& mine) {
                 mine = std::make_unique<AccountFolderLock>(folder);
                 ASSERT_EQ(mine->take(), AccountFolderLock::kTaken);
                 // Destroying the object is what lets the folder go.
                 mine.reset();
               },
               AccountFolderLock::kTaken},
        Holder{"AFileInTheFoldersPlace",
               [](const QString& folder, SecondProcess&, std::unique_ptr<AccountFolderLock>&) {
                 // A plain file at this path means the folder cannot be made, which has to be told
                 // apart from a folder that another copy holds.
                 QFile blocker(folder);
                 ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
               },
               AccountFolderLock::kUnavailable}),
    [](const ::testing::TestParamInfo<Holder>& info) { return std::string(info.param.name); });

TEST(AccountFolderLock, AnotherCopyIsKeptOutWhileItIsHeldAndComesInOnceItIsLetGo) {
  test::qtApp();
  // Started before the lock is taken: a process forked later would inherit the open lock file, and
  // with some kinds of lock it would then share the hold it is meant to be refused.
  SecondProcess other;
  const QString folder = test::scratchDir(QStringLiteral("folderlock")) + QStringLiteral("/10001");
  auto lock = std::make_unique<AccountFolderLock>(folder);
  ASSERT_EQ(lock->take(), AccountFolderLock::kTaken);
  EXPECT_FALSE(other.lockFile(lockFileOf(folder)));
  lock.reset();
  EXPECT_TRUE(other.lockFile(lockFileOf(folder)));
}

// A program the process starts (the browser of a link, say) must not keep the folder held after
// the program itself has ended.
TEST(AccountFolderLock, TheLockIsNotHandedToStartedPrograms) {
  test::qtApp();
  const QString folder = test::scratchDir(QStringLiteral("folderlock")) + QStringLiteral("/10001");
  AccountFolderLock lock(folder);
  ASSERT_EQ(lock.take(), AccountFolderLock::kTaken);
  // The links under /proc/self/fd show resolved paths, so the lock file's path is resolved as
  // well. This works only after take(), since a file that does not exist has no canonical path.
  const QString target = QFileInfo(AccountFolderLock::lockFilePath(folder)).canonicalFilePath();
  int found = 0;
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  // QDir::System also lists descriptors whose links lead to no ordinary file, such as sockets and
  // pipes; the comparison below passes over them.
  for (const QFileInfo& entry : descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (entry.symLinkTarget() != target) continue;
    ++found;
    QFile info(QStringLiteral("/proc/self/fdinfo/") + entry.fileName());
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    QByteArray flags;
    for (const QByteArray& line : info.readAll().split('\n'))
      if (line.startsWith("flags:")) flags = line;
    bool ok = false;
    // The kernel writes the flags in octal. From "flags:\t02100002" the first six characters are
    // cut and the tab is trimmed; 02100002 & 02000000 is then not zero, so close-on-exec is set.
    const uint value = flags.mid(6).trimmed().toUInt(&ok, 8);
    ASSERT_TRUE(ok) << flags.constData();
    EXPECT_NE(value & 02000000u, 0u) << "close-on-exec";
  }
  // With none found, the loop would have checked nothing and the test would pass without proof.
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace pellumo::desktop
