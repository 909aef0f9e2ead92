/*
 * Runs download tasks against a fake HTTP client and real files in a scratch folder, with the test
 * playing the server and answering one request at a time. A task first asks for the file's
 * address, digest and size (phase 1), then fetches ranges into a ".part" file (2), checks the
 * digest (3) and ends with the file at its target (4), failed (5) or cancelled (6). The part file
 * is the state that outlives a request, a cancel or a whole task, and its size decides where the
 * next range begins. A reply must carry the id of the request in flight, which is why the tests
 * pass the fake's last one.
 */
#include "core/engine/download_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/util/sha256.h"
#include "tests/core/engine/http_client_fake.h"

namespace pellumo {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpClient;
using testing::phaseEvent;
using testing::progressEvent;
using testing::readFile;
using testing::RecordingListener;
using testing::writeFile;

// Pastes its arguments into the JSON unescaped, so the address and digest must hold no quotes.
// Size is signed, so that tests can send zero or a negative number.
std::string infoReply(const std::string& url, const std::string& sha, int64_t size) {
    return R"({"code":0,"data":{"url":")" + url + R"(","sha256":")" + sha + R"(","size":)" + std::to_string(size) +
           "}}";
}

std::string patterned(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // The i / 7 term keeps the bytes from repeating every 256. Without it all ranges of
        // 4194304 bytes would begin alike, and one written in the wrong place could go unseen;
        // with it byte 0 is 0 and byte 4194304 is 146.
        out[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return out;
}

class DownloadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::scratchDir();
        // The three names must match those the task forms from its target path: the tests prepare
        // and inspect the same files.
        target_ = dir_ / "file.bin";
        part_ = dir_ / "file.bin.part";
        bad_ = dir_ / "file.bin.bad";
    }

    // A small range size lets short contents need several requests: with 4, ten bytes go as 0-3,
    // 4-7 and 8-9. The task holds pointers to the fixture's client and listener and must not
    // outlive them.
    DownloadTask makeTask(int64_t rangeSize = 4194304, const std::string& fileId = "F1") {
        DownloadRequest request;
        request.fileId = fileId;
        request.targetPath = target_.string();
        request.rangeSize = rangeSize;
        return DownloadTask(3, std::move(request), &http_, &listener_);
    }

    // Starts and answers the information request for `content`.
    void startWithInfo(DownloadTask& task, const std::string& content) {
        // Also restarts a task that was cancelled. Afterwards a range request is in flight, unless
        // the part file was already complete or the task failed.
        task.start();
        http_.reply(task, http_.last().id, 200, infoReply("https://cdn/f", sha256Hex(content), content.size()));
    }

    // Answers every range request from `content` as a well-behaved server would.
    void serveRanges(DownloadTask& task, const std::string& content) {
        // Each reply makes the task send its next request before returning, so the last request is
        // again the one to answer. The loop ends when the task leaves phase 2 or has nothing in
        // flight.
        while (task.phase() == 2 && task.currentRequest() != 0) {
            const auto [first, last] = requestedRange();
            // Both ends of a range are inclusive, hence the + 1: 8-9 is two bytes.
            http_.reply(task, http_.last().id, 206, content.substr(first, last - first + 1));
        }
    }

    // Skips the six characters of "bytes=" and splits at the dash: "bytes=4-7" gives 4 and 7. The
    // last request must be a range request; an information request has no header, and at(0) would
    // throw.
    std::pair<uint64_t, uint64_t> requestedRange() const {
        const std::string& value = http_.last().request.headers.at(0).second;
        const size_t dash = value.find('-');
        return {std::stoull(value.substr(6, dash - 6)), std::stoull(value.substr(dash + 1))};
    }

    std::vector<std::string> rangeHeaders() const {
        std::vector<std::string> out;
        for (const auto& s : http_.started) {
            // Information requests carry no headers, which is how they are told from range
            // requests here.
            if (!s.request.headers.empty()) {
                out.push_back(s.request.headers[0].second);
            }
        }
        return out;
    }

    fs::path dir_, target_, part_, bad_;
    FakeHttpClient http_;
    RecordingListener listener_;
};

TEST_F(DownloadTaskTest, DefaultsMatchTheDocumentedValues) {
    const DownloadRequest request;
    EXPECT_EQ(request.rangeSize, 4194304);
    EXPECT_EQ(request.maxRetries, 3);
}

