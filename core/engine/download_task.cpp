/*
 * Runs a download as a chain of single requests: start() asks for the file's information,
 * onResponse() routes each answer to the information or range handler, and that handler issues the
 * next request, finishes or fails. The length of the .part file is the resume point and received_
 * follows it, so the body of a 206 can simply be appended. Both kinds of request share retries_,
 * which is cleared only by start() or a stored range. Listeners are told synchronously, from
 * inside the call that caused the change.
 */
#include "core/engine/download_task.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/engine/transfer_phases.h"
#include "core/engine/transfer_url.h"
#include "core/util/json.h"
#include "core/util/transfer.h"

namespace pellumo {

namespace fs = std::filesystem;

namespace {

// utf8Path throws on text that is not UTF-8; here that simply means the file cannot be used.
std::optional<fs::path> toPath(const std::string& utf8) {
    try {
        return utf8Path(utf8);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool writeFileBytes(const fs::path& path, const std::string& bytes, bool truncate) {
    try {
        std::ofstream out(path, std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
        if (!out) {
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Both pointers are kept but not owned, so they must outlive the task; listener may be null, http
// may not.
DownloadTask::DownloadTask(uint64_t jobId, DownloadRequest&& request, HttpClient* http, DownloadListener* listener)
    : jobId_(jobId),
      fileId_(std::move(request.fileId)),
      targetPath_(std::move(request.targetPath)),
      rangeSize_(request.rangeSize),
      maxRetries_(request.maxRetries),
      http_(http),
      listener_(listener) {}

void DownloadTask::start() {
    // A numeric range test, so it relies on the order of the phase constants; a running or
    // finished job is left as it is.
    if (phase_ >= download_phase::kRequestingInfo && phase_ <= download_phase::kFinished) {
        return;
    }
    retries_ = 0;
    requestInfo();
}

void DownloadTask::requestInfo() {
    setState(download_phase::kRequestingInfo);
    awaitingInfo_ = true;
    const uint64_t id = nextRequestId();
    currentRequest_ = id;
    HttpRequest request;
    request.method = "GET";
    // The file id comes from other people's messages: it must stay one path segment.
    request.url = "/v1/files/" + encodePathSegment(fileId_);
    http_->start(id, request);
}

void DownloadTask::onResponse(uint64_t requestId, const HttpResponse& response) {
    if (requestId == 0 || requestId != currentRequest_) {
        return;
    }
    // Cleared before the handler runs, because the handler may start the next request and store
    // its id here.
    currentRequest_ = 0;
    if (awaitingInfo_) {
        onInfoReply(response);
    } else {
        onRangeReply(response);
    }
}

void DownloadTask::onInfoReply(const HttpResponse& response) {
    JsonValue data;
    const int32_t code = apiErrorCode(response, data);
    if (code != 0) {
        if (code == transfer_code::kNetwork && retryAfterNetworkError()) {
            return;
        }
        fail(code);
        return;
    }
    url_ = data.get("url").stringOr(std::string());
    sha256_ = data.get("sha256").stringOr(std::string());
    const int64_t size = data.get("size").intOr(0);
    // A negative size would wrap to an enormous expected size.
    if (url_.empty() || sha256_.size() != 64 || size <= 0) {
        fail(transfer_code::kBadReply);
        return;
    }
    expectedSize_ = static_cast<uint64_t>(size);

    const auto part = toPath(targetPath_ + ".part");
    if (!part) {
        fail(transfer_code::kLocalFile);
        return;
    }
    std::error_code ec;
    const uintmax_t held = fs::file_size(*part, ec);
    // A missing or unreadable .part counts as empty. One exactly as long as expected makes
    // requestRange() go straight to verification without asking for a range.
    received_ = ec ? 0 : static_cast<uint64_t>(held);
    if (expectedSize_ < received_) {
        received_ = 0;
        fs::resize_file(*part, 0, ec);  // a failure shows up later as a mismatch
    }
    reportProgress();
    // The phase must change before requestRange(), since retryAfterNetworkError() reads it to
    // choose which request to repeat.
    setState(download_phase::kTransferring);
    requestRange();
}

void DownloadTask::requestRange() {
    if (received_ >= expectedSize_) {
        finish();
        return;
    }
    // At least one byte: zero would put last before received_, and a negative size would wrap to a
    // huge span.
    const uint64_t span = static_cast<uint64_t>(std::max<int64_t>(1, rangeSize_));
    // Subtracting first avoids an overflow in received_ + span. With 10000000 bytes expected,
    // 8388608 received and a span of 4194304, 1611392 remain, so end is 10000000 and the header
    // reads bytes=8388608-9999999, both ends included.
    const uint64_t end = expectedSize_ - received_ > span ? received_ + span : expectedSize_;
    const uint64_t last = end - 1;
    awaitingInfo_ = false;
    const uint64_t id = nextRequestId();
    currentRequest_ = id;
    HttpRequest request;
    request.method = "GET";
    request.url = url_;
    request.headers = {{"Range", "bytes=" + std::to_string(received_) + "-" + std::to_string(last)}};
    http_->start(id, request);
}

void DownloadTask::onRangeReply(const HttpResponse& response) {
    const int32_t status = response.status;
    if (status == 403) {
        // The fresh information does not clear retries_, so repeated 403 answers run out: with
        // maxRetries 3 and nothing stored in between, the fourth one fails the job.
        if (retries_ < maxRetries_) {
            ++retries_;
            requestInfo();  // the URL may have expired: fetch a fresh one
            return;
        }
        fail(transfer_code::kForbidden);
        return;
    }
    if (status == 0 || status > 499) {
        if (retryAfterNetworkError()) {
            return;
        }
        fail(transfer_code::kNetwork);
        return;
    }
    bool truncate = false;
    uint64_t newTotal = 0;
    if (status == 200) {
        truncate = true;
        newTotal = response.body.size();
    } else if (status == 206) {
        newTotal = received_ + response.body.size();
    } else {
        fail(transfer_code::kBadReply);
        return;
    }
    if (response.body.empty() || newTotal > expectedSize_) {
        fail(transfer_code::kBadReply);
        return;
    }
    // A 200 restarts the file from its first byte, and only the whole file can do that. A shorter
    // one (a captive portal's page, a proxy that turns every range into a 200) moves nothing on:
    // it is not written and counts against the retries, so such a server cannot keep the job
    // asking forever.
    if (status == 200 && newTotal != expectedSize_) {
        if (retries_ < maxRetries_) {
            ++retries_;
            requestRange();
            return;
        }
        fail(transfer_code::kBadReply);
        return;
    }
    const auto part = toPath(targetPath_ + ".part");
    if (!part || !writeFileBytes(*part, response.body, truncate)) {
        fail(transfer_code::kLocalFile);
        return;
    }
    // Advanced only after the write succeeded; otherwise the next information reply takes the
    // length from the file itself.
    received_ = newTotal;
    retries_ = 0;
    reportProgress();
    requestRange();
}

// True means the request was issued again and the caller must return; false leaves it to the
// caller to fail the job.
bool DownloadTask::retryAfterNetworkError() {
    if (retries_ >= maxRetries_) {
        return false;
    }
    ++retries_;
    if (phase_ == download_phase::kRequestingInfo) {
        requestInfo();
    } else {
        requestRange();
    }
    return true;
}

void DownloadTask::finish() {
    setState(download_phase::kVerifying);
    const auto part = toPath(targetPath_ + ".part");
    const auto bad = toPath(targetPath_ + ".bad");
    const auto target = toPath(targetPath_);
    if (!part || !bad || !target) {
        fail(transfer_code::kLocalFile);
        return;
    }
    std::string digest;
    uint64_t size = 0;
    bool ok = false;
    try {
        // Hashes the whole file from disk, so bytes kept from earlier runs are checked as well as
        // those just received.
        ok = sha256File(targetPath_ + ".part", digest, size);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        fail(transfer_code::kLocalFile);
        return;
    }
    std::error_code ec;
    if (size != expectedSize_ || digest != sha256_) {
        // Moving the bytes away, or emptying the file if that fails, keeps a later run from
        // resuming on them.
        fs::rename(*part, *bad, ec);
        if (ec) {
            fs::resize_file(*part, 0, ec);
        }
        received_ = 0;
        fail(transfer_code::kMismatch);
        return;
    }
    fs::rename(*part, *target, ec);
    // The complete .part stays behind, so a later run can verify and move it without fetching the
    // content again.
    if (ec) {
        fail(transfer_code::kLocalFile);
        return;
    }
    setState(download_phase::kFinished);
}

void DownloadTask::cancel() {
    if (phase_ == download_phase::kFinished || phase_ == download_phase::kCancelled) {
        return;
    }
    // With the id cleared, an answer that still arrives is ignored by onResponse(). The .part file
    // stays for a later run to resume.
    if (currentRequest_ != 0) {
        http_->cancel(currentRequest_);
        currentRequest_ = 0;
    }
    setState(download_phase::kCancelled);
}

void DownloadTask::fail(int32_t code) {
    if (currentRequest_ != 0) {
        http_->cancel(currentRequest_);
        currentRequest_ = 0;
    }
    setState(download_phase::kFailed, code);
}

void DownloadTask::setState(int32_t phase, int32_t code) {
    phase_ = phase;
    code_ = code;
    if (listener_ != nullptr) {
        listener_->onState(jobId_, phase, code);
    }
}

void DownloadTask::reportProgress() {
    if (listener_ != nullptr) {
        listener_->onProgress(jobId_, received_, expectedSize_);
    }
}

}  // namespace pellumo
