/*
 * Runs upload jobs against a fake HTTP client and checks the requests they send and the events
 * they report. A job goes through phase 1 (hashing), 2 (init), 3 (chunks), 4 (completion) and 5
 * (done), or ends in 6 (failed) or 7 (cancelled). Nothing moves by itself: a test calls start,
 * then answers requests one by one, and each answer may send more requests or change the phase.
 * Failure codes are the server's own, or -1 for the network, -2 for the local file and -3 for a
 * reply that cannot be used.
 */
#include "core/engine/upload_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/engine/transfer_phases.h"
#include "core/util/sha256.h"
#include "tests/core/engine/http_client_fake.h"

namespace pellumo {
namespace {

using testing::FakeHttpClient;
using testing::phaseEvent;
using testing::progressEvent;
using testing::RecordingListener;

std::string header(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name) {
            return value;
        }
    }
    return "<none>";
}

// The texts go into the JSON as they are, without escaping. That lets a test pass odd entries in
// the uploaded list, but an upload id holding a quote or backslash would break the reply.
std::string initReply(const std::string& uploadId, uint64_t chunkSize, uint64_t chunkCount,
                      const std::string& uploaded = "[]") {
    return R"({"code":0,"data":{"upload_id":")" + uploadId + R"(","chunk_size":)" + std::to_string(chunkSize) +
           R"(,"chunk_count":)" + std::to_string(chunkCount) + R"(,"uploaded_chunks":)" + uploaded + "}}";
}

const std::string kOk = R"({"code":0,"data":{}})";
const std::string kDone = R"({"code":0,"data":{"file_id":"F1","url":"https://cdn/x","width":640,"duration_ms":5}})";

// Each task gets pointers to http_ and listener_, which outlive it because tasks are locals of the
// test body. Tasks made in one test share both, so requests and events pile up, and a loop has to
// clear them or compare with an earlier count.
class UploadTaskTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing::scratchDir(); }

    std::string makeFile(const std::string& bytes, const std::string& name = "in.bin") {
        const auto path = dir_ / name;
        testing::writeFile(path, bytes);
        return path.string();
    }

    // The path argument replaces whatever path the request held, while a name is filled in only if
    // the test gave none.
    UploadTask makeTask(const std::string& path, UploadRequest request = {}) {
        request.path = path;
        if (request.name.empty()) {
            request.name = "in.bin";
        }
        return UploadTask(7, std::move(request), &http_, &listener_);
    }

    // Starts a task over `bytes` and answers its init with the given geometry.
    UploadTask startedTask(const std::string& bytes, uint64_t chunkSize, uint64_t count,
                           const std::string& uploaded = "[]", UploadRequest request = {}) {
        UploadTask task = makeTask(makeFile(bytes), std::move(request));
        task.start();
        // start hashes the file and sends the init before it returns, so the last request is the
        // init.
        http_.reply(task, http_.last().id, 200, initReply("U1", chunkSize, count, uploaded));
        return task;
    }

    // Keeps the order in which the client lists its open requests, since tests rely on it to see
    // which chunk went out first.
    std::vector<std::string> openUrls() const {
        std::vector<std::string> urls;
        for (const auto* s : http_.openRequests()) {
            urls.push_back(s->request.url);
        }
        return urls;
    }

    std::filesystem::path dir_;
    FakeHttpClient http_;
    RecordingListener listener_;
};

TEST_F(UploadTaskTest, EmptyOrUnreadableFileFailsWithLocalFileCodeAndSendsNothing) {
    // The last file exists, but its name is not UTF-8: the path conversion throws inside the job.
    for (const std::string& path : {makeFile("", "empty.bin"), (dir_ / "missing.bin").string(),
                                    makeFile("data", "bad\xff.bin")}) {
        listener_.events.clear();
        UploadTask task = makeTask(path);
        task.start();
        // Phase 1 is announced before the file is touched, so even a missing file reports 1 and
        // then 6 with code -2.
        EXPECT_EQ(listener_.events, (std::vector{phaseEvent(1), phaseEvent(6, -2)})) << path;
        EXPECT_EQ(task.code(), -2);
    }
    EXPECT_TRUE(http_.started.empty());
}

