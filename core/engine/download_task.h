#pragma once

#include <cstdint>
#include <string>

#include "core/engine/download_listener.h"
#include "core/engine/download_request.h"
#include "core/engine/http_client.h"

namespace pellumo {

// Brings one server file to a local path: file information, ranged GETs into targetPath + ".part"
// (resumed from its size), size and SHA-256 check, then the move to the target. A file that fails
// the check is set aside as targetPath + ".bad". One request at a time; no thread, timer or open
// file between calls. Every answer that does not move the file on counts against maxRetries, so
// no server can keep it asking.
class DownloadTask {
public:
    DownloadTask(uint64_t jobId, DownloadRequest&& request, HttpClient* http, DownloadListener* listener);

    void start();
    void onResponse(uint64_t requestId, const HttpResponse& response);
    void cancel();

    [[nodiscard]] uint64_t jobId() const { return jobId_; }
    [[nodiscard]] int32_t phase() const { return phase_; }
    [[nodiscard]] int32_t code() const { return code_; }
    [[nodiscard]] uint64_t currentRequest() const { return currentRequest_; }
    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] const std::string& sha256() const { return sha256_; }
    [[nodiscard]] uint64_t expectedSize() const { return expectedSize_; }
    [[nodiscard]] uint64_t received() const { return received_; }
    [[nodiscard]] int32_t retries() const { return retries_; }

private:
    void requestInfo();
    void requestRange();
    void onInfoReply(const HttpResponse& response);
    void onRangeReply(const HttpResponse& response);
    [[nodiscard]] bool retryAfterNetworkError();
    void finish();
    void fail(int32_t code);
    void setState(int32_t phase, int32_t code = 0);
    void reportProgress();

    uint64_t jobId_;
    std::string fileId_;
    std::string targetPath_;
    int64_t rangeSize_;
    int32_t maxRetries_;
    HttpClient* http_;
    DownloadListener* listener_;
    int32_t phase_ = 0;
    int32_t code_ = 0;
    uint64_t currentRequest_ = 0;
    bool awaitingInfo_ = false;
    std::string url_;
    std::string sha256_;
    uint64_t expectedSize_ = 0;
    uint64_t received_ = 0;
    int32_t retries_ = 0;
};

}  // namespace pellumo
