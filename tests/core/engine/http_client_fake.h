/*
 * Replaces the network and the progress callbacks in transfer tests, and adds small helpers for
 * scratch files. Starting or cancelling a request only records it; nothing is answered until the
 * test calls reply, which hands the response straight to the job. A request counts as open from
 * start until it is answered or cancelled. Progress and phase reports share one event type, so a
 * single list keeps their order.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/engine/download_listener.h"
#include "core/engine/http_client.h"
#include "core/engine/upload_listener.h"

namespace pellumo::testing {

// Records every request a job starts and every cancel; replies are scripted by the test.
class FakeHttpClient : public HttpClient {
public:
    struct Started {
        uint64_t id;
        HttpRequest request;
    };

    void start(uint64_t requestId, const HttpRequest& request) override {
        started.push_back({requestId, request});
        open.insert(requestId);
    }
    void cancel(uint64_t requestId) override {
        // The request stays in started and only leaves the open set. Cancelling an id that is
        // unknown or already answered is still noted here, and the erase then does nothing.
        cancelled.push_back(requestId);
        open.erase(requestId);
    }

    // Ids of the requests still waiting for a reply, oldest first.
    [[nodiscard]] std::vector<const Started*> openRequests() const {
        std::vector<const Started*> out;
        // Walks started rather than the open set, because the set is sorted by id and not by time
        // of start.
        for (const Started& s : started) {
            if (open.count(s.id) != 0) {
                out.push_back(&s);
            }
        }
        return out;
    }
    // At least one request must have been started. The newest is returned even if it was already
    // answered or cancelled.
    [[nodiscard]] const Started& last() const { return started.back(); }

    // Marks the request answered and hands the reply to the job.
    template <typename Task>
    void reply(Task& task, uint64_t id, int32_t status, const std::string& body) {
        // Closed before the callback, because the job may start its next request from inside
        // onResponse and that one has to stay open.
        open.erase(id);
        // Status 0 arrives with an empty body whatever the test passed in.
        task.onResponse(id, HttpResponse{status, status == 0 ? std::string() : body});
    }

    std::deque<Started> started;  // stable addresses for openRequests()
    std::vector<uint64_t> cancelled;
    std::set<uint64_t> open;
};

struct ListenerEvent {
    bool progress;  // else a phase report
    uint64_t a;     // done / received, or the phase
    uint64_t b;     // total, or the code (as int64 bits)
    bool operator==(const ListenerEvent&) const = default;
};

inline ListenerEvent progressEvent(uint64_t done, uint64_t total) {
    return {true, done, total};
}
inline ListenerEvent phaseEvent(int32_t phase, int32_t code = 0) {
    // A negative code is sign-extended: -1 is stored with all 64 bits set, and PrintTo casts it
    // back to -1.
    return {false, static_cast<uint64_t>(phase), static_cast<uint64_t>(static_cast<int64_t>(code))};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListenerEvent.
inline void PrintTo(const ListenerEvent& e, std::ostream* os) {
    if (e.progress) {
        *os << "progress(" << e.a << "," << e.b << ")";
    } else {
        *os << "phase(" << e.a << "," << static_cast<int64_t>(e.b) << ")";
    }
}

// One pair of overrides serves both interfaces. The transfer id is dropped, so a recorder shared
// by two jobs cannot tell them apart.
class RecordingListener : public UploadListener, public DownloadListener {
public:
    void onProgress(uint64_t, uint64_t done, uint64_t total) override { events.push_back(progressEvent(done, total)); }
    void onState(uint64_t, int32_t phase, int32_t code) override { events.push_back(phaseEvent(phase, code)); }

    // Leaves progress out, so a test can check the sequence of phases without depending on how
    // many progress reports came between.
    [[nodiscard]] std::vector<int32_t> phases() const {
        std::vector<int32_t> out;
        for (const ListenerEvent& e : events) {
            if (!e.progress) {
                out.push_back(static_cast<int32_t>(e.a));
            }
        }
        return out;
    }
    std::vector<ListenerEvent> events;
};

// A fresh scratch folder per test under PELLUMO_TEST_TMP.
inline std::filesystem::path scratchDir() {
    const char* root = std::getenv("PELLUMO_TEST_TMP");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : "/tmp") / "xfer" /
                                (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Replaces an existing file. The parent folder must exist, since opening a stream does not create
// it.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, so check existence separately where the difference
// matters.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pellumo::testing