TEST_F(UploadTaskTest, InitBodyIsExactJsonWithoutWhiteSpace) {
    UploadRequest request;
    request.name = "a\"b\\c\n.txt";
    request.mime = "text/plain";
    request.purpose = "avatar";
    const std::string bytes = "hello world!";
    UploadTask task = makeTask(makeFile(bytes), request);
    task.start();

    ASSERT_EQ(http_.started.size(), 1u);
    const HttpRequest& init = http_.last().request;
    EXPECT_EQ(init.method, "POST");
    EXPECT_EQ(init.url, "/v1/files/init");
    ASSERT_EQ(init.headers.size(), 1u);
    EXPECT_EQ(header(init, "Content-Type"), "application/json");
    // The comparison is byte for byte, so it also fixes the order of the keys. Inside the raw
    // string the backslashes are the JSON escapes themselves, and 12 is the length of "hello
    // world!".
    EXPECT_EQ(init.body, R"({"name":"a\"b\\c\n.txt","size":12,"mime":"text/plain","sha256":")" + sha256Hex(bytes) +
                             R"(","purpose":"avatar"})");
    EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(task.sha256(), sha256Hex(bytes));
    EXPECT_EQ(task.size(), 12u);
}

TEST_F(UploadTaskTest, DefaultsMatchTheDocumentedValues) {
    const UploadRequest request;
    EXPECT_EQ(request.purpose, "chat");
    // Other tests lean on these two values: three chunks open at once, and a chunk that fails for
    // good on its fourth refusal, after one first try and three retries.
    EXPECT_EQ(request.maxParallel, 3);
    EXPECT_EQ(request.maxRetries, 3);
}

TEST_F(UploadTaskTest, InstantInitReplyFinishesWithoutChunks) {
    UploadTask task = makeTask(makeFile("0123456789"));
    task.start();
    http_.reply(task, http_.last().id, 200,
                R"({"code":0,"data":{"instant":true,"file_id":"F9","url":"u","thumb_url":"t","blur_hash":"b",)"
                R"("width":3,"height":4,"duration_ms":5}})");

    // The whole file counts as sent although no chunk left, so a progress display ends at 10 of
    // 10. Phases 3 and 4 are skipped.
    EXPECT_EQ(listener_.events, (std::vector{phaseEvent(1), phaseEvent(2), progressEvent(10, 10), phaseEvent(5)}));
    EXPECT_EQ(http_.started.size(), 1u);
    const UploadResult& r = task.result();
    EXPECT_TRUE(r.instant);
    EXPECT_EQ(r.fileId, "F9");
    EXPECT_EQ(r.thumbUrl, "t");
    EXPECT_EQ(r.blurHash, "b");
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.durationMs, 5);
}

TEST_F(UploadTaskTest, InitReplyCodesAndGeometryDecideAcceptance) {
    struct Case {
        const char* reply;
        int32_t expectedCode;  // 0: accepted (phase 3)
    };
    // The file has 10 bytes, so chunks of 4 need exactly 3 (4 + 4 + 2); a count of 2 or 4
    // contradicts the file and is refused. An instant reply without a file_id is refused too. A
    // server code is passed on unchanged, and here even 1005 simply fails, while in the chunk and
    // completion phases it starts a new init.
    const Case cases[] = {
        {R"({"code":0,"data":{"upload_id":"U","chunk_size":4,"chunk_count":3}})", 0},
        {R"({"code":0,"data":{"upload_id":"U","chunk_size":4,"chunk_count":2}})", -3},
        {R"({"code":0,"data":{"upload_id":"U","chunk_size":4,"chunk_count":4}})", -3},
        {R"({"code":0,"data":{"upload_id":"U","chunk_count":3}})", -3},
        {R"({"code":0,"data":{"chunk_size":4,"chunk_count":3}})", -3},
        {R"({"code":0,"data":{"upload_id":"U","chunk_size":-1,"chunk_count":0}})", -3},
        {R"({"code":0,"data":{"instant":true}})", -3},
        {R"({"code":1005,"msg":"gone"})", 1005},
        {R"({"code":6001})", 6001},
        {"<html>", -3},
    };
    for (const Case& c : cases) {
        listener_.events.clear();
        UploadTask task = makeTask(makeFile("0123456789"));
        task.start();
        http_.reply(task, http_.last().id, 200, c.reply);
        EXPECT_EQ(task.phase(), c.expectedCode == 0 ? 3 : 6) << c.reply;
        EXPECT_EQ(task.code(), c.expectedCode) << c.reply;
        task.cancel();
    }
}

