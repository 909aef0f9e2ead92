#include "desktop/host/worker_thread.h"

#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

// Counts the jobs it ran; a job can be made to block, as a read from a hung share would.
class FakeWorker : public QObject {
 public:
  explicit FakeWorker(std::atomic<int>* ran, std::atomic<bool>* destroyed) : ran_(ran), destroyed_(destroyed) {}
  ~FakeWorker() override { destroyed_->store(true); }
  void job(QSemaphore* entered, QSemaphore* release) {
    ran_->fetch_add(1);
    if (entered != nullptr) entered->release();
    if (release != nullptr) release->acquire();
  }

 private:
  std::atomic<int>* ran_;
  std::atomic<bool>* destroyed_;
};

struct Started {
  QThread* thread = new QThread;
  FakeWorker* worker;
  Started(std::atomic<int>* ran, std::atomic<bool>* destroyed) : worker(new FakeWorker(ran, destroyed)) {
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
  }
};

TEST(StopWorkerThread, IdleThreadStopsAndTheWorkerGoesWithIt) {
  test::qtApp();
  std::atomic<int> ran{0};
  std::atomic<bool> destroyed{false};
  Started s(&ran, &destroyed);
  EXPECT_TRUE(stopWorkerThread(s.thread, s.worker));
  EXPECT_TRUE(destroyed.load());
}

TEST(StopWorkerThread, StuckThreadIsLeftToEndOnItsOwnWithoutItsQueuedJobs) {
  test::qtApp();
  std::atomic<int> ran{0};
  std::atomic<bool> destroyed{false};
  Started s(&ran, &destroyed);
  QSemaphore entered;
  QSemaphore release;
  FakeWorker* worker = s.worker;
  QPointer<QThread> thread(s.thread);
  QMetaObject::invokeMethod(worker, [worker, &entered, &release] { worker->job(&entered, &release); },
                            Qt::QueuedConnection);
  entered.acquire();  // the first job runs and holds the thread
  for (int i = 0; i < 5; ++i)
    QMetaObject::invokeMethod(worker, [worker] { worker->job(nullptr, nullptr); }, Qt::QueuedConnection);
  EXPECT_FALSE(stopWorkerThread(s.thread, worker, 20));  // returns although the job never ends
  EXPECT_FALSE(destroyed.load());

  release.release();  // the job ends: the worker and then the thread object go by themselves
  EXPECT_TRUE(TestPeer::waitFor([&] { return destroyed.load() && thread.isNull(); }, 10000));
  EXPECT_EQ(ran.load(), 1) << "jobs queued behind the stuck one must not start";
}

}  // namespace
}  // namespace pellumo::desktop
