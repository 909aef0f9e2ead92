/*
 * Runs each download as a task of its own over one shared HTTP client. startJob creates the client
 * if needed, files the task under a new id and starts it; responses go from the client through
 * responseHandler to the tasks, which report back by id through onProgress and onState. These turn
 * the id into the file id for the signals, and an ended job leaves the table only on a later turn
 * of the event loop.
 */
#include "desktop/host/download_worker.h"

#include <QMetaObject>

#include <utility>

#include "core/engine/download_request.h"
#include "core/engine/transfer_phases.h"
#include "desktop/host/qt_http_client.h"

namespace pellumo::desktop {

namespace {

constexpr int kDefaultTimeoutMs = 30000;
constexpr int64_t kRangeBytes = 4194304;
constexpr int kMaxRetries = 3;

// Rounds down: 2 of 3 gives 66. An unknown or zero total counts as complete, which also avoids
// dividing by zero.
int percentOf(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  return int(done * 100 / total);
}

}  // namespace

DownloadWorker::DownloadWorker(QUrl apiBase, std::string token, QObject* parent)
    : QObject(parent), apiBase_(std::move(apiBase)), token_(std::move(token)) {}

// Tasks go first, silently, leaving their ".part" files; the client, a child, then aborts its requests.
DownloadWorker::~DownloadWorker() { jobs_.clear(); }

// Hands over the token and limits that were set before the client existed; later changes go to it
// directly.
void DownloadWorker::ensureHttp() {
  if (http_ != nullptr) return;
  http_ = new QtHttpClient(
      apiBase_, [this](quint64 requestId, const HttpResponse& response) { responseHandler(requestId, response); },
      kDefaultTimeoutMs, this);
  http_->setBearerToken(token_);
  if (limits_) http_->setTransferLimits(*limits_);
}

void DownloadWorker::startJob(const QString& fileId, const QString& targetPath) {
  ensureHttp();
  DownloadRequest request;
  request.fileId = fileId.toStdString();
  request.targetPath = targetPath.toStdString();
  request.rangeSize = kRangeBytes;
  request.maxRetries = kMaxRetries;
  const uint64_t jobId = ++lastJobId_;
  auto task = std::make_unique<DownloadTask>(jobId, std::move(request), http_, this);
  DownloadTask* started = task.get();
  jobs_[jobId] = Entry{fileId, targetPath, std::move(task)};
  started->start();  // a report from inside must find the entry
}

void DownloadWorker::setToken(const std::string& token) {
  token_ = token;
  if (http_ != nullptr) http_->setBearerToken(token_);
}

void DownloadWorker::setTransferLimits(const ReplyLimits& limits) {
  limits_ = limits;
  if (http_ != nullptr) http_->setTransferLimits(limits);
}

void DownloadWorker::responseHandler(quint64 requestId, const HttpResponse& response) {
  // No map from request to job is kept, so every task is offered each response.
  for (auto& [jobId, entry] : jobs_) entry.task->onResponse(requestId, response);
}

void DownloadWorker::onProgress(uint64_t jobId, uint64_t received, uint64_t total) {
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end()) return;
  emit progress(it->second.fileId, percentOf(received, total));
}

// Phases other than finished and failed give no signal.
void DownloadWorker::onState(uint64_t jobId, int32_t phase, int32_t code) {
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end()) return;
  const QString fileId = it->second.fileId;
  const QString path = it->second.path;
  if (phase == download_phase::kFinished) {
    eraseLater(jobId);
    emit finished(fileId, path);
  } else if (phase == download_phase::kFailed) {
    eraseLater(jobId);
    emit failed(fileId, code);
  }
}

// The task may still be running the call that reported its end, and responseHandler may be looping
// over the table, so erasing waits for a queued call.
void DownloadWorker::eraseLater(uint64_t jobId) {
  QMetaObject::invokeMethod(this, [this, jobId] { jobs_.erase(jobId); }, Qt::QueuedConnection);
}

}  // namespace pellumo::desktop