TEST_F(UploadTaskTest, InitReplyWithoutResponseOrWithServerErrorPageFailsWithNetworkCode) {
    // Status 0 is a request that got no response. Both cases give -1, as the error page is judged
    // by its status and not by its unreadable body, which would have given -3.
    for (const int32_t status : {0, 502}) {
        UploadTask task = makeTask(makeFile("0123456789"));
        task.start();
        const size_t before = http_.started.size();
        http_.reply(task, http_.last().id, status, "<html>bad gateway</html>");
        EXPECT_EQ(task.code(), -1);
        EXPECT_EQ(http_.started.size(), before);  // the init is never repeated by the job
    }
}

TEST_F(UploadTaskTest, ChunkSizeAboveTheMemoryCapIsRefused) {
    const uint64_t cap = UploadTask::kMaxChunkSize;
    // The cap itself is allowed, and a chunk size far larger than the 10-byte file is fine as long
    // as the count is 1.
    UploadTask accepted = startedTask("0123456789", cap, 1);
    EXPECT_EQ(accepted.phase(), 3);
    UploadTask refused = startedTask("0123456789", cap + 1, 1);
    EXPECT_EQ(refused.phase(), 6);
    EXPECT_EQ(refused.code(), -3);
}

TEST_F(UploadTaskTest, LargeChunksLimitTheBytesInFlight) {
    // A sparse file of four 32 MiB chunks: only two may be held by the client at a time.
    const auto path = dir_ / "sparse.bin";
    testing::writeFile(path, "");
    const uint64_t chunk = 32ull * 1024 * 1024;
    // Three full chunks and one byte more make the count 4. resize_file sets the length without
    // the test having to write about 96 MiB.
    std::filesystem::resize_file(path, 3 * chunk + 1);
    UploadTask task = makeTask(path.string());
    task.start();
    http_.reply(task, http_.last().id, 200, initReply("U1", chunk, 4));
    // The limit of three parallel chunks would allow another one here; the limit on bytes is what
    // stops at two, or 64 MiB.
    EXPECT_EQ(http_.openRequests().size(), 2u);
    http_.reply(task, http_.openRequests().front()->id, 200, kOk);
    // The confirmed chunk gives back its share of the bytes, which makes room for just one more.
    EXPECT_EQ(http_.openRequests().size(), 2u);
    EXPECT_LE(http_.openRequests().size() * chunk, UploadTask::kMaxBytesInFlight);
}

TEST_F(UploadTaskTest, UploadedChunksFromServerAreSkipped) {
    const std::string bytes = "0123456789";
    // Only chunk 1 counts as uploaded, and only once: -1 and 7 lie outside 0..2, and "2" is a
    // string, so chunk 2 is still sent. Progress therefore starts at 4 of 10 bytes.
    UploadTask task = startedTask(bytes, 4, 3, R"([1, 1, -1, 7, "2"])");

    EXPECT_EQ(listener_.events, (std::vector{phaseEvent(1), phaseEvent(2), progressEvent(4, 10), phaseEvent(3)}));
    EXPECT_EQ(openUrls(), (std::vector<std::string>{"/v1/files/upload/U1/chunks/0", "/v1/files/upload/U1/chunks/2"}));
    const auto open = http_.openRequests();
    const HttpRequest& first = open[0]->request;
    EXPECT_EQ(first.method, "PUT");
    EXPECT_EQ(first.body, "0123");
    ASSERT_EQ(first.headers.size(), 2u);
    EXPECT_EQ(first.headers[0].first, "Content-Type");
    EXPECT_EQ(first.headers[0].second, "application/octet-stream");
    EXPECT_EQ(first.headers[1].first, "X-Chunk-Sha256");
    // The hash covers the bytes of this chunk alone, not the file. The last chunk is short, with
    // the two bytes "89" left after 2 * 4.
    EXPECT_EQ(first.headers[1].second, sha256Hex("0123"));
    EXPECT_EQ(open[1]->request.body, "89");
    EXPECT_EQ(header(open[1]->request, "X-Chunk-Sha256"), sha256Hex("89"));
}

