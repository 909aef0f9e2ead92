/*
 * Checks that file copies run off the caller's thread, report success or failure back to it, and
 * stay silent once the caller is gone. Tests steer the work by swapping the copy runner, either to
 * record the worker thread or to hold jobs until a chosen moment, and by blocking the global
 * thread pool. The runner outlives a single test, so it has to be reset with an empty function
 * before the objects its lambda refers to go away. Answers arrive asynchronously and are awaited
 * with a bounded wait.
 */
#include "desktop/host/file_copy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/host/storage_usage.h"

#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

// The fatal assertions end this helper alone, not the test that called it, which goes on with
// whatever is on disk.
void writeCopySource(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that can't be opened reads as empty, so comparing with non-empty bytes also proves that
// the file exists.
QByteArray readCopied(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Holds every copy job until the test runs it, and puts the pool back afterwards.
class HeldCopies {
 public:
  HeldCopies() {
    setFileCopyRunner([this](std::function<void()> job) { jobs.push_back(std::move(job)); });
  }
  // Runs before the jobs vector is destroyed, so no new job can be pushed into a dead one. Jobs
  // still held are then destroyed unrun.
  ~HeldCopies() { setFileCopyRunner({}); }
  // The runner holds the address of this object, so a copy would not receive jobs, yet its
  // destructor would reset the runner.
  HeldCopies(const HeldCopies&) = delete;
  HeldCopies& operator=(const HeldCopies&) = delete;

  std::vector<std::function<void()>> jobs;
};

TEST(FileCopyLater, CopiesOnAWorkerAndAnswersOnTheCallersThread) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("received.bin"));
  const QString target = dir.filePath(QStringLiteral("saved.bin"));
  // The 17 extra bytes make 3145745, an odd size, so a copy working in even-sized blocks must also
  // handle a short last one.
  const QByteArray bytes(3 * 1024 * 1024 + 17, 'r');
  writeCopySource(source, bytes);
  QObject receiver;
  std::optional<bool> answer;
  QThread* answeredOn = nullptr;
  QThread* copiedOn = nullptr;
  setFileCopyRunner([&copiedOn](std::function<void()> job) {
    runInThreadPool([&copiedOn, job = std::move(job)] {
      // Written before the job runs, and the answer follows from the job, so the test reads it
      // only after the wait below has seen the answer.
      copiedOn = QThread::currentThread();
      job();
    });
  });
  copyFileReplacingLater(&receiver, source, target, [&](bool copied) {
    answer = copied;
    answeredOn = QThread::currentThread();
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return answer.has_value(); }, 20000));
  // The runner refers to a local variable of this test and must not outlast it.
  setFileCopyRunner({});
  EXPECT_TRUE(*answer);
  EXPECT_EQ(answeredOn, QThread::currentThread());
  EXPECT_NE(copiedOn, QThread::currentThread());
  EXPECT_EQ(readCopied(target), bytes);
}

// The caller (a viewer, a panel) may close while a long copy runs: nothing reaches it then.
TEST(FileCopyLater, AnswersNothingOnceTheCallerIsGone) {
  // Covers both orders: the caller goes while the copy is still waiting, or after the copy has
  // ended but before its answer was delivered.
  for (const bool copyEndedFirst : {false, true}) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("received.bin"));
    writeCopySource(source, QByteArrayLiteral("picture"));
    HeldCopies held;
    auto receiver = std::make_unique<QObject>();
    // Each live copy of the answer callback holds one reference, so a count back at 1 shows that
    // the callback itself was destroyed.
    auto kept = std::make_shared<int>(1);
    int answers = 0;
    copyFileReplacingLater(receiver.get(), source, dir.filePath(QStringLiteral("saved.bin")),
                           [&answers, kept](bool) { ++answers; });
    ASSERT_EQ(held.jobs.size(), 1u);
    // A joined thread runs the copy away from the caller's thread, as a worker would, while
    // keeping the order of events fixed.
    if (copyEndedFirst) std::thread(held.jobs.front()).join();
    receiver.reset();
    if (!copyEndedFirst) std::thread(held.jobs.front()).join();
    // The held job may still own the answer callback, which would keep the count above 1.
    held.jobs.clear();
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions pending, so they are delivered explicitly before the
    // callback's references are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answers, 0) << "copy ended first: " << copyEndedFirst;
    EXPECT_EQ(kept.use_count(), 1) << "the answer is freed; copy ended first: " << copyEndedFirst;
  }
}