TEST_F(DownloadTaskTest, TenMillionBytesGoInThreeRangesAndLandAtTheTarget) {
    const std::string content = patterned(10000000);
    DownloadTask task = makeTask();
    task.start();
    ASSERT_EQ(http_.started.size(), 1u);
    EXPECT_EQ(http_.last().request.method, "GET");
    EXPECT_EQ(http_.last().request.url, "/v1/files/F1");
    EXPECT_TRUE(http_.last().request.headers.empty());
    http_.reply(task, http_.last().id, 200, infoReply("https://cdn/f?sig=1", sha256Hex(content), 10000000));
    EXPECT_EQ(http_.last().request.url, "https://cdn/f?sig=1");
    EXPECT_EQ(http_.last().request.headers.at(0).first, "Range");
    serveRanges(task, content);

    // Two full ranges cover 8388608 bytes; the third is cut to the remaining 1611392 and ends at
    // the last byte, 9999999.
    EXPECT_EQ(rangeHeaders(), (std::vector<std::string>{"bytes=0-4194303", "bytes=4194304-8388607",
                                                        "bytes=8388608-9999999"}));
    EXPECT_EQ(task.phase(), 4);
    EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(listener_.events[1], progressEvent(0, 10000000));
    EXPECT_EQ(readFile(target_), content);
    EXPECT_FALSE(fs::exists(part_));
}

TEST_F(DownloadTaskTest, PartFileIsResumedFromItsSize) {
    const std::string content = patterned(10000000);
    // Exactly one range is already there, so both the first progress report and the first request
    // start at 4194304.
    writeFile(part_, content.substr(0, 4194304));
    DownloadTask task = makeTask();
    startWithInfo(task, content);
    EXPECT_EQ(listener_.events[1], progressEvent(4194304, 10000000));
    EXPECT_EQ(rangeHeaders(), (std::vector<std::string>{"bytes=4194304-8388607"}));
    serveRanges(task, content);
    EXPECT_EQ(task.phase(), 4);
    EXPECT_EQ(readFile(target_), content);
}

TEST_F(DownloadTaskTest, PartFileLargerThanTheFileIsEmptied) {
    const std::string content = "0123456789";
    writeFile(part_, "this is far too long for the file");
    DownloadTask task = makeTask(4);
    startWithInfo(task, content);
    // A part file longer than the whole cannot be a beginning of it, so nothing is kept. It is
    // emptied before the first range is answered.
    EXPECT_EQ(fs::file_size(part_), 0u);
    EXPECT_EQ(rangeHeaders(), (std::vector<std::string>{"bytes=0-3"}));
    serveRanges(task, content);
    EXPECT_EQ(readFile(target_), content);
}

TEST_F(DownloadTaskTest, CompletePartFileIsVerifiedWithoutAnyRange) {
    const std::string content = "0123456789";
    writeFile(part_, content);
    DownloadTask task = makeTask(4);
    startWithInfo(task, content);
    // Phase 2 is still reported though no range is needed, so a listener sees the same order of
    // phases as in a full download.
    EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(http_.started.size(), 1u);
    EXPECT_EQ(readFile(target_), content);
}

TEST_F(DownloadTaskTest, WholeFileAnswerRewritesThePartFile) {
    const std::string content = "0123456789";
    writeFile(part_, "XYZ");
    DownloadTask task = makeTask(4);
    startWithInfo(task, content);
    EXPECT_EQ(rangeHeaders(), (std::vector<std::string>{"bytes=3-6"}));
    // Status 200 means the body starts at byte 0, not at the 3 that was asked for. It has to
    // replace "XYZ"; appended, it would give a file of 13 bytes.
    http_.reply(task, http_.last().id, 200, content);
    EXPECT_EQ(task.phase(), 4);
    EXPECT_EQ(readFile(target_), content);
}