TEST_F(UploadTaskTest, AllChunksOnServerGoStraightToCompletion) {
    UploadTask task = startedTask("0123456789", 4, 3, "[0,1,2]");
    // Phase 3 is still announced with nothing to send, and phase 4 follows in the same call, so a
    // listener sees the same order as in a normal upload.
    EXPECT_EQ(listener_.events, (std::vector{phaseEvent(1), phaseEvent(2), progressEvent(10, 10), phaseEvent(3),
                                             phaseEvent(4)}));
    ASSERT_EQ(http_.openRequests().size(), 1u);
    const HttpRequest& complete = http_.openRequests()[0]->request;
    EXPECT_EQ(complete.method, "POST");
    EXPECT_EQ(complete.url, "/v1/files/upload/U1/complete");
    EXPECT_TRUE(complete.headers.empty());
    EXPECT_TRUE(complete.body.empty());
}

TEST_F(UploadTaskTest, ChunksGoOutThreeAtATimeAndCompletionFollowsTheLast) {
    UploadTask task = startedTask("abcdefghij", 2, 5);
    EXPECT_EQ(openUrls(), (std::vector<std::string>{"/v1/files/upload/U1/chunks/0", "/v1/files/upload/U1/chunks/1",
                                                    "/v1/files/upload/U1/chunks/2"}));
    // Answers may come out of order: confirming chunk 1 while 0 and 2 are still open frees one
    // place, and the next waiting chunk, 3, takes it.
    http_.reply(task, http_.openRequests()[1]->id, 200, kOk);  // chunk 1
    EXPECT_EQ(openUrls().back(), "/v1/files/upload/U1/chunks/3");
    EXPECT_EQ(http_.openRequests().size(), 3u);
    // The phase stays 3 until the last open chunk is confirmed; only then may the completion
    // request go out, and it is the only one open.
    while (task.phase() == 3) {
        http_.reply(task, http_.openRequests().front()->id, 200, kOk);
    }
    EXPECT_EQ(task.phase(), 4);
    EXPECT_EQ(task.sent(), 10u);
    EXPECT_EQ(openUrls(), (std::vector<std::string>{"/v1/files/upload/U1/complete"}));
    http_.reply(task, http_.openRequests().front()->id, 200, kDone);
    EXPECT_EQ(task.phase(), 5);
    EXPECT_FALSE(task.result().instant);
    EXPECT_EQ(task.result().fileId, "F1");
    EXPECT_EQ(task.result().width, 640);
    EXPECT_EQ(task.result().height, 0);
    // Progress grows with every confirmed chunk and is not repeated after completion.
    std::vector<uint64_t> done;
    for (const auto& e : listener_.events) {
        if (e.progress) {
            done.push_back(e.a);
        }
    }
    // The first 0 comes with the init reply, then each confirmed chunk adds its 2 bytes.
    EXPECT_EQ(done, (std::vector<uint64_t>{0, 2, 4, 6, 8, 10}));
}

