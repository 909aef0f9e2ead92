#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/http_client.h"
#include "core/engine/upload_listener.h"
#include "core/engine/upload_request.h"
#include "core/engine/upload_result.h"

namespace pellumo {

// Uploads one local file to the chunked upload service: hash, init, parallel chunks with
// per-chunk SHA-256 and retries, completion. Owns no thread, timer or open file between calls;
// everything happens inside start / onResponse / cancel / retry.
class UploadTask {
public:
    // Largest server-chosen chunk size the job accepts: chunks are held whole in memory.
    static constexpr uint64_t kMaxChunkSize = 64ull * 1024 * 1024;
    // Most chunk bytes handed to the client at once, whatever maxParallel says.
    static constexpr uint64_t kMaxBytesInFlight = 64ull * 1024 * 1024;

    UploadTask(uint64_t jobId, UploadRequest&& request, HttpClient* http, UploadListener* listener);

    void start();
    void onResponse(uint64_t requestId, const HttpResponse& response);
    void cancel();
    void retry();

    [[nodiscard]] uint64_t jobId() const { return jobId_; }
    [[nodiscard]] int32_t phase() const { return phase_; }
    [[nodiscard]] int32_t code() const { return code_; }
    [[nodiscard]] const std::string& sha256() const { return sha256_; }
    [[nodiscard]] uint64_t size() const { return size_; }
    [[nodiscard]] uint64_t sent() const { return sent_; }
    [[nodiscard]] const std::string& uploadId() const { return uploadId_; }
    [[nodiscard]] uint64_t chunkSize() const { return chunkSize_; }
    [[nodiscard]] int32_t chunkCount() const { return chunkCount_; }
    [[nodiscard]] const UploadResult& result() const { return result_; }

private:
    enum Kind : int32_t { kInit = 0, kChunk = 1, kComplete = 2 };

    bool hashFile();
    void sendInit();
    void sendRequest(int32_t kind, int32_t chunk, HttpRequest request);
    void onInitReply(const HttpResponse& response);
    void pump();
    [[nodiscard]] bool sendChunk(int32_t index);
    void onChunkReply(int32_t index, const HttpResponse& response);
    void markChunkDone(int32_t index);
    [[nodiscard]] bool reinitIfMissing(int32_t code);
    void sendComplete();
    void onCompleteReply(const HttpResponse& response);
    void cancelInFlight();
    void fail(int32_t code);
    void setState(int32_t phase, int32_t code = 0);
    void reportProgress();
    [[nodiscard]] uint64_t chunkLength(int32_t index) const;
    [[nodiscard]] size_t parallelLimit() const;
    [[nodiscard]] std::string uploadPath() const;

    uint64_t jobId_;
    std::string path_;
    std::string name_;
    std::string mime_;
    std::string purpose_;
    int32_t maxParallel_;
    int32_t maxRetries_;
    HttpClient* http_;
    UploadListener* listener_;
    int32_t phase_ = 0;
    int32_t code_ = 0;
    std::string sha256_;
    uint64_t size_ = 0;
    uint64_t sent_ = 0;
    std::string uploadId_;
    uint64_t chunkSize_ = 0;
    int32_t chunkCount_ = 0;
    std::set<int32_t> doneChunks_;
    std::vector<int32_t> queue_;
    std::map<int32_t, int32_t> attempts_;
    std::map<uint64_t, std::pair<int32_t, int32_t>> inFlight_;
    int32_t reinitCount_ = 0;
    UploadResult result_;
};

}  // namespace pellumo