// Servers that answer and yet never move the file on: each such answer counts against the
// retries, nothing of it is written, and the job ends in a failure the user can retry.
TEST_F(DownloadTaskTest, AnswersThatDoNotAdvanceEndAfterTheRetries) {
    const std::string content = "0123456789" + std::string(90, 'z');
    // Its 20 bytes are more than the range of 4 but fewer than the file's 100, so its length alone
    // shows that it is not the whole file.
    const std::string page = "<html>sign in</html>";  // shorter than the file
    struct Case {
        const char* name;
        std::string held;                                      // the part file before the start
        std::vector<std::pair<int32_t, std::string>> replies;  // to the range requests in turn
        size_t rangeRequests;                                  // how many went out in all
    };
    const Case cases[] = {
        {"a captive portal's page for every range", "", {{200, page}}, 4},
        {"the first bytes again and again", "0123", {{200, "0123"}}, 4},
        {"only the asked range, as 200", "0123", {{200, "4567"}}, 4},
        {"less than the part file holds", "012345", {{200, "01"}}, 4},
        {"a page between server errors", "", {{503, ""}, {200, page}}, 4},
        {"fresh information between pages", "", {{403, ""}, {200, page}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's list grows across tasks, and the range check at the end of each case must see
        // only its own requests.
        http_.started.clear();
        fs::remove(part_);
        if (!c.held.empty()) {
            writeFile(part_, c.held);
        }
        DownloadTask task = makeTask(4);
        startWithInfo(task, content);
        size_t ranges = 0;
        // The bound of 100 turns a task that never gives up into a failed check instead of a test
        // that hangs.
        for (int i = 0; i < 100 && task.currentRequest() != 0; ++i) {
            // A 403 sends the task back for information. That is answered properly and not counted
            // as a range request, so only the range answers use up the retries.
            if (task.phase() == 1) {
                http_.reply(task, http_.last().id, 200, infoReply("https://cdn/f", sha256Hex(content), 100));
                continue;
            }
            // Replies are used in turn, over and over: 503, page, 503, page. The fourth ends the
            // job, so both kinds draw on one count; separate counts would allow more requests.
            const auto& [status, body] = c.replies[ranges % c.replies.size()];
            ++ranges;
            http_.reply(task, http_.last().id, status, body);
        }
        EXPECT_EQ(task.phase(), 5);
        // The last answer was a bad one rather than none at all, hence -3 and not -1.
        EXPECT_EQ(task.code(), -3);
        EXPECT_EQ(ranges, c.rangeRequests);
        EXPECT_EQ(fs::exists(part_) ? readFile(part_) : std::string(), c.held) << "nothing written";
        EXPECT_FALSE(fs::exists(target_));
        for (const std::string& range : rangeHeaders()) {
            // Each request repeats the same range, as nothing was stored: with "012345" held it is
            // bytes=6-9 every time.
            EXPECT_EQ(range, "bytes=" + std::to_string(c.held.size()) + "-" + std::to_string(c.held.size() + 3));
        }
    }
}

TEST_F(DownloadTaskTest, BadRangeRepliesFailWithoutWriting) {
    struct Case {
        int32_t status;
        std::string body;
    };
    // With "01" held the range is 2-9, eight bytes, so the first body of twelve is too long. Each
    // of these ends the task at the first reply, without a retry.
    const Case cases[] = {{206, "0123456789AB"}, {206, ""}, {200, ""}, {404, "0123"}, {416, ""}, {302, "0123"}};
    for (const Case& c : cases) {
        // Written anew for each case, so that all of them start from the same two bytes.
        writeFile(part_, "01");
        DownloadTask task = makeTask(100);
        startWithInfo(task, "0123456789");
        http_.reply(task, http_.last().id, c.status, c.body);
        EXPECT_EQ(task.phase(), 5) << c.status;
        EXPECT_EQ(task.code(), -3) << c.status;
        EXPECT_EQ(readFile(part_), "01") << c.status;
    }
}

TEST_F(DownloadTaskTest, ServerErrorsAreRetriedThreeTimesInARow) {
    const std::string content = "0123456789";
    DownloadTask task = makeTask(4);
    startWithInfo(task, content);
    for (int i = 0; i < 3; ++i) {
        http_.reply(task, http_.last().id, 503, "busy");
        EXPECT_EQ(rangeHeaders().back(), "bytes=0-3");
    }
    http_.reply(task, http_.last().id, 206, "0123");  // a stored range resets the count
    for (int i = 0; i < 3; ++i) {
        // Status 0 stands for no response at all and counts like a server error. Six failures pass
        // in this test only because the stored range between them reset the count to zero.
        http_.reply(task, http_.last().id, i == 1 ? 0 : 500, "");
        EXPECT_EQ(rangeHeaders().back(), "bytes=4-7");
        EXPECT_EQ(task.phase(), 2);
    }
    http_.reply(task, http_.last().id, 503, "busy");
    EXPECT_EQ(task.phase(), 5);
    EXPECT_EQ(task.code(), -1);
    // Failing keeps what was stored, so a later start can go on from byte 4.
    EXPECT_EQ(readFile(part_), "0123");
}

TEST_F(DownloadTaskTest, ForbiddenFetchesFreshInformationThenGivesUp) {
    const std::string content = "0123456789";
    DownloadTask task = makeTask(4);
    startWithInfo(task, content);
    for (int i = 0; i < 3; ++i) {
        // Cleared so that the phases below show only what this 403 caused: back to 1, before the
        // information is answered.
        listener_.events.clear();
        http_.reply(task, http_.last().id, 403, "");
        EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{1}));
        EXPECT_EQ(http_.last().request.url, "/v1/files/F1");
        // A different address each round proves that the task uses the newest one and not the one
        // that was refused.
        const std::string url = "https://cdn/f" + std::to_string(i);
        http_.reply(task, http_.last().id, 200, infoReply(url, sha256Hex(content), 10));
        EXPECT_EQ(http_.last().request.url, url);
    }
    // The fourth refusal ends it, with a code of its own instead of the -1 of server errors.
    http_.reply(task, http_.last().id, 403, "");
    EXPECT_EQ(task.phase(), 5);
    EXPECT_EQ(task.code(), 1004);
}