TEST_F(UploadTaskTest, DuplicateChunkConfirmationCountsOnce) {
    UploadTask task = startedTask("abcdefghij", 2, 5);
    const uint64_t id0 = http_.openRequests()[0]->id;
    http_.reply(task, id0, 200, kOk);
    http_.reply(task, id0, 200, kOk);  // no longer in flight: ignored
    // Chunk 0 holds 2 bytes; counting the second answer as well would give 4 and push progress
    // past what the server has.
    EXPECT_EQ(task.sent(), 2u);
}

TEST_F(UploadTaskTest, RetriedChunkGoesAheadOfWaitingChunksUntilItsRetriesAreUsedUp) {
    UploadTask task = startedTask("abcdefghij", 2, 5);
    // Each retry is a new request with a new id, so the id has to be looked up again every round.
    // 0 means that chunk 0 is not open.
    const auto openChunk0 = [&]() -> uint64_t {
        for (const auto* s : http_.openRequests()) {
            if (s->request.url.ends_with("/chunks/0")) {
                return s->id;
            }
        }
        return 0;
    };
    // These three refusals use up the retries. The chunk takes back the place it just freed, so
    // three requests stay open.
    for (int i = 0; i < 3; ++i) {
        const uint64_t id = openChunk0();
        ASSERT_NE(id, 0u);
        http_.reply(task, id, 200, R"({"code":6002})");
        // re-sent at once, ahead of the waiting chunks 3 and 4
        EXPECT_EQ(http_.last().request.url, "/v1/files/upload/U1/chunks/0");
        EXPECT_EQ(task.phase(), 3);
        EXPECT_EQ(http_.openRequests().size(), 3u);
    }
    // The fourth refusal ends the job with the server's code. The two other open chunks are
    // cancelled, and no request stays open, so a failure does not delete the upload on the server.
    http_.reply(task, openChunk0(), 200, R"({"code":6002})");
    EXPECT_EQ(task.phase(), 6);
    EXPECT_EQ(task.code(), 6002);
    EXPECT_TRUE(http_.openRequests().empty());
    EXPECT_EQ(http_.cancelled.size(), 2u);
}

TEST_F(UploadTaskTest, NetworkAndServerBusyCodesAreRetriedOthersFailAtOnce) {
    struct Case {
        int32_t status;
        const char* body;
        bool retried;
        int32_t failCode;
    };
    // Status 0, a 5xx status and code 1003 are worth another try. Code 1004 fails at once under
    // its own number, and a 404 without a readable body gives -3.
    const Case cases[] = {
        {0, "", true, 0},
        {503, "busy", true, 0},
        {200, R"({"code":1003})", true, 0},
        {200, R"({"code":1004})", false, 1004},
        {404, "", false, -3},
    };
    for (const Case& c : cases) {
        UploadTask task = startedTask("abcd", 2, 2);
        // Both chunks are already open, so one more started request can only be the retry.
        const size_t before = http_.started.size();
        http_.reply(task, http_.openRequests()[0]->id, c.status, c.body);
        if (c.retried) {
            EXPECT_EQ(task.phase(), 3) << c.body;
            EXPECT_EQ(http_.started.size(), before + 1) << c.body;
        } else {
            EXPECT_EQ(task.phase(), 6) << c.body;
            EXPECT_EQ(task.code(), c.failCode) << c.body;
        }
        task.cancel();
        // Left in the list, that DELETE would be openRequests()[0] in the next round and get the
        // answer meant for a chunk.
        http_.open.clear();  // the DELETE of the cancel is never answered
    }
}

TEST_F(UploadTaskTest, CompletionReplyWithUploadGoneReinitialisesTwiceThenFails) {
    UploadTask task = startedTask("abcd", 4, 1);
    // Rounds 0 and 1 each start over with a new init, without hashing again; in round 2 the
    // allowance is used up and 1005 becomes the failure code. Without such a limit, a server that
    // keeps losing uploads would keep the job going forever.
    for (int round = 0; round < 3; ++round) {
        http_.reply(task, http_.openRequests()[0]->id, 200, kOk);  // the one chunk
        ASSERT_EQ(task.phase(), 4);
        listener_.events.clear();
        http_.reply(task, http_.openRequests()[0]->id, 200, R"({"code":1005})");
        if (round < 2) {
            EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{2}));
            EXPECT_EQ(http_.last().request.url, "/v1/files/init");
            // The old id is dropped at once, before the new init is answered, since it names an
            // upload the server no longer has.
            EXPECT_TRUE(task.uploadId().empty());
            http_.reply(task, http_.last().id, 200, initReply("U2", 4, 1));
        }
    }
    EXPECT_EQ(task.phase(), 6);
    EXPECT_EQ(task.code(), 1005);
}

