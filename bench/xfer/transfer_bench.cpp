// Upload hashing, whole uploads and downloads of a 1 GiB file through an in-process loopback
// HttpClient. Besides throughput each run reports the process's peak resident size (ru_maxrss),
// which must stay within a few MiB of the chunk or range size whatever the file size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/engine/download_task.h"
#include "core/engine/upload_task.h"
#include "core/util/json.h"
#include "core/util/transfer.h"

namespace {

namespace fs = std::filesystem;
using namespace pellumo;

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kChunkSize = 4ull << 20;
constexpr uint64_t kRangeSize = 4ull << 20;

// ru_maxrss is the high-water mark of the whole process life and never falls. A benchmark that
// runs after a hungrier one can therefore show no growth over its baseline, and the order of the
// runs matters when reading the figures.
double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// A directory of its own below the chosen root, because main() deletes it with everything in it at
// the end.
fs::path benchDir() {
    const char* root = std::getenv("PELLUMO_BENCH_TMP");
    const fs::path dir = fs::path(root != nullptr ? root : fs::temp_directory_path().string()) / "pellumo-xfer-bench";
    fs::create_directories(dir);
    return dir;
}

// A 1 GiB file of pseudo-random bytes, written in 1 MiB blocks so the writer itself stays small.
struct Source {
    fs::path path;
    std::string sha256;

    Source() : path(benchDir() / "source.bin") {
        // exists() comes first because file_size() throws for a missing file. A file of another
        // size, such as one from an interrupted run, is written anew.
        if (!fs::exists(path) || fs::file_size(path) != kFileSize) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            std::string block(1 << 20, '\0');
            uint64_t x = 0x9E3779B97F4A7C15ull;
            for (uint64_t written = 0; written < kFileSize; written += block.size()) {
                for (size_t i = 0; i < block.size(); i += 8) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    // The value is taken apart lowest byte first, so the file has the same content
                    // whatever the machine's byte order.
                    for (size_t k = 0; k < 8; ++k) {
                        block[i + k] = static_cast<char>(x >> (8 * k));
                    }
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        // The output stream has gone out of scope by now and is flushed, so the digest covers the
        // complete file.
        uint64_t size = 0;
        if (!sha256File(path.string(), sha256, size)) {
            std::abort();
        }
    }
};

// Built on the first call, so the file is written only when a benchmark needs it. Each benchmark
// calls this before its timing loop, which keeps writing and hashing the source out of the
// measured time.
const Source& source() {
    static const Source s;
    return s;
}

// Answers every request at once from memory and the source file, in the order they were started.
class LoopbackClient : public HttpClient {
public:
    // Only queues a copy; the answer comes from drain(). A task is thus never called back from
    // inside its own start() call.
    void start(uint64_t requestId, const HttpRequest& request) override { queue_.emplace_back(requestId, request); }
    void cancel(uint64_t requestId) override {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->first == requestId) {
                queue_.erase(it);
                return;
            }
        }
    }

    // Answers requests until none is left, including those the task starts from within
    // onResponse(), which join the end of the queue. When it returns, the task has had an answer
    // to everything it asked for and did not cancel.
    template <typename Task>
    void drain(Task& task) {
        while (!queue_.empty()) {
            // The entry is moved out and popped before the task is called, since onResponse() may
            // start or cancel requests and so change the queue.
            auto [id, request] = std::move(queue_.front());
            queue_.pop_front();
            const HttpResponse response = answer(request);
            request = HttpRequest{};  // the body of a chunk is gone once answered
            task.onResponse(id, response);
        }
    }

