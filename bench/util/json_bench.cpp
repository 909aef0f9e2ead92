// parseJson (and the flat JsonDocument) against QJsonDocument::fromJson on the same ~1 MB
// conversation-list reply.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/util/json.h"

namespace {

// Raw UTF-8, pasted into the reply without escaping, so an entry must not hold a bare quote or
// backslash. makeReply picks with r % 6, so the count there has to change with this list.
const char* const kNames[] = {
    "\xE5\xBC\xA0\xE4\xB8\x89",                                          // 张三
    "\xE4\xBA\xA7\xE5\x93\x81\xE8\xAE\xA8\xE8\xAE\xBA\xE7\xBE\xA4",      // 产品讨论群
    "Weekend hiking crew",
    "\xE6\x9D\x8E\xE5\x9B\x9B (Lee)",                                    // 李四 (Lee)
    "Design \xC2\xB7 Review \xF0\x9F\x8E\xA8",
    "\xE5\xAE\xB6\xE4\xBA\xBA\xE2\x9D\xA4",                              // 家人❤
};

const char* const kTexts[] = {
    "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x98\x8E\xE5\xA4\xA9\xE8\xA7\x81",  // 你好，明天见
    "See you at 7 \\ud83d\\ude00",
    "The build is green again, merging \\\"release/0.1\\\" now",
    "\xE5\x9B\xBE\xE7\x89\x87",                                                  // 图片
    "ok",
    "Line one\\nLine two\\twith tab",
};

std::string makeReply()
{
    std::string out = R"({"code":0,"msg":"ok","data":{"items":[)";
    // A fixed seed gives the same text on every run, so results can be compared. It must not be
    // zero: the shifts and xors below would then yield zero forever.
    std::uint64_t seed = 88172645463325252ull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // The size is tested before each item, so the text ends past 1 MiB (1,048,576 bytes) by at
    // most one item and the closing part.
    for (int i = 0; out.size() < 1024 * 1024; ++i) {
        if (i > 0)
            out += ',';
        // One draw serves the whole item; the fields take different shifts and remainders of it.
        const std::uint64_t r = next();
        const int type = 1 + static_cast<int>(r % 3);
        const std::uint64_t self = 10000000 + r % 900000;
        const std::uint64_t peer = 10000000 + (r >> 20) % 900000;
        // For r = 100, r % 3 is 1, so the type is 2 and the id "g_100". Type 1 joins the two user
        // ids instead, and type 3 takes the prefix "c_".
        std::string conv = type == 1 ? "s_" + std::to_string(self) + "_" + std::to_string(peer)
                                     : (type == 2 ? "g_" : "c_") + std::to_string(r % 100000);
        out += R"({"conv_id":")" + conv + R"(","type":)" + std::to_string(type);
        out += R"(,"name":")" + std::string(kNames[r % 6]) + " " + std::to_string(i) + '"';
        out += R"(,"avatar":"https://cdn.pellumo.invalid/avatar/)" + std::to_string(r % 1000003) + R"(.jpg")";
        out += R"(,"unread":)" + std::to_string((r >> 8) % 120);
        out += R"(,"pinned":)" + std::string((r & 16) ? "true" : "false");
        out += R"(,"muted":)" + std::string((r & 32) ? "true" : "false");
        out += R"(,"updated_at_ms":)" + std::to_string(1700000000000 + (r >> 24) % 100000000);
        // The fraction is not padded: a remainder of 5 gives ".5", not ".05". Either way it is a
        // valid JSON number.
        out += R"(,"score":)" + std::to_string((r >> 12) % 1000) + "." + std::to_string(r % 100);
        out += R"(,"last_msg":{"seq":)" + std::to_string((r >> 4) % 5000000);
        // Quoted because the digits of r and its complement together are far too long for a 64-bit
        // integer.
        out += R"(,"client_msg_id":")" + std::to_string(r) + std::to_string(~r) + '"';
        out += R"(,"sender_id":)" + std::to_string(self);
        out += R"(,"msg_type":)" + std::to_string(1 + (r >> 33) % 9);
        out += R"(,"preview":")" + std::string(kTexts[(r >> 40) % 6]) + '"';
        out += R"(,"sent_at_ms":)" + std::to_string(1700000000000 + (r >> 30) % 100000000);
        out += R"(,"recalled":false,"mentions":[)" + std::to_string(self) + "," + std::to_string(peer) + "]}";
        out += R"(,"draft":null,"tags":["work","\u7fa4"]})";
    }
    out += R"(],"has_more":true,"next_cursor":"eyJwYWdlIjoyfQ=="}})";
    return out;
}

// Built on the first call and then shared. Each benchmark fetches it before its loop, which keeps
// the building out of the timing.
const std::string& reply()
{
    static const std::string text = makeReply();
    return text;
}

void BM_ParseJson(benchmark::State& state)
{
    const std::string& text = reply();
    // An untimed trial parse, so that a refused reply is reported instead of the speed of failing.
    if (!pellumo::parseJson(text)) {
        state.SkipWithError("reply not accepted");
        return;
    }
    for (auto _ : state) {
        // The value dies at the end of each pass, so freeing it is part of the measured time.
        auto value = pellumo::parseJson(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);

// The flat reader that large lists use: the same text without building a JsonValue tree.
void BM_JsonDocumentParse(benchmark::State& state)
{
    const std::string& text = reply();
    for (auto _ : state) {
        // A new document each pass, so no pass can reuse storage from the one before; its
        // construction and destruction are timed too.
        pellumo::JsonDocument document;
        const bool accepted = document.parse(text);
        benchmark::DoNotOptimize(accepted);
        if (!accepted)
            state.SkipWithError("reply not accepted");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonDocumentParse)->Unit(benchmark::kMillisecond);

void BM_QtFromJson(benchmark::State& state)
{
    const std::string& text = reply();
    // Wraps the text without copying it, which holds because the static string outlives the
    // benchmark. Qt thus reads the very same bytes.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    QJsonParseError error{};
    if (QJsonDocument::fromJson(bytes, &error).isNull()) {
        state.SkipWithError("Qt refused the reply");
        return;
    }
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QtFromJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
