/*
 * Tests four helpers that work independently: request ids, hashing of files, conversion of UTF-8
 * text to a path, and turning an HTTP reply into an error code plus its data. The id tests read a
 * counter shared by the whole process, so their order matters. The file tests run in a fixture
 * that gives them a scratch directory, and they compare sha256File with sha256Hex over the same
 * bytes. The path and reply tests work from tables of inputs.
 */
#include "core/util/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/util/json.h"
#include "core/util/sha256.h"

namespace pellumo {
namespace {

namespace fs = std::filesystem;

// Keep first: ids count from 1 in a fresh process.
TEST(NextRequestId, CountsFromOne)
{
    // These values are absolute, so an earlier call to nextRequestId in the process, or a second
    // run of this test within it, breaks them.
    EXPECT_EQ(nextRequestId(), 1u);
    EXPECT_EQ(nextRequestId(), 2u);
    EXPECT_EQ(nextRequestId(), 3u);
}

TEST(NextRequestId, ConcurrentCallersNeverShareAnId)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    // One list per thread, created before the threads start, so each thread appends to its own
    // list without a lock and the outer vector never moves.
    std::vector<std::vector<std::uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. ids can be captured by
        // reference because the threads are joined before it goes away.
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[static_cast<std::size_t>(t)].push_back(nextRequestId());
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::uint64_t> all;
    for (const auto& list : ids) {
        // Within one thread the ids have to rise in call order. Equal neighbours would pass here,
        // but the size of the set below exposes them.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // No gaps either: the span from lowest to highest must equal the 160000 ids taken. This holds
    // from any starting point, for example 4 to 160003 after the test above.
    EXPECT_EQ(*all.rbegin() - *all.begin() + 1, all.size());
    EXPECT_NE(all.count(0), 1u);
}

// Gives each test an empty directory of its own and deletes it afterwards. Paths built from dir_
// are valid only between SetUp and TearDown.
class TransferFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("PELLUMO_TEST_TMP");
        const fs::path base = root != nullptr ? fs::path(root) : fs::temp_directory_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite name, test name and a hash of the thread id make up the directory name, which
        // keeps different tests apart under the same base.
        dir_ = base / ("util_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                       std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
        // Clears what an interrupted run may have left. These calls throw on failure, so a test
        // does not go on with a stale or missing directory.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Uses the form that reports through an error code, so a failed cleanup does not turn a
        // passing test into a failing one.
        fs::remove_all(dir_, ignored);
    }
    std::string write(const std::string& name, const std::string& content)
    {
        // The u8string marks the bytes of name as UTF-8, so the path is built from them as such
        // and not in the platform's own narrow encoding.
        const std::string path = (dir_ / fs::path(std::u8string(name.begin(), name.end()))).string();
        // The stream is a temporary that closes at the end of this statement, so the content has
        // been handed to the file system before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    fs::path dir_;
};

TEST_F(TransferFiles, HashesEmptyFile)
{
    const std::string path = write("empty.bin", "");
    std::string digest;
    // Starts nonzero so that the check for 0 proves sha256File really wrote the size of an empty
    // file.
    std::uint64_t size = 99;
    ASSERT_TRUE(sha256File(path, digest, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(TransferFiles, HashesFilesAroundTheReadBlockSize)
{
    // One byte below, exactly at and one byte above 1048576, then three blocks and 5 bytes, to
    // catch a lost tail or a needless extra block.
    for (const std::size_t length : {std::size_t{1}, std::size_t{1048575}, std::size_t{1048576},
                                     std::size_t{1048577}, std::size_t{3 * 1048576 + 5}}) {
        std::string content(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            content[i] = static_cast<char>((i * 31 + length) & 0xFF);
        const std::string path = write("block_" + std::to_string(length), content);
        std::string digest;
        std::uint64_t size = 0;
        ASSERT_TRUE(sha256File(path, digest, size)) << length;
        EXPECT_EQ(size, length);
        EXPECT_EQ(digest, sha256Hex(content)) << length;
    }
}

TEST_F(TransferFiles, KeepsBytesExactlyWithoutNewlineTranslation)
{
    // The explicit 16 is needed because the text contains a zero byte. CR LF and 0x1A are the
    // bytes that a text-mode read on Windows would alter or take as the end of the file.
    const std::string content("line\r\nnext\n\x1a\0end", 16);
    const std::string path = write("crlf.txt", content);
    std::string digest;
    std::uint64_t size = 0;
    ASSERT_TRUE(sha256File(path, digest, size));
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(digest, sha256Hex(content));
}

// Both outputs must keep their earlier values on failure, so a caller never sees a half-filled
// result.
TEST_F(TransferFiles, MissingFileLeavesOutputsAlone)
{
    std::string digest = "unchanged";
    std::uint64_t size = 1234;
    EXPECT_FALSE(sha256File((dir_ / "missing.bin").string(), digest, size));
    EXPECT_EQ(digest, "unchanged");
    EXPECT_EQ(size, 1234u);
}

TEST_F(TransferFiles, UnreadableDirectoryIsAFailure)
{
    std::string digest = "unchanged";
    std::uint64_t size = 0;
    // On Linux a directory can be opened for reading and fails only at the first read, so a read
    // error has to be told apart from a normal end of file. Otherwise this would return the digest
    // of empty input.
    EXPECT_FALSE(sha256File(dir_.string(), digest, size));
    EXPECT_EQ(digest, "unchanged");
}

TEST_F(TransferFiles, ReadsChineseFileNames)
{
    const std::string name = "\xE5\x9B\xBE\xE7\x89\x87 \xF0\x9F\x98\x80.png";
    const std::string path = write(name, "pixels");
    std::string digest;
    std::uint64_t size = 0;
    ASSERT_TRUE(sha256File(path, digest, size));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(digest, sha256Hex("pixels"));
}

TEST_F(TransferFiles, InvalidUtf8PathThrows)
{
    std::string digest;
    std::uint64_t size = 0;
    // A path that is not UTF-8 is reported by an exception, unlike a missing file, which returns
    // false, so callers have two kinds of failure to handle.
    EXPECT_THROW((void)sha256File((dir_ / "bad").string() + "\xFF", digest, size), fs::filesystem_error);
}

TEST(Utf8Path, KeepsValidTextAsIs)
{
    // The byte runs hold the first and last code points of each encoded length and both neighbours
    // of the surrogate range: U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000 and
    // U+10FFFF.
    for (const std::string text : {"", "/tmp/a b/c.txt", "C:\\Users\\\xE5\xBC\xA0\xE4\xB8\x89\\file.txt",
                                   "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
                                   "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"}) {
        // native() is compared with a std::string, which fits platforms whose paths are stored as
        // narrow characters.
        EXPECT_EQ(utf8Path(text).native(), text);
    }
}

TEST(Utf8Path, RefusesBytesThatAreNotUtf8)
{
    const char* const cases[] = {
        "\xFF",              // never a UTF-8 byte
        "a\x80",             // stray continuation byte
        "\xC0\xAF",          // overlong '/'
        "\xC1\xBF",          // overlong
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xF0\x80\x80\xAF",  // overlong four-byte form
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",  // lead byte past the range
        "\xED\xA0\x80",      // UTF-16 surrogate
        "\xE4\xB8",          // cut short
        "\xE4\x41\xAD",      // continuation missing in the middle
        "ok\xF0\x9F\x98",    // cut short at the end
    };
    for (const char* text : cases) {
        try {
            (void)utf8Path(text);
            // Records the failure without leaving the loop, so the remaining sequences are still
            // tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(std::errc::illegal_byte_sequence));
            // The wording of the message is checked as well as the code, so changing either one
            // breaks this test.
            EXPECT_NE(std::string(error.what()).find("Cannot convert character sequence"), std::string::npos);
        }
    }
}

struct ReplyCase {
    std::int32_t status;
    std::string body;
    std::int32_t code;
    bool dataTouched;
    std::string expectedData;  // member "k" of the output, when touched
};

TEST(ApiErrorCode, MapsRepliesToCodes)
{
    // Status 0 gives -1 even with a good body. Otherwise a numeric code in the body wins over the
    // status, as 500 with 6003 shows. Without one, the 5xx replies give -1 and the rest -3. The
    // code is cut to 32 bits, so 4294967297, which is 2^32 + 1, becomes 1. Only code 0 writes the
    // output; an error code leaves it alone even when the body has data.
    const std::vector<ReplyCase> cases = {
        {0, R"({"code":0,"data":{"k":"x"}})", -1, false, ""},
        {502, "<html>Bad Gateway</html>", -1, false, ""},
        {500, "", -1, false, ""},
        {499, "", -3, false, ""},
        {404, "", -3, false, ""},
        {200, "[1,2]", -3, false, ""},
        {200, "not json", -3, false, ""},
        {200, R"({"code":"0"})", -3, false, ""},
        {503, R"({"code":"0"})", -1, false, ""},
        {200, R"({"msg":"ok"})", -3, false, ""},
        {200, R"({"code":0,"data":{"k":"v"}})", 0, true, "v"},
        {200, R"({"code":0,"msg":"ok"})", 0, true, ""},
        {400, R"({"code":1001,"msg":"bad","data":{"k":"v"}})", 1001, false, ""},
        {500, R"({"code":6003})", 6003, false, ""},
        {200, R"({"code":2.9})", 2, false, ""},
        {200, R"({"code":4294967297})", 1, false, ""},
        {-5, "", -3, false, ""},
    };
    for (const auto& c : cases) {
        // Prefilled with a string so that three outcomes can be told apart: left alone, reset to
        // null, and replaced by the reply's data. An empty stringValue afterwards shows that the
        // old value was replaced as a whole and not merged.
        JsonValue data;
        data.kind = JsonKind::String;
        data.stringValue = "sentinel";
        EXPECT_EQ(apiErrorCode(HttpResponse{c.status, c.body}, data), c.code) << c.status << " " << c.body;
        if (!c.dataTouched) {
            EXPECT_EQ(data.stringValue, "sentinel") << c.body;
        } else if (c.expectedData.empty()) {
            // An empty expectedData on a touched output stands for a successful reply without a
            // data member, which must give null and not the old value.
            EXPECT_EQ(data.kind, JsonKind::Null) << c.body;
            EXPECT_TRUE(data.stringValue.empty());
        } else {
            EXPECT_EQ(data.kind, JsonKind::Object);
            EXPECT_TRUE(data.stringValue.empty());
            EXPECT_EQ(data.get("k").stringOr(""), c.expectedData);
        }
    }
}

TEST(ApiErrorCode, TakesTheLastDataMember)
{
    JsonValue data;
    // With data given twice, the array after code wins over the 1 before it, in line with how get
    // treats duplicate keys.
    EXPECT_EQ(apiErrorCode(HttpResponse{200, R"({"data":1,"code":0,"data":[true]})"}, data), 0);
    ASSERT_EQ(data.kind, JsonKind::Array);
    EXPECT_EQ(data.items.size(), 1u);
}

}  // namespace
}  // namespace pellumo