    uint64_t bytesIn = 0;

private:
    HttpResponse answer(const HttpRequest& request) {
        if (request.url == "/v1/files/init") {
            // Rounded up, so a partial last chunk would count; here 1 GiB in 4 MiB chunks gives
            // exactly 256.
            const uint64_t count = (kFileSize + kChunkSize - 1) / kChunkSize;
            return {200, R"({"code":0,"data":{"upload_id":"U1","chunk_size":)" + std::to_string(kChunkSize) +
                             R"(,"chunk_count":)" + std::to_string(count) + "}}"};
        }
        if (request.method == "PUT") {
            bytesIn += request.body.size();
            return {200, R"({"code":0,"data":{}})"};
        }
        if (request.url.ends_with("/complete")) {
            return {200, R"({"code":0,"data":{"file_id":"F1","url":"https://cdn/F1"}})"};
        }
        if (request.url == "/v1/files/F1") {
            // The digest is that of the real source file, so a task that checks its result against
            // it succeeds only if all ranges arrived whole and in place.
            return {200, R"({"code":0,"data":{"url":"https://cdn/F1","sha256":")" + source().sha256 +
                             R"(","size":)" + std::to_string(kFileSize) + "}}"};
        }
        // The first header is taken as the range whatever its name, so the range must be the first
        // header of the request. Without headers the request falls through to the 404.
        if (request.url == "https://cdn/F1" && !request.headers.empty()) {
            return rangeOf(request.headers.front().second);
        }
        return {404, R"({"code":1002})"};
    }

    static HttpResponse rangeOf(const std::string& header) {
        const size_t dash = header.find('-');
        // In "bytes=4194304-8388607" the dash is at index 13, so seven characters from index 6
        // give 4194304. Both ends are inclusive, and the body gets 8388607 - 4194304 + 1 = 4194304
        // bytes.
        const uint64_t first = std::stoull(header.substr(6, dash - 6));
        const uint64_t last = std::stoull(header.substr(dash + 1));
        HttpResponse response{206, std::string(last - first + 1, '\0')};
        std::ifstream in(source().path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(first));
        in.read(response.body.data(), static_cast<std::streamsize>(response.body.size()));
        return response;
    }

    std::deque<std::pair<uint64_t, HttpRequest>> queue_;
};

struct NullListener : UploadListener, DownloadListener {
    void onProgress(uint64_t, uint64_t, uint64_t) override {}
    void onState(uint64_t, int32_t, int32_t) override {}
};

void reportMemory(benchmark::State& state, double baseline) {
    // Three iterations count as 3 GiB, so the reported rate is an average over all of them.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.counters["peak_over_start_MiB"] = peakRssMiB() - baseline;
}

// start() reads the whole file for its size and SHA-256, then sends the init request.
void BM_UploadHashing1GiB(benchmark::State& state) {
    const std::string path = source().path.string();
    const double baseline = peakRssMiB();
    LoopbackClient http;
    NullListener listener;
    for (auto _ : state) {
        UploadRequest request;
        request.path = path;
        request.name = "source.bin";
        UploadTask task(1, std::move(request), &http, &listener);
        task.start();
        // The init request is queued but never answered here, so the task stays in the phase that
        // follows successful hashing.
        if (task.phase() != 2) {
            state.SkipWithError("hashing failed");
        }
        task.cancel();
    }
    reportMemory(state, baseline);
}
BENCHMARK(BM_UploadHashing1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Hashing, then 256 chunks of 4 MiB, three in flight, each read and hashed again.
void BM_Upload1GiB(benchmark::State& state) {
    const std::string path = source().path.string();
    const double baseline = peakRssMiB();
    LoopbackClient http;
    NullListener listener;
    for (auto _ : state) {
        UploadRequest request;
        request.path = path;
        request.name = "source.bin";
        UploadTask task(1, std::move(request), &http, &listener);
        task.start();
        http.drain(task);
        // drain() has returned, so no request is open and the phase can no longer change; anything
        // but 5 means the upload stopped on the way.
        if (task.phase() != 5) {
            state.SkipWithError("upload failed");
        }
    }
    reportMemory(state, baseline);
    state.counters["chunk_MiB"] = static_cast<double>(kChunkSize >> 20);
}
BENCHMARK(BM_Upload1GiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Information, 256 ranges of 4 MiB appended to the ".part" file, SHA-256 check, move.
void BM_Download1GiB(benchmark::State& state) {
    const fs::path target = benchDir() / "download.bin";
    const double baseline = peakRssMiB();
    LoopbackClient http;
    NullListener listener;
    for (auto _ : state) {
        // Deleting up to 1 GiB takes time of its own, so it is kept out of the measurement. Both
        // files go, so each iteration starts from nothing.
        state.PauseTiming();
        fs::remove(target);
        fs::remove(target.string() + ".part");
        state.ResumeTiming();
        DownloadRequest request;
        request.fileId = "F1";
        request.targetPath = target.string();
        request.rangeSize = static_cast<int64_t>(kRangeSize);
        DownloadTask task(1, std::move(request), &http, &listener);
        task.start();
        http.drain(task);
        if (task.phase() != 4) {
            state.SkipWithError("download failed");
        }
    }
    fs::remove(target);
    reportMemory(state, baseline);
    state.counters["range_MiB"] = static_cast<double>(kRangeSize >> 20);
}
BENCHMARK(BM_Download1GiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// The 1 GiB work files are removed again after the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Leaves before any benchmark has called source(), so a mistyped option does not cost writing
    // the 1 GiB file.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code remove_all() does not throw, so a failed cleanup does not turn a finished
    // run into a failure.
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
