// Work handed to a thread pool: the default runners of the classes that decode large answers away
// from the GUI thread or work on files of any size (tests put a runner of their own in their place),
// and the way a job's result comes back to the object that asked for it.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellumo::desktop {

using PoolRunner = std::function<void(std::function<void()> job)>;

inline void runInThreadPool(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

// The threads of file jobs that last as long as their files are large (a copy of gigabytes, a walk of
// a full folder): apart from the global pool, so that a few of them never hold back the decodes and
// renditions queued there meanwhile.
inline QThreadPool& fileJobPool() {
  static QThreadPool pool;
  return pool;
}

inline void runInFileJobPool(std::function<void()> job) { fileJobPool().start(std::move(job)); }

// Runs `job` through `runner` and hands what it returned to `done` on `receiver`'s thread, which is
// the thread this is called on. The watcher waiting for the job is a child of `receiver`: once the
// receiver is gone nothing is handed on, however far the job got. A job the runner dropped unrun
// hands on nullopt. Whatever else makes a result stale (a newer request, a reset) `done` checks.
template <typename Job, typename Done>
void runForReceiver(QObject* receiver, Job job, Done done, const PoolRunner& runner = runInThreadPool) {
  using Result = std::invoke_result_t<Job&>;
  Q_ASSERT(receiver != nullptr && receiver->thread() == QThread::currentThread());
  auto promise = std::make_shared<QPromise<Result>>();
  auto* watcher = new QFutureWatcher<Result>(receiver);
  QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)]() mutable {
    watcher->deleteLater();
    QFuture<Result> future = watcher->future();
    // Taken, not copied: the watcher, freed later, keeps no share of the result.
    done(future.resultCount() > 0 ? std::optional<Result>(future.takeResult()) : std::nullopt);
  });
  watcher->setFuture(promise->future());
  promise->start();
  runner([promise, job = std::move(job)]() mutable {
    promise->addResult(job());
    promise->finish();
  });
}

}  // namespace pellumo::desktop
