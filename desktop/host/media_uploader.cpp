/*
 * Passes upload jobs to a worker on a separate thread and tracks their percentages here by client
 * message id. Tokens, jobs and cancellations are posted to the worker's event queue, and its
 * signals return through relay methods on this object's thread. The table is touched on this side
 * only, so it needs no lock. An entry lasts from the request until the outcome or a cancel.
 */
#include "desktop/host/media_uploader.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

#include "desktop/host/upload_worker.h"
#include "desktop/host/worker_thread.h"

namespace pellumo::desktop {

MediaUploader::MediaUploader(QUrl apiBase, std::string accessToken, QObject* parent)
    : QObject(parent), thread_(new QThread) {
  // Queued signals copy their arguments through the meta-type system, so the type is registered
  // before a result can cross threads.
  qRegisterMetaType<pellumo::UploadResult>("pellumo::UploadResult");
  worker_ = new UploadWorker(std::move(apiBase), std::move(accessToken));
  worker_->moveToThread(thread_);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(worker_, &UploadWorker::progress, this, &MediaUploader::onWorkerProgress);
  connect(worker_, &UploadWorker::finished, this, &MediaUploader::onWorkerFinished);
  connect(worker_, &UploadWorker::failed, this, &MediaUploader::onWorkerFailed);
  thread_->setObjectName(QStringLiteral("pellumo-upload"));
  thread_->start();
}

MediaUploader::~MediaUploader() {
  // Relays of the stopping worker must not reach a half-destroyed object.
  disconnect(worker_, nullptr, this, nullptr);
  stopWorkerThread(thread_, worker_);
}

void MediaUploader::setAccessToken(const std::string& token) {
  UploadWorker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker, token] { worker->setToken(token); }, Qt::QueuedConnection);
}

void MediaUploader::upload(const UploadJob& job) {
  // Overwrites an entry with the same key: a replaced upload that stood at 60 reads 0 again.
  inFlight_.insert(job.clientMsgId, 0);
  UploadWorker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker, job] { worker->startJob(job); }, Qt::QueuedConnection);
}

void MediaUploader::cancel(const QString& key) {
  inFlight_.remove(key);  // late progress for the key is dropped from here on
  UploadWorker* worker = worker_;
  // Goes through the same queue as upload, so a cancel cannot overtake the job it is meant for.
  QMetaObject::invokeMethod(worker, [worker, key] { worker->cancelJob(key); }, Qt::QueuedConnection);
}

int MediaUploader::uploadPercent(const QString& key) const { return inFlight_.value(key, -1); }

void MediaUploader::onWorkerProgress(const QString& convId, const QString& clientMsgId, int percent) {
  const auto it = inFlight_.find(clientMsgId);
  // Only keys in the table are relayed; unlike an unknown key, a repeated percentage is passed on
  // again.
  if (it == inFlight_.end()) return;
  it.value() = percent;
  emit progress(convId, clientMsgId, percent);
}

void MediaUploader::onWorkerFinished(const QString& convId, const QString& clientMsgId,
                                     const pellumo::UploadResult& result) {
  // Removed first, so uploadPercent already gives -1 when listeners hear of the result.
  inFlight_.remove(clientMsgId);
  emit finished(convId, clientMsgId, result);
}

void MediaUploader::onWorkerFailed(const QString& convId, const QString& clientMsgId, int code) {
  inFlight_.remove(clientMsgId);
  emit failed(convId, clientMsgId, code);
}

}  // namespace pellumo::desktop
