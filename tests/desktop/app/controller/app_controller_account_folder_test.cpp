// The account's store while another process uses it: a reader of the store (a backup tool, a
// second copy of the program) never takes the running program's log away.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

#include "core/store/message_store.h"
#include "desktop/host/engine_host.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/second_process.h"

namespace pellumo::desktop::test {
namespace {

using testing::SecondProcess;
using testing::TestPeer;

class AppControllerAccountFolder : public ControllerTest {};

// The running program's store stays whole while a plain SQLite reader opens it, the start's
// check of the file for damage runs, and the reader closes: the reader then finds itself the
// last connection only if the program's locks were dropped, and deletes the live log with it.
TEST_F(AppControllerAccountFolder, AReaderOfTheStoreLeavesTheRunningProgramsLogInPlace) {
  SecondProcess reader;  // forked before the store opens
  SecondProcess laterReader;
  ASSERT_TRUE(reader.isRunning() && laterReader.isRunning());
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  QElapsedTimer sinceStart;
  sinceStart.start();
  startOnline();
  MessageStore* messages = engineHost()->store();
  const std::string chat = kChat.toStdString();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "before the reader")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return messages->maxSeqOf(chat) == 1; }));
  const QString db = engineHost()->dbPath();
  const std::string path = QFile::encodeName(db).toStdString();

  EXPECT_EQ(reader.openStore(path, "SELECT count(*) FROM messages"), 1);
  // The check of the file runs about two seconds after the start.
  TestPeer::waitFor([] { return false; }, int(std::max<qint64>(0, 4500 - sinceStart.elapsed())));
  ASSERT_TRUE(reader.closeStore());
  EXPECT_TRUE(QFileInfo::exists(db + QStringLiteral("-wal")));
  EXPECT_TRUE(QFileInfo::exists(db + QStringLiteral("-shm")));
  // None of the store's files this process has open was deleted under it.
  for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System)) {
    const QString target = QFile::symLinkTarget(entry.absoluteFilePath());
    EXPECT_FALSE(target.startsWith(db) && target.endsWith(QStringLiteral("(deleted)"))) << target.toStdString();
  }
  // What the program stores afterwards reaches the file that others read.
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "after the reader")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return messages->maxSeqOf(chat) == 2; }));
  EXPECT_EQ(laterReader.openStore(path, "SELECT count(*) FROM messages"), 2);
  EXPECT_TRUE(laterReader.closeStore());
}

}  // namespace
}  // namespace pellumo::desktop::test
