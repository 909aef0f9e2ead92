/*
 * Drives one file upload as a state machine: the file is hashed, announced to the server, sent in
 * chunks and completed, with the server's answers moving it on. Requests are recorded in inFlight_
 * by id, except the delete sent by cancel(); onResponse uses the record to pick a handler and
 * drops answers that have none. During the chunk phase pump() fills the free slots and completes
 * the upload once the queue and inFlight_ are both empty. A failure cancels what is in flight, and
 * retry() then resumes from the init step.
 */
#include "core/engine/upload_task.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/engine/transfer_phases.h"
#include "core/engine/transfer_url.h"
#include "core/util/json.h"
#include "core/util/sha256.h"
#include "core/util/transfer.h"

namespace pellumo {

namespace {

// Codes for which the same chunk is sent again; any other code fails the job or, for a lost
// upload, starts it over.
bool isRetriedChunkCode(int32_t code) {
    return code == transfer_code::kNetwork || code == 1003 || code == 6002;
}

}  // namespace

// http is used without a null check, so it must be set; listener may be null.
UploadTask::UploadTask(uint64_t jobId, UploadRequest&& request, HttpClient* http, UploadListener* listener)
    : jobId_(jobId),
      path_(std::move(request.path)),
      name_(std::move(request.name)),
      mime_(std::move(request.mime)),
      purpose_(std::move(request.purpose)),
      maxParallel_(request.maxParallel),
      maxRetries_(request.maxRetries),
      http_(http),
      listener_(listener) {}

// Runs once, from the created phase. Hashing happens inside this call, so the caller waits until
// the file has been read.
void UploadTask::start() {
    if (phase_ != upload_phase::kCreated) {
        return;
    }
    reinitCount_ = 0;
    setState(upload_phase::kHashing);
    if (!hashFile()) {
        fail(transfer_code::kLocalFile);
        return;
    }
    sendInit();
}

// Goes back to the init step with the digest already held, and hashes only if that has not
// succeeded yet. Chunks the server then lists as uploaded are not sent again.
void UploadTask::retry() {
    if (phase_ != upload_phase::kFailed) {
        return;
    }
    reinitCount_ = 0;
    if (sha256_.empty()) {
        setState(upload_phase::kHashing);
        if (!hashFile()) {
            fail(transfer_code::kLocalFile);
            return;
        }
    }
    sendInit();
}

// Keeps the digest only for a readable, non-empty file, so that a retry after an empty or
// unreadable file hashes again instead of announcing nothing.
bool UploadTask::hashFile() {
    std::string digest;
    uint64_t bytes = 0;
    bool ok = false;
    try {
        ok = sha256File(path_, digest, bytes);
    } catch (const std::exception&) {
        ok = false;  // a path that is not UTF-8 cannot be opened
    }
    if (!ok || bytes == 0) {
        return false;
    }
    sha256_ = std::move(digest);
    size_ = bytes;
    return true;
}

void UploadTask::sendInit() {
    setState(upload_phase::kInitiating);
    std::ostringstream body;
    body << "{\"name\":";
    appendJsonString(body, name_);
    body << ",\"size\":" << size_ << ",\"mime\":";
    appendJsonString(body, mime_);
    body << ",\"sha256\":\"" << sha256_ << "\",\"purpose\":";
    appendJsonString(body, purpose_);
    body << '}';
    HttpRequest request;
    request.method = "POST";
    request.url = "/v1/files/init";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.str();
    sendRequest(kInit, -1, std::move(request));
}

void UploadTask::sendRequest(int32_t kind, int32_t chunk, HttpRequest request) {
    const uint64_t id = nextRequestId();
    // Recorded before the start, so that even an answer delivered during start() finds its entry.
    inFlight_[id] = {kind, chunk};
    http_->start(id, request);
}

void UploadTask::onResponse(uint64_t requestId, const HttpResponse& response) {
    const auto it = inFlight_.find(requestId);
    if (it == inFlight_.end()) {
        return;
    }
    // Copied out and erased before the handler runs: handlers count inFlight_ to find free slots,
    // and may add to it or clear it.
    const auto [kind, chunk] = it->second;
    inFlight_.erase(it);
    switch (kind) {
    case kInit:
        onInitReply(response);
        break;
    case kChunk:
        onChunkReply(chunk, response);
        break;
    case kComplete:
        onCompleteReply(response);
        break;
    default:
        break;
    }
}

void UploadTask::onInitReply(const HttpResponse& response) {
    JsonValue data;
    const int32_t code = apiErrorCode(response, data);
    if (code != 0) {
        fail(code);
        return;
    }
    if (data.get("instant").boolOr(false)) {
        result_ = UploadResult{};
        result_.instant = true;
        parseUploadResult(data, result_);
        if (result_.fileId.empty()) {
            fail(transfer_code::kBadReply);
            return;
        }
        // No chunk will raise the count, so the full size is reported at once.
        sent_ = size_;
        reportProgress();
        setState(upload_phase::kFinished);
        return;
    }

    uploadId_ = data.get("upload_id").stringOr(std::string());
    const int64_t announcedSize = data.get("chunk_size").intOr(0);
    const int64_t announcedCount = data.get("chunk_count").intOr(0);
    chunkSize_ = static_cast<uint64_t>(announcedSize);
    // Chunks travel whole in memory: a chunk size above the cap (or a negative one) is refused.
    if (chunkSize_ == 0 || chunkSize_ > kMaxChunkSize || uploadId_.empty()) {
        fail(transfer_code::kBadReply);
        return;
    }
    // Rounded up: 10 bytes in chunks of 4 give (10 + 3) / 4 = 3. The server must announce the same
    // count, since every chunk's index and offset follow from it.
    const uint64_t expectedCount = (size_ + chunkSize_ - 1) / chunkSize_;
    if (static_cast<uint64_t>(announcedCount) != expectedCount ||
        expectedCount > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        fail(transfer_code::kBadReply);
        return;
    }
    chunkCount_ = static_cast<int32_t>(expectedCount);

    doneChunks_.clear();
    const JsonValue& uploaded = data.get("uploaded_chunks");
    if (uploaded.kind == JsonKind::Array) {
        for (const JsonValue& item : uploaded.items) {
            const int64_t index = item.intOr(-1);
            // Indexes outside the file are ignored, and the set absorbs repeats.
            if (index >= 0 && index < chunkCount_) {
                doneChunks_.insert(static_cast<int32_t>(index));
            }
        }
    }
    // The queue, re-send counts and progress are rebuilt for each init reply, so nothing carries
    // over from an earlier round.
    queue_.clear();
    attempts_.clear();
    sent_ = 0;
    for (int32_t i = 0; i < chunkCount_; ++i) {
        if (doneChunks_.count(i) != 0) {
            sent_ += chunkLength(i);
        } else {
            queue_.push_back(i);
        }
    }
    reportProgress();
    setState(upload_phase::kUploading);
    pump();
}

// The smaller of the requested parallelism and the number of whole chunks that fit the byte cap.
// Both are at least 1, or pump() would stall with chunks still queued.
size_t UploadTask::parallelLimit() const {
    const uint64_t byBytes = std::max<uint64_t>(1, kMaxBytesInFlight / std::max<uint64_t>(1, chunkSize_));
    const uint64_t wanted = static_cast<uint64_t>(std::max<int32_t>(1, maxParallel_));
    return static_cast<size_t>(std::min(wanted, byBytes));
}

void UploadTask::pump() {
    if (phase_ != upload_phase::kUploading) {
        return;
    }
    // An empty queue alone is not enough: the last chunks may still be unanswered, and one of them
    // may return to the queue.
    if (queue_.empty() && inFlight_.empty()) {
        sendComplete();
        return;
    }
    const size_t limit = parallelLimit();
    while (!queue_.empty() && inFlight_.size() < limit) {
        const int32_t index = queue_.front();
        queue_.erase(queue_.begin());
        // On false the job has already failed and the queue is cleared.
        if (!sendChunk(index)) {
            return;
        }
    }
}

bool UploadTask::sendChunk(int32_t index) {
    const uint64_t length = chunkLength(index);
    std::string bytes;
    bool ok = false;
    try {
        std::ifstream in(utf8Path(path_), std::ios::binary);
        if (in) {
            bytes.resize(static_cast<size_t>(length));
            in.seekg(static_cast<std::streamoff>(static_cast<uint64_t>(index) * chunkSize_));
            in.read(bytes.data(), static_cast<std::streamsize>(length));
            // A short read, as from a file that shrank after hashing, fails the job instead of
            // sending a truncated chunk.
            ok = static_cast<uint64_t>(in.gcount()) == length;
        }
    } catch (const std::exception&) {
        ok = false;  // a path that is not UTF-8, or no memory for the chunk
    }
    if (!ok) {
        fail(transfer_code::kLocalFile);
        return false;
    }
    HttpRequest request;
    request.method = "PUT";
    request.url = uploadPath() + "/chunks/" + std::to_string(index);
    // The digest must be computed before the bytes are moved into the body below.
    request.headers = {{"Content-Type", "application/octet-stream"}, {"X-Chunk-Sha256", sha256Hex(bytes)}};
    request.body = std::move(bytes);
    sendRequest(kChunk, index, std::move(request));
    return true;
}

void UploadTask::onChunkReply(int32_t index, const HttpResponse& response) {
    JsonValue data;
    const int32_t code = apiErrorCode(response, data);
    if (code == 0) {
        markChunkDone(index);
        pump();
        return;
    }
    if (reinitIfMissing(code)) {
        return;
    }
    const auto it = attempts_.find(index);
    // Counts re-sends, not sends: with maxRetries_ at 3 a chunk goes out at most four times per
    // init round.
    const int32_t made = it == attempts_.end() ? 0 : it->second;
    if (isRetriedChunkCode(code) && made < maxRetries_) {
        attempts_[index] = made + 1;
        // Put at the front, the chunk takes the slot its own answer has just freed and goes out
        // again without a pause.
        queue_.insert(queue_.begin(), index);
        pump();
        return;
    }
    fail(code);
}

void UploadTask::markChunkDone(int32_t index) {
    // A chunk already in the set adds nothing, which keeps sent_ from counting it twice.
    if (!doneChunks_.insert(index).second) {
        return;
    }
    sent_ += chunkLength(index);
    reportProgress();
}

// Starts over with a new init when the server has lost the upload. It does so at reinitCount_ 0
// and 1; a third loss since start() or retry() returns false, and the caller fails the job.
bool UploadTask::reinitIfMissing(int32_t code) {
    if (code != transfer_code::kUploadGone || reinitCount_ > 1) {
        return false;
    }
    ++reinitCount_;
    // The old requests go first, or their answers would be booked as chunks of the new upload.
    cancelInFlight();
    queue_.clear();
    uploadId_.clear();
    sendInit();
    return true;
}

void UploadTask::sendComplete() {
    setState(upload_phase::kCompleting);
    HttpRequest request;
    request.method = "POST";
    request.url = uploadPath() + "/complete";
    sendRequest(kComplete, -1, std::move(request));
}

void UploadTask::onCompleteReply(const HttpResponse& response) {
    JsonValue data;
    const int32_t code = apiErrorCode(response, data);
    // Comes before the general check, which would fail the job on a code that a restart can still
    // handle.
    if (reinitIfMissing(code)) {
        return;
    }
    if (code != 0) {
        fail(code);
        return;
    }
    result_ = UploadResult{};
    parseUploadResult(data, result_);
    if (result_.fileId.empty()) {
        fail(transfer_code::kBadReply);
        return;
    }
    setState(upload_phase::kFinished);
}

// Works from the failed phase too. fail() keeps uploadId_, so an upload left open on the server is
// still deleted.
void UploadTask::cancel() {
    if (phase_ == upload_phase::kFinished || phase_ == upload_phase::kCancelled) {
        return;
    }
    cancelInFlight();
    queue_.clear();
    if (!uploadId_.empty()) {
        HttpRequest request;
        request.method = "DELETE";
        request.url = uploadPath();
        // Not recorded: its answer is of no interest.
        http_->start(nextRequestId(), request);
    }
    setState(upload_phase::kCancelled);
}

void UploadTask::cancelInFlight() {
    // The records are moved out first, so an answer that arrives while http_->cancel runs finds no
    // entry and is dropped.
    auto pending = std::move(inFlight_);
    inFlight_.clear();
    for (const auto& entry : pending) {
        http_->cancel(entry.first);
    }
}

// The phase is reported last, once no request or queued chunk is left for a listener's reaction to
// collide with.
void UploadTask::fail(int32_t code) {
    cancelInFlight();
    queue_.clear();
    setState(upload_phase::kFailed, code);
}

void UploadTask::setState(int32_t phase, int32_t code) {
    // Both fields are set before the listener is called, so a call it makes back into the job sees
    // the new phase.
    phase_ = phase;
    code_ = code;
    if (listener_ != nullptr) {
        listener_->onState(jobId_, phase, code);
    }
}

void UploadTask::reportProgress() {
    if (listener_ != nullptr) {
        listener_->onProgress(jobId_, sent_, size_);
    }
}

// Full length for all but the last chunk: 10 bytes in chunks of 4 give 4, 4 and 2. The offset
// check keeps the subtraction from wrapping.
uint64_t UploadTask::chunkLength(int32_t index) const {
    const uint64_t offset = static_cast<uint64_t>(index) * chunkSize_;
    if (offset >= size_) {
        return 0;
    }
    return std::min(chunkSize_, size_ - offset);
}

// The upload id comes from the server's reply; it is encoded like any other path segment.
std::string UploadTask::uploadPath() const {
    return "/v1/files/upload/" + encodePathSegment(uploadId_);
}

}  // namespace pellumo