TEST_F(UploadTaskTest, ChunkReplyWithUploadGoneCancelsOthersAndReinitialises) {
    UploadTask task = startedTask("abcdefghij", 2, 5, "[4]");
    const auto open = http_.openRequests();
    ASSERT_EQ(open.size(), 3u);
    http_.reply(task, open[0]->id, 200, R"({"code":1005})");
    // The other chunks belong to the lost upload too, so their requests are given up before the
    // new init goes out.
    EXPECT_EQ(http_.cancelled, (std::vector<uint64_t>{open[1]->id, open[2]->id}));
    EXPECT_EQ(task.phase(), 2);
    EXPECT_EQ(http_.last().request.url, "/v1/files/init");
    // Late answers for the abandoned chunks change nothing.
    task.onResponse(open[1]->id, HttpResponse{200, kOk});
    EXPECT_EQ(task.phase(), 2);
    // The new init reply rebuilds the plan.
    http_.reply(task, http_.last().id, 200, initReply("U2", 2, 5, "[0,1,2,3]"));
    // Chunk 4 was listed by the first init reply but not by this one, so it is sent now: nothing
    // known about the old upload carries over.
    EXPECT_EQ(openUrls(), (std::vector<std::string>{"/v1/files/upload/U2/chunks/4"}));
}

TEST_F(UploadTaskTest, CancelDeletesTheServerUploadOnlyOnceItExists) {
    {
        UploadTask task = makeTask(makeFile("abcd"));
        task.start();
        const uint64_t initId = http_.last().id;
        task.cancel();
        // With the init unanswered there is no upload id to name in a DELETE, so cancelling the
        // request is all that happens.
        EXPECT_EQ(http_.cancelled, (std::vector<uint64_t>{initId}));
        EXPECT_EQ(http_.started.size(), 1u);
        EXPECT_EQ(task.phase(), 7);
    }
    http_.started.clear();
    http_.cancelled.clear();
    UploadTask task = startedTask("abcdefghij", 2, 5);
    listener_.events.clear();
    task.cancel();
    // The three open chunks are cancelled and the DELETE is a new request, so it shows up as the
    // last one started.
    EXPECT_EQ(http_.cancelled.size(), 3u);
    EXPECT_EQ(http_.last().request.method, "DELETE");
    EXPECT_EQ(http_.last().request.url, "/v1/files/upload/U1");
    EXPECT_EQ(listener_.events, (std::vector{phaseEvent(7)}));
    // Its answer is not the task's business, and a second cancel does nothing.
    http_.reply(task, http_.last().id, 200, kOk);
    const size_t before = http_.started.size();
    task.cancel();
    EXPECT_EQ(http_.started.size(), before);
    EXPECT_EQ(listener_.events.size(), 1u);
}

TEST_F(UploadTaskTest, CancelAfterFinishDoesNothing) {
    UploadTask task = makeTask(makeFile("abcd"));
    task.start();
    http_.reply(task, http_.last().id, 200, R"({"code":0,"data":{"instant":true,"file_id":"F"}})");
    const auto events = listener_.events;
    task.cancel();
    // Phase 5 is final: a late cancel neither reports phase 7 nor sends a DELETE for the finished
    // file.
    EXPECT_EQ(listener_.events, events);
    EXPECT_EQ(task.phase(), 5);
}

