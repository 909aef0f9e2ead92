/*
 * Runs several uploads side by side over one shared HTTP client and turns their callbacks into
 * signals. Callers name a job by its message key, while tasks report under a growing number that
 * indexes the job table. Responses are offered to every task in the table; progress is throttled
 * across all jobs together, and an outcome flushes the job's held percent first. A job that ends
 * by itself leaves the table in a later turn of the event loop, a cancelled or replaced one at
 * once.
 */
#include "desktop/host/upload_worker.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/engine/transfer_phases.h"
#include "desktop/host/qt_http_client.h"

namespace pellumo::desktop {

namespace {

constexpr int kDefaultTimeoutMs = 30000;
constexpr int kMaxParallelChunks = 3;
constexpr int kMaxChunkAttempts = 3;

int percentOf(uint64_t done, uint64_t total) {
  // Rounds down, so 999 of 1000 gives 99 and 100 waits for the last byte. A total of zero counts
  // as complete and must not reach the division.
  if (total == 0) return 100;
  return int(done * 100 / total);
}

}  // namespace

UploadWorker::UploadWorker(QUrl apiBase, std::string token, QObject* parent)
    : QObject(parent), apiBase_(std::move(apiBase)), token_(std::move(token)) {
  relayTimer_.setSingleShot(true);
  connect(&relayTimer_, &QTimer::timeout, this, &UploadWorker::relayProgress);
}

// Tasks go first and without cancel: nothing reaches the server, nothing is reported. The client,
// a child, then aborts whatever is still in flight.
UploadWorker::~UploadWorker() { jobs_.clear(); }

// The client is created by the first job, on the thread that runs it. A token set before then is
// only stored, and is handed over here.
void UploadWorker::ensureHttp() {
  if (http_ != nullptr) return;
  http_ = new QtHttpClient(
      apiBase_, [this](quint64 requestId, const HttpResponse& response) { responseHandler(requestId, response); },
      kDefaultTimeoutMs, this);
  http_->setBearerToken(token_);
}

void UploadWorker::startJob(const UploadJob& job) {
  ensureHttp();
  const auto replaced = findByKey(job.clientMsgId);
  if (replaced != jobs_.end()) {
    replaced->second.task->cancel();
    // The id is read from the entry, so this has to come before the entry is erased.
    heldPercents_.erase(replaced->first);
    jobs_.erase(replaced);
  }
  UploadRequest request;
  request.path = job.path.toStdString();
  request.name = job.name.toStdString();
  request.mime = job.mime.toStdString();
  request.purpose = job.purpose.toStdString();
  request.maxParallel = kMaxParallelChunks;
  request.maxRetries = kMaxChunkAttempts;
  // Ids are not reused: a queued erase of an earlier job cannot hit a newer one that has the same
  // key.
  const uint64_t jobId = ++lastJobId_;
  auto task = std::make_unique<UploadTask>(jobId, std::move(request), http_, this);
  UploadTask* started = task.get();
  jobs_[jobId] = Entry{job, std::move(task)};
  started->start();  // may report a failure at once; the entry is already there
}

void UploadWorker::cancelJob(const QString& clientMsgId) {
  const auto it = findByKey(clientMsgId);
  if (it == jobs_.end()) return;
  it->second.task->cancel();  // reports the cancelled phase, which relays nothing
  heldPercents_.erase(it->first);
  jobs_.erase(it);
}

void UploadWorker::setToken(const std::string& token) {
  token_ = token;
  if (http_ != nullptr) http_->setBearerToken(token_);
}

void UploadWorker::responseHandler(quint64 requestId, const HttpResponse& response) {
  // Tasks never leave the table from inside this loop: finished and failed ones go by a queued call.
  for (auto& [jobId, entry] : jobs_) entry.task->onResponse(requestId, response);
}

void UploadWorker::onProgress(uint64_t jobId, uint64_t sent, uint64_t total) {
  if (jobs_.find(jobId) == jobs_.end()) return;
  const int percent = percentOf(sent, total);
  // One interval serves all jobs. After a relay at 0 ms, a report at 5 ms is held and starts the
  // timer for the remaining 11 ms; another at 9 ms only overwrites that job's percent, and the
  // newest goes out at about 16 ms. While the timer runs, reports are held even if the interval
  // has just passed.
  if (!relayTimer_.isActive() && (!lastRelay_.isValid() || lastRelay_.elapsed() >= kProgressRelayMs)) {
    lastRelay_.start();
    emitProgress(jobId, percent);
    return;
  }
  heldPercents_[jobId] = percent;
  if (!relayTimer_.isActive()) relayTimer_.start(int(std::max<qint64>(0, kProgressRelayMs - lastRelay_.elapsed())));
}

void UploadWorker::relayProgress() {
  lastRelay_.start();
  // The map is emptied before the first signal, so a percent held while these go out waits for the
  // next relay.
  for (const auto& [jobId, percent] : std::exchange(heldPercents_, {})) emitProgress(jobId, percent);
}

void UploadWorker::relayHeldProgress(uint64_t jobId) {
  // Taking the percent out of the map keeps the timer from sending it again after the outcome.
  if (auto held = heldPercents_.extract(jobId)) emitProgress(jobId, held.mapped());
}

void UploadWorker::emitProgress(uint64_t jobId, int percent) {
  const auto it = jobs_.find(jobId);
  if (it != jobs_.end()) emit progress(it->second.job.convId, it->second.job.clientMsgId, percent);
}

void UploadWorker::onState(uint64_t jobId, int32_t phase, int32_t code) {
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end()) return;
  const QString convId = it->second.job.convId;
  const QString key = it->second.job.clientMsgId;
  if (phase == upload_phase::kFinished || phase == upload_phase::kFailed) relayHeldProgress(jobId);
  if (phase == upload_phase::kFinished) {
    const UploadResult result = it->second.task->result();
    eraseLater(jobId);
    emit finished(convId, key, result);
  } else if (phase == upload_phase::kFailed) {
    eraseLater(jobId);
    emit failed(convId, key, code);
  }
}

// The outcome is reported from inside the task's own call, often within the loop of
// responseHandler, so erasing at once would destroy a running task and break the iteration. Until
// the queued call runs, the job still counts and can be found by its key; if it is replaced or
// cancelled meanwhile, the erase finds nothing.
void UploadWorker::eraseLater(uint64_t jobId) {
  QMetaObject::invokeMethod(this, [this, jobId] { jobs_.erase(jobId); }, Qt::QueuedConnection);
}

std::unordered_map<uint64_t, UploadWorker::Entry>::iterator UploadWorker::findByKey(const QString& clientMsgId) {
  // Ids only grow, so the oldest running job with the key is the one that counts.
  auto found = jobs_.end();
  // The table has no order, so all of it is searched: of ids 7 and 4 under one key, 4 wins
  // whichever comes up first.
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (it->second.job.clientMsgId == clientMsgId && (found == jobs_.end() || it->first < found->first)) found = it;
  }
  return found;
}

}  // namespace pellumo::desktop
