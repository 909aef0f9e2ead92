/*
 * Times a conversation book on a generated server list: loading with ordering, ordering alone, and
 * merging a newer pass into a loaded book. Two further cases parse the same JSON without a book,
 * so the reader's cost can be set against the full load. The cases take their input from one
 * generator, which depends only on the item count, and build it before the timed loop, so their
 * figures compare like with like.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/models/conversation_book.h"
#include "core/util/json.h"

namespace {

// A sync pass of n conversations shaped like the server's list, with a mix of message kinds.
std::string conversationList(int n) {
    static const char* kMessages[] = {
        R"({"type":"MSG_TEXT","text":{"text":"See you tomorrow at the station, bring the tickets"}})",
        R"({"type":"MSG_IMAGE","media":{"file_id":"88123","name":"IMG_2024.jpg","width":1280,"height":960}})",
        R"({"type":"MSG_FILE","media":{"file_id":"88124","name":"quarterly report.pdf","size":"1048576"}})",
        R"({"type":"MSG_SYSTEM","system":{"text":"","key":"group.sys.joined","args":{"name":"Ann","by":"Bo"}}})",
        R"({"type":"MSG_VOICE","media":{"file_id":"88125","duration_ms":4200}})",
        R"({"type":"MSG_TEXT","text":{"text":"\u597d\u7684\uff0c\u660e\u5929\u89c1"},"recalled":true,"recalled_by":"1001"})",
    };
    std::string out = R"({"conversations":[)";
    // 520 bytes per conversation is only an estimate that saves regrowth; a longer list still
    // fits. n must not be negative, as the cast would turn it into a huge size.
    out.reserve(static_cast<size_t>(n) * 520);
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        const std::string id = (i % 3 == 0) ? "g_" + std::to_string(100000 + i) : "s_1000_" + std::to_string(2000 + i);
        // Scatters the send times so that list order is not time order: i = 12 lands 95028 seconds
        // after the base, i = 13 only 2947. 7919 shares no factor with 100000, so times stay
        // distinct for up to 100000 items. The product is an int, which limits i to 271181.
        const long long time = 1700000000000LL + static_cast<long long>((i * 7919) % 100000) * 1000;
        out += R"({"conv_id":")" + id + R"(","conv_type":")" + (i % 3 == 0 ? "CONV_GROUP" : "CONV_SINGLE") +
               R"(","pinned":)" + (i % 97 == 0 ? "true" : "false") + R"(,"muted":)" + (i % 11 == 0 ? "true" : "false") +
               R"(,"archived":)" + (i % 23 == 0 ? "true" : "false") + R"(,"hidden":false,"marked_unread":false,)" +
               R"("chat_lock":)" + (i % 50 == 0 ? "true" : "false") + R"(,"removed":false,"removed_reason":"",)" +
               R"("removed_by":"0","background_file_id":"","pinned_note_id":"0","max_seq":")" +
               std::to_string(500 + i) + R"(","read_seq":")" + std::to_string(490 + i) + R"(","unread":)" +
               std::to_string(i % 10) + R"(,"version":")" + std::to_string(10 + i) + R"(","last_message":{)" +
               R"("conv_id":")" + id + R"(","seq":")" + std::to_string(500 + i) + R"(","sender_id":"1000",)" +
               R"("send_time_ms":")" + std::to_string(time) + R"(",)" + (kMessages[i % 6] + 1) + "}";
    }
    out += "]}";
    return out;
}

// A new book per iteration keeps each load a first load rather than a merge. Both orderings are
// timed with it, and "bytes" reports the size of the JSON input.
void BM_ConversationBookLoadAndOrder(benchmark::State& state) {
    const std::string json = conversationList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pellumo::ConversationBook book;
        book.listRemoved = true;
        if (!book.load(json)) state.SkipWithError("load failed");
        auto rows = book.orderedDefault();
        auto archived = book.orderedAlt();
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(archived.data());
    }
    state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_ConversationBookLoadAndOrder)->Arg(10000)->Unit(benchmark::kMillisecond);

// The share of the core JSON reader in the load above.
void BM_ConversationListParseOnly(benchmark::State& state) {
    const std::string json = conversationList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pellumo::JsonDocument document;
        const bool accepted = document.parse(json);
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(BM_ConversationListParseOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same list read into a JsonValue tree, which the load no longer builds.
void BM_ConversationListParseTree(benchmark::State& state) {
    const std::string json = conversationList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto root = pellumo::parseJson(json);
        benchmark::DoNotOptimize(root.has_value());
    }
}
BENCHMARK(BM_ConversationListParseTree)->Arg(10000)->Unit(benchmark::kMillisecond);

// The load happens once before the loop, so only the ordering of an already filled book is timed.
void BM_ConversationBookOrderOnly(benchmark::State& state) {
    pellumo::ConversationBook book;
    if (!book.load(conversationList(static_cast<int>(state.range(0))))) state.SkipWithError("load failed");
    for (auto _ : state) {
        auto rows = book.orderedDefault();
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ConversationBookOrderOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

// Merging a second pass of the same list (every item newer) into a loaded book.
void BM_ConversationBookMergeNewerPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string first = conversationList(n);
    std::string second = first;
    for (size_t pos = 0; (pos = second.find(R"("version":")", pos)) != std::string::npos;) {
        // 11 is the length of the searched text, so pos lands on the first digit: "10" becomes
        // "910". The next search starts at the inserted 9 and cannot find the same field again.
        pos += 11;
        second.insert(pos, 1, '9');  // a leading digit more: every version grows
    }
    pellumo::ConversationBook base;
    if (!base.load(first)) state.SkipWithError("load failed");
    for (auto _ : state) {
        // Loading changes the book, so each iteration needs a fresh copy of base; otherwise the
        // second one would meet versions it already holds. The copy is made with the clock
        // stopped, leaving it out of the merge time.
        state.PauseTiming();
        pellumo::ConversationBook book = base;
        state.ResumeTiming();
        if (!book.load(second)) state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(book.maxVersion);
    }
}
BENCHMARK(BM_ConversationBookMergeNewerPass)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