TEST_F(UploadTaskTest, RetryAfterFailureAnnouncesAgainWithoutHashing) {
    UploadTask task = startedTask("abcd", 2, 2);
    // Code 4001 is not among the retried ones, so a single answer brings the task to phase 6, from
    // which retry may start.
    http_.reply(task, http_.openRequests()[0]->id, 200, R"({"code":4001})");
    ASSERT_EQ(task.phase(), 6);
    listener_.events.clear();
    task.retry();
    // No phase 1 here, because the hash from the first run is used again.
    EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{2}));
    EXPECT_EQ(http_.last().request.url, "/v1/files/init");
    // After the failure the old upload id is still known, so cancel would delete it; the
    // new init reply decides what is sent.
    http_.reply(task, http_.last().id, 200, initReply("U3", 2, 2, "[0]"));
    EXPECT_EQ(openUrls(), (std::vector<std::string>{"/v1/files/upload/U3/chunks/1"}));
}

TEST_F(UploadTaskTest, RetryAfterEmptyFileHashesAgain) {
    const std::string path = makeFile("");
    UploadTask task = makeTask(path);
    task.start();
    ASSERT_EQ(task.code(), -2);
    testing::writeFile(path, "now there is data");
    listener_.events.clear();
    task.retry();
    // The first run ended before there was a usable hash, so this retry begins with phase 1 and
    // picks up the new size of 17 bytes.
    EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(task.size(), 17u);
}

TEST_F(UploadTaskTest, RetryAndStartOnlyInTheirPhases) {
    UploadTask task = startedTask("abcd", 2, 2);
    const size_t before = http_.started.size();
    // In phase 3 both calls do nothing; acting on them would send a second init beside the running
    // upload.
    task.retry();
    task.start();
    EXPECT_EQ(http_.started.size(), before);
}

TEST_F(UploadTaskTest, ChunkThatCannotBeReadWholeFailsAndCancelsTheOthers) {
    const std::string path = makeFile("abcdefghij");
    UploadTask task = makeTask(path);
    task.start();
    std::filesystem::resize_file(path, 5);  // shrinks after hashing
    // Five chunks of 2 still match the 10 bytes seen while hashing, so the reply is accepted. The
    // loss shows only when a chunk is read, which happens as it is about to be sent.
    http_.reply(task, http_.last().id, 200, initReply("U1", 2, 5));
    // chunks 0 and 1 went out, chunk 2 (bytes 4..5) could not be read whole
    EXPECT_EQ(task.phase(), 6);
    EXPECT_EQ(task.code(), -2);
    EXPECT_EQ(http_.cancelled.size(), 2u);
    EXPECT_TRUE(http_.openRequests().empty());
}

TEST_F(UploadTaskTest, ForeignAndLateResponsesChangeNothing) {
    UploadTask task = startedTask("abcdefghij", 2, 5);
    const auto events = listener_.events;
    // These ids belong to no request of this task, so even a good answer is ignored.
    task.onResponse(0, HttpResponse{200, kOk});
    task.onResponse(999999999, HttpResponse{200, kOk});
    EXPECT_EQ(listener_.events, events);
    const uint64_t id = http_.openRequests()[0]->id;
    http_.reply(task, http_.openRequests()[1]->id, 200, R"({"code":4000})");
    ASSERT_EQ(task.phase(), 6);
    const auto failed = listener_.events;
    // Chunk 0 was in flight when the failure of chunk 1 ended the job; its late success must not
    // add progress or bring the task back to life.
    task.onResponse(id, HttpResponse{200, kOk});
    EXPECT_EQ(listener_.events, failed);
}

TEST_F(UploadTaskTest, ServerUploadIdIsKeptToOnePathSegment) {
    UploadTask task = makeTask(makeFile("abcd"));
    task.start();
    http_.reply(task, http_.last().id, 200, initReply("../x?y", 4, 1));
    // The slash and the question mark are escaped, so an id from the server can neither climb to
    // another path nor start a query. The dots stay, as they are not the whole segment.
    EXPECT_EQ(http_.last().request.url, "/v1/files/upload/..%2Fx%3Fy/chunks/0");
}

}  // namespace
}  // namespace pellumo
