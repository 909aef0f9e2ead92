#include "desktop/host/message_search_worker.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

#include "core/store/message_store.h"

namespace pellumo::desktop {

MessageSearchWorker::MessageSearchWorker(QObject* parent) : QObject(parent) {
  thread_.setObjectName(QStringLiteral("message search"));
  context_ = new QObject;
  context_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  thread_.start();
}

MessageSearchWorker::~MessageSearchWorker() {
  // A search in progress ends on its own; none waiting after it runs.
  latest_->store(UINT64_MAX);
  thread_.quit();
  thread_.wait();
}

void MessageSearchWorker::search(const QString& dbPath, const QString& query, int32_t limit,
                                 Answer answer) {
  const uint64_t id = latest_->fetch_add(1) + 1;
  QPointer<MessageSearchWorker> self(this);
  std::shared_ptr<std::atomic<uint64_t>> latest = latest_;
  QMetaObject::invokeMethod(context_, [self, latest, id, path = dbPath.toStdString(),
                                       text = query.toStdString(), limit,
                                       answer = std::move(answer)]() mutable {
    if (latest->load() != id) return;
    std::vector<StoredMessage> rows;
    {
      MessageStore store;
      if (store.openForReading(path)) rows = store.search(text, limit);
    }
    if (latest->load() != id) return;
    // Back on the asker's thread; `self` is only read there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, latest, id, rows = std::move(rows), answer = std::move(answer)] {
          if (!self || latest->load() != id) return;
          answer(rows);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace pellumo::desktop
