// Runs the core's download jobs on the download thread, over one QtHttpClient of its own.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/engine/download_listener.h"
#include "core/engine/download_task.h"
#include "core/util/http_response.h"
#include "desktop/host/reply_limits.h"

namespace pellumo::desktop {

// Declares a worker that owns a set of download tasks and is also the listener they report to.
// Jobs are known inside by number and outside by file id, and the table of entries links the two.
// The token and limits are kept here as well, since the HTTP client is created only when the first
// job starts.
class QtHttpClient;

class DownloadWorker : public QObject, public DownloadListener {
  Q_OBJECT
 public:
  DownloadWorker(QUrl apiBase, std::string token, QObject* parent = nullptr);
  ~DownloadWorker() override;

  // Download thread only (queued calls from MediaDownloader).
  void startJob(const QString& fileId, const QString& targetPath);
  void setToken(const std::string& token);
  void setTransferLimits(const ReplyLimits& limits);

  void onProgress(uint64_t jobId, uint64_t received, uint64_t total) override;
  void onState(uint64_t jobId, int32_t phase, int32_t code) override;

  // Still counts a job that has just ended, until its queued erase has run.
  [[nodiscard]] int jobCount() const { return int(jobs_.size()); }

 signals:
  void progress(QString fileId, int percent);
  void finished(QString fileId, QString path);
  void failed(QString fileId, int code);

 private:
  struct Entry {
    QString fileId;
    QString path;
    std::unique_ptr<DownloadTask> task;
  };

  void ensureHttp();
  void responseHandler(quint64 requestId, const HttpResponse& response);
  void eraseLater(uint64_t jobId);

  QUrl apiBase_;
  std::string token_;
  std::optional<ReplyLimits> limits_;
  // Null until the first job; a child of this object, which frees it.
  QtHttpClient* http_ = nullptr;
  std::unordered_map<uint64_t, Entry> jobs_;
  // Raised before use, so the first job is 1.
  uint64_t lastJobId_ = 0;
};

}  // namespace pellumo::desktop