TEST_F(DownloadTaskTest, InformationFailures) {
    const std::string sha(64, 'a');
    struct Case {
        int32_t status;
        std::string body;
        int32_t code;
    };
    // Dropping one character leaves a digest of 63, one short. A size sent as text is refused even
    // though it reads as a number. Only the server's own error code, 6004, is passed on; the other
    // cases become -3.
    const Case cases[] = {
        {200, infoReply("u", sha.substr(1), 10), -3},
        {200, R"({"code":0,"data":{"sha256":")" + sha + R"(","size":10}})", -3},
        {200, infoReply("u", sha, 0), -3},
        {200, infoReply("u", sha, -5), -3},
        {200, R"({"code":0,"data":{"url":"u","sha256":")" + sha + R"(","size":"10"}})", -3},
        {404, R"({"code":6004,"msg":"no such file"})", 6004},
        {200, "not json", -3},
    };
    for (const Case& c : cases) {
        DownloadTask task = makeTask();
        task.start();
        // Taken after the start, so an equal count later means that the bad answer led to neither
        // a retry nor a range request.
        const size_t before = http_.started.size();
        http_.reply(task, http_.last().id, c.status, c.body);
        EXPECT_EQ(task.phase(), 5) << c.body;
        EXPECT_EQ(task.code(), c.code) << c.body;
        EXPECT_EQ(http_.started.size(), before) << c.body;
    }
}

TEST_F(DownloadTaskTest, InformationWithoutResponseIsRetried) {
    DownloadTask task = makeTask();
    task.start();
    for (int i = 0; i < 3; ++i) {
        listener_.events.clear();
        http_.reply(task, http_.last().id, i == 0 ? 0 : 502, "<html>");
        EXPECT_EQ(listener_.phases(), (std::vector<int32_t>{1}));
    }
    http_.reply(task, http_.last().id, 0, "");
    EXPECT_EQ(task.code(), -1);
    // The first request and three retries.
    EXPECT_EQ(http_.started.size(), 4u);
}

TEST_F(DownloadTaskTest, DigestMismatchSetsTheFileAsideAndRestartsFromZero) {
    const std::string content = "0123456789";
    DownloadTask task = makeTask(100);
    task.start();
    // The size is right and the digest is well formed but belongs to another text, so only the
    // final comparison can fail.
    http_.reply(task, http_.last().id, 200, infoReply("u", sha256Hex("something else"), 10));
    http_.reply(task, http_.last().id, 206, content);
    EXPECT_EQ(task.phase(), 5);
    EXPECT_EQ(task.code(), -4);
    EXPECT_EQ(task.received(), 0u);
    // The complete but wrong file must leave the part file's name. Left there, the next start
    // would find all ten bytes, ask for nothing and fail in the same way again.
    EXPECT_EQ(readFile(bad_), content);
    EXPECT_FALSE(fs::exists(part_));
    EXPECT_FALSE(fs::exists(target_));

    task.start();
    http_.reply(task, http_.last().id, 200, infoReply("u", sha256Hex(content), 10));
    // The range size of 100 is cut to the file's ten bytes.
    EXPECT_EQ(rangeHeaders().back(), "bytes=0-9");
}

