// Downloads files by id into the account's files folder on a thread of its own ("pellumo-download").
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <string>

#include "desktop/host/reply_limits.h"

class QThread;

namespace pellumo::desktop {

class DownloadWorker;

class MediaDownloader : public QObject {
  Q_OBJECT
 public:
  MediaDownloader(QUrl apiBase, std::string accessToken, QString downloadDir, QObject* parent = nullptr);
  // Drops queued downloads, stops the thread (aborting requests in flight) and waits a bounded time.
  ~MediaDownloader() override;
  MediaDownloader(const MediaDownloader&) = delete;
  MediaDownloader& operator=(const MediaDownloader&) = delete;

  void setAccessToken(const std::string& token);
  // Replaces the limits of later requests (QtHttpClient::limitsFor); for tests.
  void setTransferLimits(const ReplyLimits& limits);
  // False for an empty id (or download folder), an id in flight and an id whose failure is remembered.
  bool download(const QString& fileId, const QString& name);
  // Where a download of that file lands: always directly inside the download folder.
  [[nodiscard]] QString targetPath(const QString& fileId, const QString& name) const;
  [[nodiscard]] int downloadPercent(const QString& fileId) const;
  // Downloads asked for and not finished or failed yet.
  [[nodiscard]] int inFlightCount() const { return int(inFlight_.size()); }
  [[nodiscard]] bool hasFailed(const QString& fileId) const;
  [[nodiscard]] int failureCode(const QString& fileId) const;
  void clearFailure(const QString& fileId);
  [[nodiscard]] const QString& downloadDir() const { return downloadDir_; }

 signals:
  void progress(QString fileId, int percent);
  void finished(QString fileId, QString path);
  void failed(QString fileId, int code);

 private:
  void onWorkerProgress(const QString& fileId, int percent);
  void onWorkerFinished(const QString& fileId, const QString& path);
  void onWorkerFailed(const QString& fileId, int code);

  QString downloadDir_;
  // A pointer, not a member object: a thread stuck in a job is left to end on its own.
  QThread* thread_;
  DownloadWorker* worker_ = nullptr;
  QHash<QString, int> inFlight_;
  QHash<QString, int> failures_;
};

}  // namespace pellumo::desktop
