// A large answer's data read on a worker: the GUI thread goes on meanwhile, what was read comes back
// to the GUI thread, and nothing comes back to a context that is gone.
#include "desktop/host/read_away.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::TestPeer;

TEST(ReadAway, ALargeAnswerIsReadOnAWorkerAndASmallOneAtOnce) {
  qtApp();
  QObject context;
  QThread* readOn = nullptr;
  QThread* doneOn = nullptr;
  int size = 0;
  const auto read = [&readOn](const QByteArray& data) {
    readOn = QThread::currentThread();
    return int(data.size());
  };
  // Sixteen bytes are read before readAway returns, so size is checked at once, without running
  // any events.
  readAway<int>(QByteArray(16, 'x'), &context, read, [&](int n) {
    doneOn = QThread::currentThread();
    size = n;
  });
  EXPECT_EQ(size, 16);
  EXPECT_EQ(readOn, QThread::currentThread());

  // One byte past the limit is enough to send the read to a worker.
  const QByteArray large(ApiClient::kDecodeAwayBytes + 1, 'x');
  size = 0;
  doneOn = nullptr;
  readAway<int>(large, &context, read, [&](int n) {
    doneOn = QThread::currentThread();
    size = n;
  });
  // The answer is delivered on this thread, which has not waited for it yet, so size must still be
  // 0.
  EXPECT_EQ(size, 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return size != 0; }));
  EXPECT_EQ(size, large.size());
  EXPECT_NE(readOn, QThread::currentThread());
  EXPECT_EQ(doneOn, QThread::currentThread());
}

TEST(ReadAway, NothingComesBackToAContextGoneMeanwhile) {
  qtApp();
  auto context = std::make_unique<QObject>();
  // Both semaphores start at 0: the worker signals that it is reading, then blocks until the test
  // lets it go on.
  QSemaphore reading;
  QSemaphore released;
  bool done = false;
  readAway<int>(QByteArray(ApiClient::kDecodeAwayBytes + 1, 'x'), context.get(),
                [&](const QByteArray& data) {
                  reading.release();
                  released.acquire();
                  return int(data.size());
                },
                [&done](int) { done = true; });
  // The context is destroyed with the read under way for certain, neither before it starts nor
  // after it ends.
  reading.acquire();
  context.reset();
  released.release();
  QThreadPool::globalInstance()->waitForDone();
  // The predicate never holds, so this waits out its 50 ms, time for a wrongly posted answer to
  // arrive and set done.
  TestPeer::waitFor([] { return false; }, 50);
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace pellumo::desktop::test
