// Reading a large answer's data away from the GUI thread: a list of any length holds the thread no
// longer than a short one does.
#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

#include "desktop/host/api_client.h"

namespace pellumo::desktop {

// Runs `read` over the data on the global thread pool when the data is larger than
// ApiClient::kDecodeAwayBytes (at once otherwise), then `done` with what it made on the context's
// thread, unless the context is gone by then. `read` touches nothing but the data.
template <class T>
void readAway(QByteArray data, QObject* context, std::function<T(const QByteArray&)> read,
              std::function<void(T)> done) {
  if (data.size() <= ApiClient::kDecodeAwayBytes) {
    done(read(data));
    return;
  }
  auto promise = std::make_shared<QPromise<T>>();
  // The watcher goes with the context: a context deleted meanwhile drops what the worker made.
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    if (watcher->future().resultCount() > 0) done(watcher->future().result());
  });
  watcher->setFuture(promise->future());
  promise->start();
  QThreadPool::globalInstance()->start([promise, data = std::move(data), read = std::move(read)] {
    promise->addResult(read(data));
    promise->finish();
  });
}

}  // namespace pellumo::desktop
