// Runs the core's upload jobs on the upload thread, over one QtHttpClient of its own.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/engine/upload_listener.h"
#include "core/engine/upload_task.h"
#include "core/util/http_response.h"
#include "desktop/host/upload_job.h"

namespace pellumo::desktop {

class QtHttpClient;

class UploadWorker : public QObject, public UploadListener {
  Q_OBJECT
 public:
  UploadWorker(QUrl apiBase, std::string token, QObject* parent = nullptr);
  ~UploadWorker() override;

  // Upload thread only (queued calls from MediaUploader).
  void startJob(const UploadJob& job);
  void cancelJob(const QString& clientMsgId);
  void setToken(const std::string& token);

  // Progress wakes the GUI thread at most once per relay interval: the first report goes at once,
  // later ones within the interval go together at its end with each job's newest percent. A job's
  // last percent still comes before its outcome.
  static constexpr int kProgressRelayMs = 16;
  void onProgress(uint64_t jobId, uint64_t sent, uint64_t total) override;
  void onState(uint64_t jobId, int32_t phase, int32_t code) override;

  [[nodiscard]] int jobCount() const { return int(jobs_.size()); }

 signals:
  void progress(QString convId, QString clientMsgId, int percent);
  void finished(QString convId, QString clientMsgId, pellumo::UploadResult result);
  void failed(QString convId, QString clientMsgId, int code);

 private:
  struct Entry {
    UploadJob job;
    std::unique_ptr<UploadTask> task;
  };

  void ensureHttp();
  void responseHandler(quint64 requestId, const HttpResponse& response);
  void eraseLater(uint64_t jobId);
  void relayProgress();
  // Relays the held percent of the job, if any, before its outcome.
  void relayHeldProgress(uint64_t jobId);
  // The job's percent, if the job is still there.
  void emitProgress(uint64_t jobId, int percent);
  // The first running job with that key, or jobs_.end().
  std::unordered_map<uint64_t, Entry>::iterator findByKey(const QString& clientMsgId);

  QUrl apiBase_;
  std::string token_;
  QtHttpClient* http_ = nullptr;
  std::unordered_map<uint64_t, Entry> jobs_;
  uint64_t lastJobId_ = 0;
  // Percents held for the next relay, by job; ordered so that jobs relay in the order they started.
  std::map<uint64_t, int> heldPercents_;
  QTimer relayTimer_{this};
  QElapsedTimer lastRelay_;
};

}  // namespace pellumo::desktop
