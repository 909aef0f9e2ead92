#include "desktop/host/background_file_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/support/qt_app.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop {
namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// The text of a file is made on the writer's thread, never on the asking one, and files are in
// place once the writer says so.
TEST(BackgroundFileWriter, MakesTheTextOnItsOwnThreadAndWritesEveryFile) {
  test::qtApp();
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/writer-XXXXXX"));
  std::atomic<bool> onAsker{false};
  QThread* asker = QThread::currentThread();
  {
    BackgroundFileWriter writer;
    for (const char* name : {"a.json", "sub/b.json"}) {
      writer.write(dir.filePath(QString::fromLatin1(name)), [&onAsker, asker, name] {
        if (QThread::currentThread() == asker) onAsker = true;
        return QByteArray(name);
      });
    }
    EXPECT_TRUE(writer.waitUntilWritten());
    EXPECT_EQ(writer.written(), 2);
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("a.json"))), "a.json");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("sub/b.json"))), "sub/b.json");
  }
  EXPECT_FALSE(onAsker);
}

// A newer text of a file replaces one not yet started; what the last call asked for is what stays,
// also when the writer goes away at once.
TEST(BackgroundFileWriter, TheNewestTextOfAFileWins) {
  test::qtApp();
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/writer-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("cache.json"));
  std::mutex gate;
  std::unique_lock held(gate);
  {
    BackgroundFileWriter writer;
    // The first write waits at the gate while the others queue up behind it.
    writer.write(path, [&gate] {
      std::lock_guard wait(gate);
      return QByteArray("first");
    });
    for (int i = 0; i < 50; ++i) writer.write(path, [i] { return QByteArray::number(i); });
    held.unlock();
  }
  EXPECT_EQ(contents(path), "49");
}

TEST(BackgroundFileWriter, AFailedWriteIsToldAndTheOldFileStays) {
  test::qtApp();
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/writer-XXXXXX"));
  QFile blocker(dir.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.write("kept");
  blocker.close();
  BackgroundFileWriter writer;
  writer.write(dir.filePath(QStringLiteral("blocked/cache.json")), [] { return QByteArray("x"); });
  EXPECT_FALSE(writer.waitUntilWritten());
  EXPECT_EQ(writer.written(), 0);
  EXPECT_EQ(contents(dir.filePath(QStringLiteral("blocked"))), "kept");
}

}  // namespace
}  // namespace pellumo::desktop
