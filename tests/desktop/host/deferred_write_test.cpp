// A text written a moment after a run of changes: once, with the last state, off the asking
// thread; and a pending write still lands when the writer goes.
#include "desktop/host/deferred_write.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/qt_app.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop {
namespace {

QByteArray fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

TEST(DeferredWrite, ChangesBeforeTheMomentMakeOneWriteOfTheLastStateOffTheAskingThread) {
  test::qtApp();
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/deferred-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("state.json"));
  QThread* asker = QThread::currentThread();
  std::atomic<int> madeOnAsker{0};
  int state = 0;
  DeferredWrite write(
      path,
      [&]() -> DeferredWrite::Text {
        return [&madeOnAsker, asker, state] {
          if (QThread::currentThread() == asker) ++madeOnAsker;
          return QByteArray::number(state);
        };
      },
      0);
  for (state = 1; state <= 5; ++state) write.changed();
  --state;
  EXPECT_TRUE(write.pending());
  EXPECT_EQ(write.handed(), 0);
  EXPECT_FALSE(QFile::exists(path));

  QCoreApplication::processEvents();  // the moment comes
  EXPECT_FALSE(write.pending());
  ASSERT_TRUE(write.flush());
  EXPECT_EQ(write.handed(), 1);
  EXPECT_EQ(write.written(), 1);
  EXPECT_EQ(fileText(path), "5");
  EXPECT_EQ(madeOnAsker, 0);

  // Nothing changed since: a flush writes nothing more.
  ASSERT_TRUE(write.flush());
  EXPECT_EQ(write.handed(), 1);
}

TEST(DeferredWrite, APendingWriteLandsWhenTheWriterGoes) {
  test::qtApp();
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/deferred-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("sub/state.json"));
  QByteArray state("first");
  {
    DeferredWrite write(path, [&]() -> DeferredWrite::Text { return [state] { return state; }; });
    write.changed();
    state = "last";
    write.changed();
    EXPECT_FALSE(QFile::exists(path));
  }
  EXPECT_EQ(fileText(path), "last");
}

// A text kept elsewhere than in a file of its own reaches its commit on the writing thread.
TEST(DeferredWrite, ACommitGetsTheLastTextOnTheWritingThread) {
  test::qtApp();
  QThread* asker = QThread::currentThread();
  std::atomic<int> commits{0};
  std::atomic<bool> onAsker{false};
  QByteArray committed;
  QByteArray state;
  {
    DeferredWrite write(
        QStringLiteral("key"), [&]() -> DeferredWrite::Text { return [state] { return state; }; },
        [&](const QByteArray& text) {
          if (QThread::currentThread() == asker) onAsker = true;
          ++commits;
          committed = text;
          return true;
        },
        0);
    for (const char* text : {"a", "b", "c"}) {
      state = text;
      write.changed();
    }
  }
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(committed, "c");
  EXPECT_FALSE(onAsker);
}

}  // namespace
}  // namespace pellumo::desktop