// Each failure is told as a failure, and what the user chose to replace is left as it was.
TEST(FileCopyLater, AFailedCopyIsToldAndKeepsTheTarget) {
  struct Case {
    const char* what;
    const char* source;
    const char* target;
  };
  const Case cases[] = {
      {"missing source", "missing.bin", "kept.bin"},
      {"source is a folder", "folder", "kept.bin"},
      {"target in a missing folder", "received.bin", "absent/kept.bin"},
      {"target is a folder", "received.bin", "folder"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one case's leftovers out of the next one's file count.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    writeCopySource(dir.filePath(QStringLiteral("received.bin")), QByteArrayLiteral("new bytes"));
    writeCopySource(dir.filePath(QStringLiteral("kept.bin")), QByteArrayLiteral("old bytes"));
    const QString target = dir.filePath(QLatin1String(c.target));
    QObject receiver;
    std::optional<bool> answer;
    copyFileReplacingLater(&receiver, dir.filePath(QLatin1String(c.source)), target,
                           [&answer](bool copied) { answer = copied; });
    ASSERT_TRUE(TestPeer::waitFor([&] { return answer.has_value(); }, 20000)) << c.what;
    EXPECT_FALSE(*answer) << c.what;
    EXPECT_EQ(readCopied(dir.filePath(QStringLiteral("kept.bin"))), QByteArrayLiteral("old bytes")) << c.what;
    // The two files are received.bin and kept.bin. Hidden entries are listed because a temporary's
    // name may start with a dot; the subfolder is not counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << c.what << ": no temporary left";
  }
}

// Takes every thread of the global pool until it goes, as decodes and renditions queued there may.
class TakenGlobalPool {
 public:
  TakenGlobalPool() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < threads_; ++i) {
      // Started from the constructor body, when the mutex, condition and flags that the jobs use
      // already exist.
      QThreadPool::globalInstance()->start([this] {
        ++taken_;
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a spurious wakeup, and also a job that gets here after the flag was
        // set.
        freed_.wait(lock, [this] { return free_; });
      });
    }
  }
  ~TakenGlobalPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Changed under the mutex, so a job between testing the flag and going to sleep can't miss
      // the notification.
      free_ = true;
    }
    freed_.notify_all();
    // The jobs use this object's members, so they must have finished before those are destroyed.
    QThreadPool::globalInstance()->waitForDone();
  }
  TakenGlobalPool(const TakenGlobalPool&) = delete;
  TakenGlobalPool& operator=(const TakenGlobalPool&) = delete;

  // No job can end before the release, so the count reaches the total only when all of them occupy
  // a thread at once.
  [[nodiscard]] bool allTaken() const { return taken_.load() == threads_; }

 private:
  const int threads_;
  std::atomic<int> taken_{0};
  std::mutex mutex_;
  std::condition_variable freed_;
  bool free_ = false;
};

// A file job lasts as long as its files are large: a save, or a walk of the account's folders, ends
// while every thread of the global pool is taken, so a few of them never take all of its threads.
TEST(FileJobs, EndWhileTheGlobalPoolIsTaken) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("received.bin"));
  writeCopySource(source, QByteArrayLiteral("picture"));
  // The test creates neither folder, so measuring and clearing must also finish when there is
  // nothing to walk.
  const StorageLocations locations{dir.filePath(QStringLiteral("account")), dir.filePath(QStringLiteral("cache"))};
  QObject receiver;
  const struct {
    const char* what;
    std::function<void(std::function<void()> ended)> start;
  } jobs[] = {
      {"a copy",
       [&](std::function<void()> ended) {
         copyFileReplacingLater(&receiver, source, dir.filePath(QStringLiteral("saved.bin")),
                                [ended](bool) { ended(); });
       }},
      {"a measure of storage",
       [&](std::function<void()> ended) {
         measureStorageUsageAsync(locations, &receiver, [ended](const StorageUsage&) { ended(); });
       }},
      {"a clearing of downloads",
       [&](std::function<void()> ended) {
         clearDownloadedFilesAsync(locations, &receiver, [ended](qint64) { ended(); });
       }},
  };
  TakenGlobalPool taken;
  // Without this wait a job could slip into a thread that is not blocked yet, and the test would
  // prove nothing.
  ASSERT_TRUE(TestPeer::waitFor([&taken] { return taken.allTaken(); }, 10000));
  // Outside the loop: one that ends late still finds its flag.
  bool ended[std::size(jobs)] = {};
  for (size_t i = 0; i < std::size(jobs); ++i) {
    jobs[i].start([&ended, i] { ended[i] = true; });
    EXPECT_TRUE(TestPeer::waitFor([&ended, i] { return ended[i]; }, 10000)) << jobs[i].what;
  }
  // The saved file lies beside the account and cache folders, not inside them, so it must also
  // have survived the clearing.
  EXPECT_EQ(readCopied(dir.filePath(QStringLiteral("saved.bin"))), QByteArrayLiteral("picture"));
}

// A copy its runner let go unrun was not made: the caller hears a failure, not silence.
TEST(FileCopyLater, ACopyDroppedUnrunIsAFailure) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("received.bin"));
  writeCopySource(source, QByteArrayLiteral("bytes"));
  QObject receiver;
  std::optional<bool> answer;
  {
    // Leaving this scope destroys the held job without running it, and that alone has to produce
    // the answer awaited below.
    HeldCopies held;
    copyFileReplacingLater(&receiver, source, dir.filePath(QStringLiteral("saved.bin")),
                           [&answer](bool copied) { answer = copied; });
    ASSERT_EQ(held.jobs.size(), 1u);
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saved.bin"))));
}

}  // namespace
}  // namespace pellumo::desktop
