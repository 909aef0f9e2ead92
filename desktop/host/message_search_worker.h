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

namespace pellumo::desktop {

// Runs MessageStore::search on its own thread over a reading connection opened per request,
// so that the engine's connection keeps writing meanwhile. Only the newest request counts:
// older ones still queued are skipped and an answer that arrives after a newer request is
// dropped.
class MessageSearchWorker : public QObject {
  Q_OBJECT

 public:
  using Answer = std::function<void(const std::vector<StoredMessage>& rows)>;

  explicit MessageSearchWorker(QObject* parent = nullptr);
  ~MessageSearchWorker() override;

  // Searches the store file at `dbPath`; `answer` runs on the application's main thread, unless
  // a newer search was asked for before it is done (or this object is gone). A file that cannot
  // be read answers with no rows. Call from the main thread.
  void search(const QString& dbPath, const QString& query, int32_t limit, Answer answer);

 private:
  QThread thread_;
  QObject* context_ = nullptr;  // lives on thread_
  std::shared_ptr<std::atomic<uint64_t>> latest_ = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace pellumo::desktop
