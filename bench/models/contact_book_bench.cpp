/*
 * Times searching, sorting and loading a contact book on a synthetic list of 5000 friends. The
 * list is JSON computed from the entry index alone, so runs see identical data. The search and
 * sort cases share one book, parsed on first use and only read afterwards, while the load case
 * parses the same JSON into a new book per iteration.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/models/contact_book.h"

namespace {

struct Syllable {
    const char* hanzi;
    const char* pinyin;
};

constexpr Syllable kSurnames[] = {{"张", "zhang"}, {"王", "wang"}, {"李", "li"},     {"赵", "zhao"},
                                  {"陈", "chen"},  {"刘", "liu"},  {"杨", "yang"},   {"黄", "huang"},
                                  {"吴", "wu"},    {"周", "zhou"}, {"徐", "xu"},     {"孙", "sun"}};
constexpr Syllable kGiven[] = {{"伟", "wei"},  {"芳", "fang"}, {"娜", "na"},   {"敏", "min"},  {"静", "jing"},
                               {"丽", "li"},   {"强", "qiang"}, {"磊", "lei"}, {"军", "jun"},  {"洋", "yang"},
                               {"雪", "xue"},  {"婷", "ting"}, {"浩", "hao"},  {"宇", "yu"},   {"晨", "chen"}};
constexpr const char* kLatin[] = {"Alice", "Bob", "Carol", "David", "Erin", "Frank", "Grace", "Heidi",
                                  "Ivan",  "Judy", "Mallory", "Niaj", "Olivia", "Peggy", "Rupert", "Sybil"};

// A Chinese name recurs after 12 * 15 * 15 = 2700 entries and a Latin one after 256, so a list of
// 5000 holds duplicate names under distinct friend_ids. With n = 0 the array is empty.
std::string friendList(int n) {
    std::string out = R"({"friends":[)";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        std::string nickname;
        std::string pinyin;
        std::string abbr;
        std::string initial;
        // One entry in four gets a Latin name: i = 23 takes kLatin[7] and kLatin[1], giving "Heidi
        // Bob".
        if (i % 4 == 3) {
            nickname = std::string(kLatin[i % 16]) + " " + kLatin[(i / 16) % 16];
            pinyin = nickname;
            abbr = std::string(1, nickname[0]);
            initial = std::string(1, nickname[0]);
        } else {
            // The divisors 12 and 180 (12 * 15) make the three indexes turn like the digits of a
            // counter: i = 12 gives 张芳伟 with pinyin zhangfangwei, abbr zfw and initial Z.
            const Syllable& s = kSurnames[i % 12];
            const Syllable& g1 = kGiven[(i / 12) % 15];
            const Syllable& g2 = kGiven[(i / 180) % 15];
            nickname = std::string(s.hanzi) + g1.hanzi + g2.hanzi;
            pinyin = std::string(s.pinyin) + g1.pinyin + g2.pinyin;
            abbr = {s.pinyin[0], g1.pinyin[0], g2.pinyin[0]};
            initial = std::string(1, static_cast<char>(s.pinyin[0] - 'a' + 'A'));
        }
        const std::string remark = (i % 5 == 0) ? "Colleague " + std::to_string(i) : "";
        out += R"({"friend_id":")" + std::to_string(100000 + i) + R"(","remark":")" + remark + R"(","nickname":")" +
               nickname + R"(","avatar_file_id":")" + std::to_string(900000 + i) + R"(","initial":")" + initial +
               R"(","pinyin":")" + pinyin + R"(","pinyin_abbr":")" + abbr + R"(","source":"search","star":)" +
               (i % 40 == 0 ? "true" : "false") + R"(,"tags":[)" + (i % 7 == 0 ? R"("work","team")" : "") +
               R"(],"version":)" + std::to_string(i + 1) + "}";
    }
    out += "]}";
    return out;
}

// The callers fetch the book before their timed loop, so the parse on the first call stays out of
// their figures. A failed load aborts the whole run.
const pellumo::ContactBook& book5000() {
    static const pellumo::ContactBook book = [] {
        pellumo::ContactBook b;
        if (!b.load(friendList(5000))) std::abort();
        return b;
    }();
    return book;
}

// One keystroke each: the queries a user types while looking for someone.
const std::vector<std::string> kQueries = {"z", "zh", "zha", "zhang", "zhangwei", "张", "张伟", "w",
                                           "wx", "Colleague 1", "alice", "a", "nobody here", "王 雪"};

void BM_ContactBookSearchKeystroke(benchmark::State& state) {
    const pellumo::ContactBook& book = book5000();
    const std::string& q = kQueries[static_cast<size_t>(state.range(0))];
    size_t hits = 0;
    for (auto _ : state) {
        auto rows = book.search(q);
        hits = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel(q + " -> " + std::to_string(hits));
}
// The range is inclusive and indexes kQueries, so 0 to 13 must match its 14 entries; a query added
// there needs a higher bound here.
BENCHMARK(BM_ContactBookSearchKeystroke)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);

void BM_ContactBookSorted(benchmark::State& state) {
    const pellumo::ContactBook& book = book5000();
    for (auto _ : state) {
        auto rows = book.sorted();
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ContactBookSorted)->Unit(benchmark::kMicrosecond);

// The book is local to the loop body, so its construction and destruction are timed along with the
// load, while building the JSON is not.
void BM_ContactBookLoad(benchmark::State& state) {
    const std::string json = friendList(5000);
    for (auto _ : state) {
        pellumo::ContactBook book;
        if (!book.load(json)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(book.version);
    }
}
BENCHMARK(BM_ContactBookLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