TEST_F(DownloadTaskTest, UpperCaseDigestNeverMatches) {
    std::string upper = sha256Hex("0123456789");
    for (char& c : upper) {
        // Passing a negative char to toupper is undefined, hence the cast to unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    DownloadTask task = makeTask(100);
    task.start();
    http_.reply(task, http_.last().id, 200, infoReply("u", upper, 10));
    http_.reply(task, http_.last().id, 206, "0123456789");
    // The information itself is accepted, or the code would be -3; it is the comparison at the end
    // that tells upper from lower case.
    EXPECT_EQ(task.code(), -4);
}

TEST_F(DownloadTaskTest, CancelKeepsThePartFileForALaterStart) {
    const std::string content = "0123456789";
    DownloadTask task = makeTask(4);
    startWithInfo(task, content);
    http_.reply(task, http_.last().id, 206, "0123");
    // Kept now because the late reply below has to carry the id of the request that cancel gives
    // up.
    const uint64_t inFlight = http_.last().id;
    listener_.events.clear();
    task.cancel();
    EXPECT_EQ(listener_.events, (std::vector{phaseEvent(6)}));
    EXPECT_EQ(http_.cancelled, (std::vector<uint64_t>{inFlight}));
    task.onResponse(inFlight, HttpResponse{206, "4567"});  // abandoned: ignored
    EXPECT_EQ(readFile(part_), "0123");
    // A second cancel reports nothing, so a listener sees phase 6 once.
    task.cancel();
    EXPECT_EQ(listener_.events.size(), 1u);

    startWithInfo(task, content);
    EXPECT_EQ(rangeHeaders().back(), "bytes=4-7");
    serveRanges(task, content);
    EXPECT_EQ(readFile(target_), content);
}

TEST_F(DownloadTaskTest, ForeignResponsesAndRepeatedStartsChangeNothing) {
    DownloadTask task = makeTask();
    task.start();
    const auto events = listener_.events;
    // Id 0 is what currentRequest() gives when nothing is in flight; it must not match a running
    // request either.
    task.onResponse(0, HttpResponse{200, "{}"});
    task.onResponse(http_.last().id + 1000, HttpResponse{200, "{}"});
    // A start while the task is running sends no second request and reports no phase.
    task.start();
    EXPECT_EQ(listener_.events, events);
    EXPECT_EQ(http_.started.size(), 1u);
}

TEST_F(DownloadTaskTest, FileIdIsOnePercentEncodedPathSegment) {
    // Encoding the slashes keeps "../../users/me" a single segment, in which dots may stay. An id
    // of just ".." would still be read as the parent folder, so there the dots are encoded too.
    // Text beyond ASCII is encoded byte by byte.
    const std::pair<const char*, const char*> cases[] = {
        {"abc-DEF_1.2~", "/v1/files/abc-DEF_1.2~"},
        {"../../users/me", "/v1/files/..%2F..%2Fusers%2Fme"},
        {"..", "/v1/files/%2E%2E"},
        {"a b?c#d%", "/v1/files/a%20b%3Fc%23d%25"},
        {"\xE4\xB8\xAD", "/v1/files/%E4%B8%AD"},
    };
    for (const auto& [id, url] : cases) {
        DownloadTask task = makeTask(4194304, id);
        task.start();
        EXPECT_EQ(http_.last().request.url, url);
    }
}

TEST_F(DownloadTaskTest, TargetPathThatIsNotUtf8FailsWithLocalFileCode) {
    DownloadRequest request;
    request.fileId = "F";
    request.targetPath = (dir_ / "bad\xff").string();
    writeFile(dir_ / "bad\xff.part", "0123");  // exists, but its name is not UTF-8
    DownloadTask task(1, std::move(request), &http_, &listener_);
    task.start();
    // The digest only has to be well formed: the task fails over the local path before any content
    // could be compared.
    http_.reply(task, http_.last().id, 200, infoReply("u", std::string(64, 'a'), 10));
    EXPECT_EQ(task.phase(), 5);
    EXPECT_EQ(task.code(), -2);
}

TEST_F(DownloadTaskTest, UnwritablePartFileFailsWithLocalFileCode) {
    // A folder cannot be opened for writing as a file. The server's answers are all good here, so
    // -2 tells a local failure from no answer (-1) and a bad one (-3).
    fs::create_directories(part_);  // a folder where the part file should be
    DownloadTask task = makeTask(4);
    startWithInfo(task, "0123456789");
    http_.reply(task, http_.last().id, 206, "0123");
    EXPECT_EQ(task.phase(), 5);
    EXPECT_EQ(task.code(), -2);
}

}  // namespace
}  // namespace pellumo
