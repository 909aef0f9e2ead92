// Uploads local files on a thread of its own ("pellumo-upload") and relays the outcome to the GUI thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <string>

#include "desktop/host/upload_job.h"

class QThread;

namespace pellumo::desktop {

class UploadWorker;

class MediaUploader : public QObject {
  Q_OBJECT
 public:
  MediaUploader(QUrl apiBase, std::string accessToken, QObject* parent = nullptr);
  // Drops queued jobs, stops the thread (aborting requests in flight) and waits a bounded time.
  ~MediaUploader() override;
  MediaUploader(const MediaUploader&) = delete;
  MediaUploader& operator=(const MediaUploader&) = delete;

  void setAccessToken(const std::string& token);
  // A job with the key of one still running replaces it; the outcome arrives as finished or failed.
  void upload(const UploadJob& job);
  // Abandons the upload with that key; no signal follows for it.
  void cancel(const QString& key);
  // Last relayed percentage, 0 before the first report, -1 when no upload with the key runs.
  [[nodiscard]] int uploadPercent(const QString& key) const;

 signals:
  void progress(QString convId, QString clientMsgId, int percent);
  void finished(QString convId, QString clientMsgId, pellumo::UploadResult result);
  void failed(QString convId, QString clientMsgId, int code);

 private:
  void onWorkerProgress(const QString& convId, const QString& clientMsgId, int percent);
  void onWorkerFinished(const QString& convId, const QString& clientMsgId, const pellumo::UploadResult& result);
  void onWorkerFailed(const QString& convId, const QString& clientMsgId, int code);

  // A pointer, not a member object: a thread stuck in a job is left to end on its own.
  QThread* thread_;
  UploadWorker* worker_ = nullptr;
  QHash<QString, int> inFlight_;
};

}  // namespace pellumo::desktop
