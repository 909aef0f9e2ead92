/*
 * Hands each download to a worker object living on its own thread and keeps the state of downloads
 * on this object's thread. A request is checked against two tables keyed by file id, entered as
 * running and posted to the worker. The worker's signals come back to the relay methods, which
 * update the tables before they emit. A failed id moves from the running table to the failure
 * table and is refused there until clearFailure.
 */
#include "desktop/host/media_downloader.h"

#include <QDir>
#include <QMetaObject>
#include <QThread>

#include <utility>

#include "desktop/host/download_worker.h"
#include "desktop/host/file_names.h"
#include "desktop/host/worker_thread.h"

namespace pellumo::desktop {

namespace {

// The id part of a download's name: a real file id stays whole.
constexpr qsizetype kMaxIdBytes = 120;
// The ending of the file a download writes into.
constexpr qsizetype kPartBytes = 5;  // ".part"

}  // namespace

MediaDownloader::MediaDownloader(QUrl apiBase, std::string accessToken, QString downloadDir, QObject* parent)
    : QObject(parent), downloadDir_(std::move(downloadDir)), thread_(new QThread) {
  QDir().mkpath(downloadDir_);
  worker_ = new DownloadWorker(std::move(apiBase), std::move(accessToken));
  // An object with a parent cannot change threads, so the worker gets none; the thread's finished
  // signal deletes it instead.
  worker_->moveToThread(thread_);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  // The worker emits on its own thread, so these connections are queued: the relays run on this
  // object's thread and the tables need no lock.
  connect(worker_, &DownloadWorker::progress, this, &MediaDownloader::onWorkerProgress);
  connect(worker_, &DownloadWorker::finished, this, &MediaDownloader::onWorkerFinished);
  connect(worker_, &DownloadWorker::failed, this, &MediaDownloader::onWorkerFailed);
  thread_->setObjectName(QStringLiteral("pellumo-download"));
  thread_->start();
}

MediaDownloader::~MediaDownloader() {
  // Cut the relays first, so that nothing the stopping worker emits is sent to an object being
  // destroyed.
  disconnect(worker_, nullptr, this, nullptr);
  stopWorkerThread(thread_, worker_);
}

void MediaDownloader::setAccessToken(const std::string& token) {
  DownloadWorker* worker = worker_;
  // Posted calls run in order, so a startJob posted after this one finds the new token.
  QMetaObject::invokeMethod(worker, [worker, token] { worker->setToken(token); }, Qt::QueuedConnection);
}

void MediaDownloader::setTransferLimits(const ReplyLimits& limits) {
  DownloadWorker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker, limits] { worker->setTransferLimits(limits); }, Qt::QueuedConnection);
}

bool MediaDownloader::download(const QString& fileId, const QString& name) {
  if (fileId.isEmpty()) return false;
  if (downloadDir_.isEmpty()) return false;  // no account folder: the path would not be inside one
  if (inFlight_.contains(fileId)) return false;
  if (failures_.contains(fileId)) return false;
  // Entered before the job is posted: a second request for the id is refused at once, and its
  // percentage reads 0 instead of -1.
  inFlight_.insert(fileId, 0);
  const QString path = targetPath(fileId, name);
  DownloadWorker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker, fileId, path] { worker->startJob(fileId, path); },
                            Qt::QueuedConnection);
  return true;
}

QString MediaDownloader::targetPath(const QString& fileId, const QString& name) const {
  // The id comes from other people's messages as much as the name: neither may add a folder level.
  // With its ".part" ending the name stays within what the file system takes.
  const QString prefix = sanitizeFileName(fileId, kMaxIdBytes) + QLatin1Char('_');
  // Counted in bytes, not characters: a prefix of 11 bytes (id and underscore) leaves
  // kMaxFileNameBytes - 16 for the name.
  const qsizetype room = kMaxFileNameBytes - fileNameBytes(prefix) - kPartBytes;
  return downloadDir_ + QLatin1Char('/') + prefix + sanitizeFileName(name, room);
}

int MediaDownloader::downloadPercent(const QString& fileId) const { return inFlight_.value(fileId, -1); }

bool MediaDownloader::hasFailed(const QString& fileId) const { return failures_.contains(fileId); }

int MediaDownloader::failureCode(const QString& fileId) const { return failures_.value(fileId, 0); }

void MediaDownloader::clearFailure(const QString& fileId) { failures_.remove(fileId); }

void MediaDownloader::onWorkerProgress(const QString& fileId, int percent) {
  const auto it = inFlight_.find(fileId);
  // Repeats are swallowed: a first report of 0 emits nothing, since download already stored 0.
  if (it == inFlight_.end() || it.value() == percent) return;
  it.value() = percent;
  emit progress(fileId, percent);
}

void MediaDownloader::onWorkerFinished(const QString& fileId, const QString& path) {
  // Removed before the signal, so a listener may ask for the same id again from its slot.
  inFlight_.remove(fileId);
  emit finished(fileId, path);
}

void MediaDownloader::onWorkerFailed(const QString& fileId, int code) {
  inFlight_.remove(fileId);
  // Stored before the signal, so a listener can already read failureCode; to retry it must call
  // clearFailure first.
  failures_.insert(fileId, code);
  emit failed(fileId, code);
}

}  // namespace pellumo::desktop
