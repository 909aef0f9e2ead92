/*
 * Runs store reads on a private thread and brings their results back to the main thread through
 * two queued calls. Both searches go through the read template into run, which takes the next
 * number from the lane's counter. That number is compared with the counter before the read, after
 * it and right before the answer, so a superseded request stops at the next check.
 */
#include "desktop/host/message_search_worker.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

#include "core/store/message_store.h"

namespace pellumo::desktop {

MessageSearchWorker::MessageSearchWorker(QObject* parent) : QObject(parent) {
  thread_.setObjectName(QStringLiteral("message search"));
  // A bare object whose thread decides where the posted reads run; this object itself stays on its
  // creator's thread.
  context_ = new QObject;
  context_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  thread_.start();
}

MessageSearchWorker::~MessageSearchWorker() {
  // A search in progress ends on its own; none waiting after it runs.
  stopped_->store(true);
  thread_.quit();
  // Waits without a limit, because thread_ is a member and must not be destroyed while it runs.
  thread_.wait();
}

MessageSearchWorker::Lane MessageSearchWorker::newLane() { return std::make_shared<std::atomic<uint64_t>>(0); }

void MessageSearchWorker::dropPending(const Lane& lane) {
  // Raising the counter makes the number held by a pending request stale; the queue itself is not
  // touched.
  if (lane) lane->fetch_add(1);
}

void MessageSearchWorker::search(const QString& dbPath, const QString& query, int32_t limit, Answer answer) {
  read<std::vector<StoredMessage>>(
      lane_, dbPath, [text = query.toStdString(), limit](const MessageStore& store) { return store.search(text, limit); },
      std::move(answer));
}

void MessageSearchWorker::searchInConversation(const Lane& lane, const QString& dbPath, const QString& convId,
                                               const QString& query, int32_t limit, Answer answer) {
  read<std::vector<StoredMessage>>(
      lane, dbPath,
      [conv = convId.toStdString(), text = query.toStdString(), limit](const MessageStore& store) {
        return store.searchInConversation(conv, text, limit);
      },
      std::move(answer));
}

void MessageSearchWorker::run(const Lane& lane, const QString& dbPath, Work work) {
  if (!lane) return;
  // With the counter at 4 this request becomes 5; the next one makes it 6, and the check for 5
  // fails from then on.
  const uint64_t id = lane->fetch_add(1) + 1;
  // Holds shared pointers rather than `this`, so the worker thread can check without touching this
  // object.
  const auto current = [lane, stopped = stopped_, id] { return !stopped->load() && lane->load() == id; };
  QPointer<MessageSearchWorker> self(this);
  QMetaObject::invokeMethod(context_, [self, current, path = dbPath.toStdString(), work = std::move(work)]() mutable {
    if (!current()) return;
    std::function<void()> then;
    {
      // The store lives only in this block and is closed before the answer is posted; `then` owns
      // the rows.
      MessageStore store;
      then = work(store.openForReading(path) ? &store : nullptr);
    }
    if (!current()) return;
    // Back on the asker's thread; `self` is only read there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, current, then = std::move(then)] {
          // A newer request may have come while this call waited in the main thread's queue.
          if (!self || !current()) return;
          then();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace pellumo::desktop
