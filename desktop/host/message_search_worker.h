// Store searches that take too long for the GUI thread, run on a thread of their own.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/store/stored_message.h"

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

// Runs store searches on its own thread over a reading connection opened per request, so that
// the engine's connection keeps writing meanwhile. Only the newest request of a lane counts:
// older ones still queued are skipped and an answer that arrives after a newer request is
// dropped. Each asker has a lane of its own, so one asker never supersedes another.
class MessageSearchWorker : public QObject {
  Q_OBJECT

 public:
  using Answer = std::function<void(const std::vector<StoredMessage>& rows)>;
  // The number of the lane's newest request.
  using Lane = std::shared_ptr<std::atomic<uint64_t>>;

  explicit MessageSearchWorker(QObject* parent = nullptr);
  ~MessageSearchWorker() override;

  [[nodiscard]] static Lane newLane();
  // The lane's request in flight, if any, is dropped (its asker is gone).
  static void dropPending(const Lane& lane);

  // Searches the store file at `dbPath` (MessageStore::search); `answer` runs on the
  // application's main thread, unless a newer search was asked for before it is done (or this
  // object is gone). A file that cannot be read answers with no rows. Call from the main thread.
  void search(const QString& dbPath, const QString& query, int32_t limit, Answer answer);
  // The same for MessageStore::searchInConversation, in `lane`.
  void searchInConversation(const Lane& lane, const QString& dbPath, const QString& convId,
                            const QString& query, int32_t limit, Answer answer);
  // Any other reading, in `lane`, under the same rules: `read` runs on this object's thread (a
  // file that cannot be read gives a default result), `answer` on the main thread.
  template <typename Result>
  void read(const Lane& lane, const QString& dbPath, std::function<Result(const MessageStore& store)> read,
            std::function<void(const Result& result)> answer);

 private:
  // Runs on the worker with the open store (null when it did not open); returns what the main
  // thread runs afterwards.
  using Work = std::function<std::function<void()>(const MessageStore* store)>;
  void run(const Lane& lane, const QString& dbPath, Work work);

  QThread thread_;
  QObject* context_ = nullptr;  // lives on thread_
  Lane lane_ = newLane();       // search()'s
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

template <typename Result>
void MessageSearchWorker::read(const Lane& lane, const QString& dbPath,
                               std::function<Result(const MessageStore& store)> read,
                               std::function<void(const Result& result)> answer) {
  run(lane, dbPath, [read = std::move(read), answer = std::move(answer)](const MessageStore* store) {
    auto result = std::make_shared<const Result>(store ? read(*store) : Result());
    return std::function<void()>([result, answer] { answer(*result); });
  });
}

}  // namespace pellumo::desktop
