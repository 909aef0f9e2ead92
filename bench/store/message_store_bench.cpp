// Store benchmarks: a 1000-message sync page through the engine's write path against a raw
// prepared-statement insert, and search / open on a file of 1,000,000 messages and on one of
// 10,000,000 (in 50,000 conversations), with the file reads SQLite makes per search.
//
// The large files are built once under $PELLUMO_BENCH_TMP, or the system temp folder, and reused
// by later runs: the first through the store's write path (a few minutes), the second written
// directly (some 12 minutes on a loaded machine, 7.6 GB).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bulk_store.h"
#include "bench/support/file_reads.h"
#include "core/store/message_store.h"

namespace {

using pellumo::MessageStore;
using pellumo::bench::fileReads;
using pellumo::StoredMessage;
using Clock = std::chrono::steady_clock;

// Read by syncPage and by the summary's text. Each page steps a conversation's seq by 100 and
// deals its rows over 20 conversations, so a page may grow to 2000 rows before the seqs of two
// pages overlap.
constexpr int kPageSize = 1000;
// kLarge10m multiplies this by ten, but the markers and the "1,000,000" in the summary are plain
// text and do not follow it. A change here needs new marker text too, or a file already built with
// the old count is taken as current.
constexpr int kLargeRows = 1'000'000;
constexpr int kLargeConversations = 5000;
// Changes whenever the generated content changes, so that an old file is rebuilt.
constexpr const char* kLargeMarker = "1000000 messages, text v2";
// A word with fewer matches in today's file counts as rare; the report takes the same words at ten
// times the file.
constexpr int64_t kRareMatches = 100;

std::filesystem::path benchDir() { return pellumo::bench::benchScratchDir("pellumo-store-bench"); }

// Deletes the database together with SQLite's write-ahead log and shared-memory index, as a
// leftover log beside a new file of the same name would not belong to it. A file that does not
// exist is passed over without an error. Callers let the store that looked at the old file go out
// of scope before they come here.
void removeDb(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(path.string() + suffix);
  }
}

// ---- realistic message text ----
//
// Words follow a Zipf law over a large lexicon, as chat text does: a few words are in many
// messages, most are rare. Chinese words are built from common characters, Latin words
// from syllables, with some real product and tech words at the top of the Latin list.

const char* const kHanzi =
    "的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对着"
    "事其里所去行过家十用发天如然作方成者多日都三小军二无同么经法当起与好看学进种将还分此心前面又定"
    "见只主没公从知使样果明问意把已但高很最现开话电气工第力理外全等想实点因长九部机四五手由通老回位"
    "次业重产新加东战民让合关向间特内信表化常再女正少体制路头做些月并它水本色比吗今据边先名海程代"
    "利完反度打员求教接物光平接情记认务服许式总应格题结解性识南北西干百万千安装单建改质决价拿住林"
    "候跟快红白黑领离吃饭喝茶咖啡周末晚早午夜星期号点钟分秒假班课考试医院药病身体健康运动跑步游泳"
    "电影音乐歌唱跳舞画图片照视频语聊群朋友同事老师学生孩子爸妈哥姐弟妹爷奶家庭生活工作项目会议文件"
    "报告合同客户需求产品设计开发测试上线版本修复问题数据服务器网络手机电脑软件系统账号密码登录注册"
    "下载上传发送接收消息通知提醒日程计划任务进度完成确认取消修改删除添加更新保存打开关闭搜索查找";

const char* const kSyllables[] = {"ka", "lo", "ment", "ing", "pro", "ver", "sa", "ti", "on", "ex",
                                  "re", "de", "con", "fi", "na", "mo", "tra", "ble", "ly", "ar",
                                  "in", "st", "po", "ra", "ne", "co", "me", "ta", "li", "ro"};
// The order counts: these words take the first ranks of the Latin list, so "ok" is drawn with
// weight 1, "the" with 1/2 and "meeting" with 1/3. searchTerms picks by rank as well, so an
// insertion near the top changes both the stored text and the terms measured. The terms go into a
// quoted FTS phrase, so a word with a double quote in it would need escaping there.
const char* const kLatinTop[] = {
    "ok", "the", "meeting", "please", "thanks", "check", "report", "tomorrow", "today", "sure",
    "PPT", "PDF", "deadline", "review", "merge", "release", "bug", "fix", "build", "server",
    "login", "invoice", "budget", "client", "demo", "sprint", "github.com", "v2.3.1", "iOS",
    "Android", "Windows", "Alice", "Bob", "Kubernetes", "Docker", "PostgreSQL", "hotfix",
    "https://docs.example.com/a/b", "lunch", "coffee", "weekend", "flight", "hotel", "email",
};
const char* const kEmoji[] = {"😀", "👍", "🎉", "🙏", "😂", "❤️"};

// Cuts the text into characters by the lead byte: below 0x80 is one byte, below 0xE0 two, below
// 0xF0 three, else four. For example 的 starts with 0xE7 and gives a three-byte piece. The bytes
// that follow are not checked, so the text must be well-formed UTF-8; a character cut short at the
// end would carry the pointer past the terminator.
std::vector<std::string> splitUtf8(const char* text) {
  std::vector<std::string> out;
  for (const char* p = text; *p != '\0';) {
    const auto lead = static_cast<unsigned char>(*p);
    const int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(p, static_cast<size_t>(len));
    p += len;
  }
  return out;
}

// Counts the bytes that start a character, skipping the continuation bytes 0x80 to 0xBF. 会议 has
// six bytes, four of them continuations, so it gives 2.
size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c < 0x80 || c > 0xBF) ? 1 : 0;
  return n;
}

// The index of a word is its rank: TextMaker weights index 0 highest, and searchTerms uses the
// index to choose common or rare words.
struct Lexicon {
  std::vector<std::string> zh, en;  // in rank order
};

// Made on the first call and shared from then on. The fixed seed gives the same words in each run,
// which a reused file depends on: its text was drawn from this lexicon, and the search terms are
// drawn from it again. A change to the seed, the characters or the sizes therefore calls for new
// markers.
const Lexicon& lexicon() {
  static const Lexicon lex = [] {
    Lexicon l;
    std::mt19937_64 rng(4242);
    const auto chars = splitUtf8(kHanzi);
    std::vector<double> charWeights;
    // The square root makes the curve flatter than the one used for words: the first character
    // weighs 1 and the hundredth still 0.1, which leaves enough variety for 40,000 distinct words.
    // A character that stands in the list twice is drawn with the sum of both weights.
    for (size_t i = 0; i < chars.size(); ++i) charWeights.push_back(1.0 / std::sqrt(1.0 + i));
    std::discrete_distribution<size_t> pickChar(charWeights.begin(), charWeights.end());
    // Serves as a set, and the value is not read. A word drawn again is dropped and the loop draws
    // anew, so the lists reach their full size without a repeat among the generated words.
    std::map<std::string, bool> seen;
    while (l.zh.size() < 40000) {
      // Of 100 rolls, 60 give a word of two characters, 25 one of three and 15 one of four. Rank
      // follows the order in which words are first drawn, not their length, so short and long
      // words are found at both ends of the list.
      const int roll = static_cast<int>(rng() % 100);
      const int len = roll < 60 ? 2 : roll < 85 ? 3 : 4;
      std::string w;
      for (int i = 0; i < len; ++i) w += chars[pickChar(rng)];
      if (!seen.emplace(w, true).second) continue;
      l.zh.push_back(w);
    }
    for (const char* w : kLatinTop) l.en.push_back(w);
    // Two to four syllables out of 30 allow hundreds of thousands of combinations, far above the
    // 10,000 asked for, so the loop ends soon despite repeats. Fewer syllables or a much longer
    // list would slow it down, and past the number of possible words it would not end.
    while (l.en.size() < 10000) {
      std::string w;
      const int syl = 2 + static_cast<int>(rng() % 3);
      for (int i = 0; i < syl; ++i) w += kSyllables[rng() % std::size(kSyllables)];
      if (!seen.emplace(w, true).second) continue;
      l.en.push_back(w);
    }
    return l;
  }();
  return lex;
}

// Draws sentences and raw numbers from one generator, so the order of calls is part of the
// content: one more call to next() or sentence() changes each text that comes after it. Makers
// with the same seed and the same calls give the same messages, which is how the sync page
// benchmarks get equal pages.
class TextMaker {
 public:
  explicit TextMaker(uint64_t seed) : rng_(seed) {
    const auto& lex = lexicon();
    std::vector<double> zh, en;
    // Weight 1/(rank + 1). Over 40,000 words the weights add up to about 11.2, so the first
    // Chinese word makes up about 9 % of the Chinese draws and the word at index 999 about 0.009
    // %.
    for (size_t i = 0; i < lex.zh.size(); ++i) zh.push_back(1.0 / (1.0 + i));
    for (size_t i = 0; i < lex.en.size(); ++i) en.push_back(1.0 / (1.0 + i));
    zhPick_ = std::discrete_distribution<size_t>(zh.begin(), zh.end());
    enPick_ = std::discrete_distribution<size_t>(en.begin(), en.end());
  }

  std::string sentence() {
    const auto& lex = lexicon();
    // Between 2 and 15 words. The style holds for the whole sentence: four in ten are Chinese, two
    // in ten Latin, and the other four mix the two.
    const int tokens = 2 + static_cast<int>(rng_() % 14);
    const int style = static_cast<int>(rng_() % 10);  // 0-3 Chinese, 4-5 Latin, rest mixed
    std::string out;
    bool lastLatin = false;
    for (int i = 0; i < tokens; ++i) {
      // In a mixed sentence one word in three is Latin. The extra number is drawn for mixed styles
      // alone, as the conditions before it end the test for the others; reordering them would
      // shift the generator and change the later texts.
      const bool latin = style >= 4 && (style <= 5 || rng_() % 3 == 0);
      if (latin) {
        if (!out.empty()) out += ' ';
        out += lex.en[enPick_(rng_)];
      } else {
        // Chinese words follow each other without a space, and a space stands where the script
        // changes: 会议, ok, 报告 become "会议 ok 报告". Substring search thus also meets matches that run
        // across two neighbouring Chinese words.
        if (lastLatin) out += ' ';
        out += lex.zh[zhPick_(rng_)];
        if (rng_() % 6 == 0) out += (rng_() % 2 == 0) ? "，" : "。";
      }
      lastLatin = latin;
    }
    if (rng_() % 8 == 0) out += kEmoji[rng_() % std::size(kEmoji)];
    if (rng_() % 12 == 0) out += " " + std::to_string(rng_() % 100000);
    return out;
  }

  // Takes from the same sequence as sentence(), so ids, senders and times drawn here move the
  // texts that follow.
  uint64_t next() { return rng_(); }

 private:
  std::mt19937_64 rng_;
  std::discrete_distribution<size_t> zhPick_, enPick_;
};

// Search terms of three or more code points from across the frequency range, plus terms
// that occur nowhere.
std::vector<std::string> searchTerms() {
  const auto& lex = lexicon();
  std::vector<std::string> terms;
  // Takes the first word at or after the rank that has three code points or more, and adds nothing
  // if the list ends first. Shorter terms are answered by LIKE and are measured apart, with
  // shortTerms().
  auto pick = [&](const std::vector<std::string>& words, size_t rank) {
    for (size_t i = rank; i < words.size(); ++i) {
      if (codePoints(words[i]) >= 3) {
        terms.push_back(words[i]);
        return;
      }
    }
  };
  for (size_t rank : {5, 20, 60, 200, 600, 2000, 6000, 20000}) pick(lex.zh, rank);
  // Ranks 2, 10 and 30 fall on the fixed words "meeting", "PPT" and "Windows"; from 100 on they
  // fall on words made of syllables.
  for (size_t rank : {2, 10, 30, 100, 1000, 5000}) pick(lex.en, rank);
  // Two words, each of which is common, that stand together in few texts at either size.
  terms.push_back("lolyar ok");
  // A word found nowhere whose two rarest trigrams, apart, stand close together in many texts.
  terms.push_back("ararna");
  terms.push_back("不存在的词");
  terms.push_back("xyzzy42");
  return terms;
}

// Builds one message with its ids, sender and kind drawn from the maker. The caller gives
// conversation, seq and time and must keep the seqs of a conversation distinct.
StoredMessage makeMessage(TextMaker& maker, const std::string& conv, uint64_t seq, int64_t time) {
  StoredMessage m;
  m.convId = conv;
  m.seq = seq;
  // Two numbers of 16 hex digits each and the terminator: 33 bytes.
  char cid[33];
  std::snprintf(cid, sizeof cid, "%016llx%016llx", static_cast<unsigned long long>(maker.next()),
                static_cast<unsigned long long>(maker.next()));
  m.clientMsgId = cid;
  m.senderId = "u_" + std::to_string(maker.next() % 50000);
  m.sendTimeMs = time;
  // Out of 100 messages 85 carry a sentence, 8 are pictures without text, 5 are files whose name
  // is the text and 2 are operation rows. The searches that count or compare leave out type 98, so
  // a change in these shares also changes the match counts.
  const int kind = static_cast<int>(maker.next() % 100);
  if (kind < 85) {
    m.type = 1;
    m.text = maker.sentence();
  } else if (kind < 93) {
    m.type = 2;  // picture: no search text
  } else if (kind < 98) {
    m.type = 6;
    m.text = "文件_" + std::to_string(maker.next() % 1000) + "_report.pdf";
  } else {
    m.type = 98;  // operation row, no client id
    m.clientMsgId.clear();
  }
  // A body of realistic size: the serialized message carries the text and some fields.
  m.body.assign(48 + m.text.size(), '\x2a');
  return m;
}

// A sync page of 1000 messages over 20 conversations, continuing earlier pages.
std::vector<StoredMessage> syncPage(TextMaker& maker, int pageNo) {
  std::vector<StoredMessage> page;
  page.reserve(kPageSize);
  for (int i = 0; i < kPageSize; ++i) {
    // Row i goes to conversation i % 20, so neighbouring rows belong to different conversations
    // and each conversation gets 50 rows of the page.
    const int conv = i % 20;
    // Page 0 gives seqs 1 to 50 and page 1 gives 101 to 150, in each of the 20 conversations. The
    // seqs rise from page to page, with a gap between pages, so no page overwrites rows of an
    // earlier one.
    const uint64_t seq = static_cast<uint64_t>(pageNo) * 100 + static_cast<uint64_t>(i / 20) + 1;
    page.push_back(makeMessage(maker, "g_" + std::to_string(conv), seq,
                               1'700'000'000'000 + pageNo * kPageSize + i));
  }
  return page;
}

// ---- sync page: store write path vs raw insert ----

struct PageTimes {
  // Milliseconds per page, added by BM_SyncPageStore and BM_SyncPageRaw and read by main after the
  // run for the ratio of their medians. The unbatched benchmark adds nothing here.
  std::vector<double> store, raw;
};
PageTimes gPageTimes;

// Starts from an empty file and adds a new page in each iteration, so the file grows during the
// run. The raw insert uses the same seed and number of iterations; both then write the same rows
// into files of equal growth, which the ratio in the summary relies on.
void BM_SyncPageStore(benchmark::State& state) {
  const auto path = benchDir() / "sync-store.db";
  removeDb(path);
  MessageStore store;
  if (!store.open(path.string())) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  TextMaker maker(7);
  int pageNo = 0;
  for (auto _ : state) {
    // Making a page of text is kept out of the library's time. The second clock below gives a time
    // per page, from which the summary takes its median.
    state.PauseTiming();
    const auto page = syncPage(maker, pageNo++);
    state.ResumeTiming();
    const auto start = Clock::now();
    {
      // As the engine handles one sync response: one batch, the page's messages stored
      // together (suppression check and merge per message), the cursor in meta.
      MessageStore::BatchScope batch(&store);
      benchmark::DoNotOptimize(store.upsertAll(page));
      store.setMeta("sync_cursor", std::to_string(pageNo));
    }
    // Read after the block above has closed, so the end of the batch is part of the page's time,
    // as COMMIT is in the raw benchmark.
    gPageTimes.store.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

// The same pages as the batched run, but each message is stored by its own call outside a batch.
// It shows what the batch saves; main registers it with 2 iterations instead of 40.
void BM_SyncPageStoreUnbatched(benchmark::State& state) {
  const auto path = benchDir() / "sync-store-unbatched.db";
  removeDb(path);
  MessageStore store;
  if (!store.open(path.string())) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  TextMaker maker(7);
  int pageNo = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto page = syncPage(maker, pageNo++);
    state.ResumeTiming();
    for (const auto& m : page) benchmark::DoNotOptimize(store.upsert(m));
    store.setMeta("sync_cursor", std::to_string(pageNo));
  }
}

// The lower bound for a page: one prepared INSERT in one transaction, with no look at rows already
// there. The store is opened first for the schema alone and leaves its scope before the plain
// connection starts to write.
void BM_SyncPageRaw(benchmark::State& state) {
  const auto path = benchDir() / "sync-raw.db";
  removeDb(path);
  {
    MessageStore schema;  // same schema, triggers and pragmas
    if (!schema.open(path.string())) {
      state.SkipWithError(schema.lastError().c_str());
      return;
    }
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.string().c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Eight values are bound; the state columns are constants, since each row is a new, received
  // message in its initial state. The column list must follow the schema of the store.
  sqlite3_prepare_v2(db,
                     "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, type, "
                     "send_time_ms, body, text, status, recalled, edited, recalled_by) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0, '')",
                     -1, &insert, nullptr);
  TextMaker maker(7);
  int pageNo = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto page = syncPage(maker, pageNo++);
    state.ResumeTiming();
    const auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& m : page) {
      // SQLITE_STATIC makes SQLite use the bytes in place instead of copying them. That holds
      // because the page outlives the step, and each parameter is bound anew before the next one.
      // An empty std::string still has a valid pointer, so a picture's text is stored as '' and
      // not as NULL.
      sqlite3_bind_text(insert, 1, m.convId.data(), static_cast<int>(m.convId.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, static_cast<int64_t>(m.seq));
      sqlite3_bind_text(insert, 3, m.clientMsgId.data(), static_cast<int>(m.clientMsgId.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, m.senderId.data(), static_cast<int>(m.senderId.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(insert, 5, m.type);
      sqlite3_bind_int64(insert, 6, m.sendTimeMs);
      sqlite3_bind_blob(insert, 7, m.body.data(), static_cast<int>(m.body.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 8, m.text.data(), static_cast<int>(m.text.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      // A statement that has been stepped must be reset before it takes new bindings; without this
      // the bind calls for the next message would be refused.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    gPageTimes.raw.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// ---- the large files ----

// One of the large files searched: today's size, built through the store's own write path, and
// ten times that, written directly (bench/support/bulk_store.h) and kept between runs.
struct LargeFile {
  // Also the prefix of the file's keys in the figures below, where an empty label means no prefix.
  const char* label;  // in benchmark names: "" or "10m"
  int rows;
  int conversations;
  const char* marker;  // changes whenever the generated content changes, so that an old file is rebuilt
  const char* file;
};

// These two are told apart by address, as in file == &kLarge, so benchmarks must be given pointers
// to these objects and not to copies.
const LargeFile kLarge{"", kLargeRows, kLargeConversations, kLargeMarker, "fts-1m.db"};
const LargeFile kLarge10m{"10m", 10 * kLargeRows, 10 * kLargeConversations,
                          "10000000 messages in 50000 conversations, text v2", "fts-10m.db"};

std::string largeDbPath(const LargeFile& file = kLarge) { return (benchDir() / file.file).string(); }

// The messages of a large file, oldest first. Activity per conversation is skewed: a few busy
// groups, many quiet chats.
class LargeRows {
 public:
  // Keeps a reference to the description, which must outlive this object. The weights fall with
  // the power 0.8: conversation 0 weighs 1 and conversation 999 about 1/250. Each conversation has
  // its own next seq, starting at 1.
  explicit LargeRows(const LargeFile& file) : file_(file), maker_(20240601), nextSeq_(file.conversations, 1) {
    std::vector<double> weights;
    for (int i = 0; i < file.conversations; ++i) weights.push_back(1.0 / std::pow(1.0 + i, 0.8));
    pickConv_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }

  // The next batch of up to 20,000 rows; false once every row was given.
  bool next(std::vector<StoredMessage>* rows) {
    // The caller's vector is cleared and filled again, so its memory serves for the next batch. A
    // file of 1,000,000 rows takes 50 calls, and the 51st returns false with the vector empty.
    rows->clear();
    for (int i = 0; i < 20000 && done_ < file_.rows; ++i, ++done_) {
      const int conv = pickConv_(rng_);
      // Time moves on by 1 ms to 60 s per message, so no two rows share a time and newest-first
      // order has no ties. At about 30 s on average, a million rows cover nearly a year.
      time_ += 1 + static_cast<int64_t>(rng_() % 60000);
      const std::string convId = (conv % 3 == 0 ? "g_" : "p_") + std::to_string(conv);
      // The seq is raised as the row is made, so each conversation counts 1, 2, 3 without gaps,
      // however its rows are spread over the batches.
      rows->push_back(makeMessage(maker_, convId, nextSeq_[static_cast<size_t>(conv)]++, time_));
    }
    return !rows->empty();
  }

 private:
  const LargeFile& file_;
  TextMaker maker_;
  std::vector<uint64_t> nextSeq_;
  std::discrete_distribution<int> pickConv_;
  std::mt19937_64 rng_{99};
  int64_t time_ = 1'600'000'000'000;
  int done_ = 0;
};

// Today's file goes through the engine's write path, 20,000 rows a batch (a few minutes).
bool ensureLargeDb() {
  // Reuses the file if its marker matches and builds it anew otherwise. The first store lives in
  // its own block so that it is gone before removeDb deletes the files under it.
  const std::string path = largeDbPath();
  {
    // A file of an earlier build gains the time-ordered search index here, once.
    const auto start = Clock::now();
    MessageStore store;
    const bool opened = store.open(path);
    std::fprintf(stderr, "opened %s in %.1f s\n", path.c_str(),
                 std::chrono::duration<double>(Clock::now() - start).count());
    if (opened && store.meta("bench_rows") == kLargeMarker) return true;
  }
  removeDb(path);
  std::fprintf(stderr, "building %d messages in %s ...\n", kLargeRows, path.c_str());
  const auto start = Clock::now();
  MessageStore store;
  if (!store.open(path)) {
    std::fprintf(stderr, "open failed: %s\n", store.lastError().c_str());
    return false;
  }
  LargeRows source(kLarge);
  std::vector<StoredMessage> rows;
  while (source.next(&rows)) {
    // Made anew in each pass, so each 20,000 rows form a batch of their own rather than one batch
    // for the whole file.
    MessageStore::BatchScope batch(&store);
    const std::vector<bool> stored = store.upsertAll(rows);
    // One row not stored ends the build, since a file short of rows would give wrong match counts.
    // The marker is not yet written at this point, so the next run starts over.
    if (std::find(stored.begin(), stored.end(), false) != stored.end()) {
      std::fprintf(stderr, "upsert failed: %s\n", store.lastError().c_str());
      return false;
    }
  }
  // Must stay the last write. A build that is interrupted leaves a file without the marker, and
  // the next run then replaces it instead of measuring half the rows.
  store.setMeta("bench_rows", kLargeMarker);
  std::fprintf(stderr, "built in %.1f s\n",
               std::chrono::duration<double>(Clock::now() - start).count());
  return true;
}

// Ten times the file: written directly, as the insert path would take half an hour.
bool ensureLarge10mDb() {
  // Gives its rows once, from the first to the last; another pass over them needs a new LargeRows.
  LargeRows source(kLarge10m);
  return pellumo::bench::ensureBulkStore(largeDbPath(kLarge10m), kLarge10m.marker,
                                         [&source](std::vector<StoredMessage>* rows) { return source.next(rows); });
}

// Times of the single searches in ms, by the key from figureKey. The two maps share their keys, so
// the summary can set the store's median beside that of the plain query.
std::map<std::string, std::vector<double>> gStoreMs, gRawMs;
// Match counts already found, under two forms of key: countMatches uses "term" or "10m|term", and
// countLike uses "path|conversation|term". The summary builds the same keys again by hand, so a
// change of form has to be made in both places.
std::map<std::string, int64_t> gMatches;

// Takes a copy, as sorting would disturb the caller's order. No values give 0, which the summary
// treats as not measured; an even count gives the mean of the middle two, so 1, 2, 4, 9 give 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The key of a term's figures: today's file keeps the bare "term/limit".
std::string figureKey(const LargeFile& file, const std::string& term, int limit) {
  // "ararna" with limit 50 gives "ararna/50" for today's file and "10m|ararna/50" for the larger
  // one. The summary takes these apart at the bar and at the last slash.
  const std::string key = term + "/" + std::to_string(limit);
  return *file.label == '\0' ? key : std::string(file.label) + "|" + key;
}

// How many stored texts hold the term, for the summary and the report.
int64_t countMatches(const std::string& term, const LargeFile& file = kLarge) {
  // A count reads the whole match list of the term, so it is made once per term and file and then
  // served from the map; the same term comes back for both limits and for the raw query.
  const std::string key = *file.label == '\0' ? term : std::string(file.label) + "|" + term;
  const auto found = gMatches.find(key);
  if (found != gMatches.end()) return found->second;
  sqlite3* db = nullptr;
  sqlite3_open_v2(largeDbPath(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH ?", -1, &count,
                     nullptr);
  // The quotes make FTS5 read the term as one phrase. Without them a space would separate two
  // terms and the dots of a term would be a syntax error.
  const std::string phrase = "\"" + term + "\"";
  sqlite3_bind_text(count, 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_STATIC);
  int64_t matches = -1;
  if (sqlite3_step(count) == SQLITE_ROW) matches = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
  // A failed count returns -1 and is not kept, so a later call tries again.
  if (matches >= 0) gMatches[key] = matches;
  return matches;
}

void BM_SearchStore(benchmark::State& state, const LargeFile* file, std::string term, int limit) {
  MessageStore store;
  if (!store.open(largeDbPath(*file))) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  // Run before the read counter is taken, so the figures show a search on a warm connection.
  benchmark::DoNotOptimize(store.search(term, limit));  // warm the statement and cache
  const std::string key = figureKey(*file, term, limit);
  size_t rows = 0;
  const int64_t readsBefore = fileReads();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto found = store.search(term, limit);
    gStoreMs[key].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    rows = found.size();
    benchmark::DoNotOptimize(found);
  }
  // Worked out before the calls to countMatches below, which read the database through connections
  // of their own and would add to the counter. The larger file needs 10 times the rows but should
  // be judged by this figure per search, hence the division by the iterations.
  state.counters["page_reads"] =
      static_cast<double>(fileReads() - readsBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["matches"] = static_cast<double>(countMatches(term, *file));
  // The count in today's file, also for the larger one, so that a term can be recognised as common
  // or rare by the same number in both reports.
  state.counters["matches_1m"] = static_cast<double>(countMatches(term));
  state.counters["median_ms"] = median(gStoreMs[key]);
  if (file == &kLarge) return;
  // As the program's search worker runs it: a connection of its own, opened for the query.
  const int64_t freshBefore = fileReads();
  // The time covers opening the connection as well as the search, unlike the loop above, which
  // reuses one open store.
  const auto start = Clock::now();
  MessageStore fresh;
  if (fresh.openForReading(largeDbPath(*file))) benchmark::DoNotOptimize(fresh.search(term, limit));
  state.counters["fresh_connection_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  state.counters["fresh_page_reads"] = static_cast<double>(fileReads() - freshBefore);
}

// The search as one plain SQL statement: full-text matches joined to their messages by rowid,
// without operation rows, newest first. It gives the summary the time to compare the store's
// search with.
void BM_SearchRaw(benchmark::State& state, const LargeFile* file, std::string term, int limit) {
  sqlite3* db = nullptr;
  sqlite3_open(largeDbPath(*file).c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(
      db,
      "SELECT m.conv_id, m.seq, m.client_msg_id, m.sender_id, m.type, m.send_time_ms, m.body, "
      "m.text, m.status, m.recalled, m.edited, m.recalled_by, m.fail_code "
      "FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid "
      "WHERE messages_fts MATCH ?1 AND m.type != 98 ORDER BY m.send_time_ms DESC LIMIT ?2",
      -1, &stmt, nullptr);
  const std::string phrase = "\"" + term + "\"";
  // Runs the query to its end and returns the number of rows. Reading column 7, the text, makes
  // SQLite hand over the content of each row. The reset at the end allows the next call to bind
  // again.
  auto run = [&]() {
    sqlite3_bind_text(stmt, 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_STATIC);
    sqlite3_bind_int(stmt, 2, limit);
    size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, 7));
      ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
  };
  run();
  const std::string key = figureKey(*file, term, limit);
  size_t rows = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    rows = run();
    gRawMs[key].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["matches"] = static_cast<double>(countMatches(term, *file));
  state.counters["matches_1m"] = static_cast<double>(countMatches(term));
  state.counters["median_ms"] = median(gRawMs[key]);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_SearchStoreShortQuery(benchmark::State& state) {
  MessageStore store;
  if (!store.open(largeDbPath(kLarge))) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(store.search("周报", 50));
}

// Two-code-point queries (answered by LIKE): a common Latin pair, a common Chinese pair and a
// pair that occurs nowhere (the whole file is read for it).
std::vector<std::string> shortTerms() { return {"ok", "会议", "zq"}; }

// Counts texts with LIKE, in one conversation or, with an empty conv, in the whole file. The key
// for a whole file therefore has two bars in a row, as in "path||ok". A % or _ in the term would
// act as a wildcard; the terms used here have neither.
int64_t countLike(const std::string& path, const std::string& term, const std::string& conv) {
  const std::string key = path + "|" + conv + "|" + term;
  const auto found = gMatches.find(key);
  if (found != gMatches.end()) return found->second;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM messages WHERE type != 98 AND text LIKE ?1 AND "
                     "(?2 = '' OR conv_id = ?2)", -1, &count, nullptr);
  const std::string like = "%" + term + "%";
  sqlite3_bind_text(count, 1, like.data(), static_cast<int>(like.size()), SQLITE_STATIC);
  sqlite3_bind_text(count, 2, conv.data(), static_cast<int>(conv.size()), SQLITE_STATIC);
  int64_t matches = -1;
  if (sqlite3_step(count) == SQLITE_ROW) matches = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
  if (matches >= 0) gMatches[key] = matches;
  return matches;
}

std::map<std::string, std::vector<double>> gShortMs;

// Like BM_SearchStore, but with matches counted by LIKE. That count comes after the timed loop and
// is kept for the second limit, as it reads the texts of the whole file.
void BM_SearchShort(benchmark::State& state, const LargeFile* file, std::string term, int limit) {
  MessageStore store;
  if (!store.open(largeDbPath(*file))) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  benchmark::DoNotOptimize(store.search(term, limit));
  const std::string key = figureKey(*file, term, limit);
  size_t rows = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto found = store.search(term, limit);
    gShortMs[key].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    rows = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["matches"] = static_cast<double>(countLike(largeDbPath(*file), term, ""));
}

// ---- search inside one conversation ----

constexpr int kBigConversation = 100'000;
constexpr const char* kConvMarker = "100000 + 100000 messages, v1";

std::string convDbPath() { return (benchDir() / "conv-100k.db").string(); }

// A busy group of 100,000 messages among as many in 50 other chats, times interleaved.
bool ensureConvDb() {
  const std::string path = convDbPath();
  {
    MessageStore store;
    if (store.open(path) && store.meta("bench_rows") == kConvMarker) return true;
  }
  removeDb(path);
  MessageStore store;
  if (!store.open(path)) return false;
  TextMaker maker(77);
  // Index 0 is the big group and 1 to 50 are the other chats.
  std::vector<uint64_t> nextSeq(51, 1);
  int64_t time = 1'650'000'000'000;
  std::vector<StoredMessage> rows;
  // The inner loop moves the counter on and fills each batch without checking the total, so twice
  // kBigConversation must be a multiple of 20,000. As it stands, 200,000 rows make 10 batches.
  for (int done = 0; done < 2 * kBigConversation;) {
    rows.clear();
    for (int i = 0; i < 20000; ++i, ++done) {
      // Even rows go to the group, which gives it exactly half of them; odd rows go to one of the
      // 50 chats by chance. Neighbours in time thus mostly belong to different conversations.
      const int conv = done % 2 == 0 ? 0 : 1 + static_cast<int>(maker.next() % 50);
      time += 1 + static_cast<int64_t>(maker.next() % 30000);
      rows.push_back(makeMessage(maker, conv == 0 ? "g_big" : "p_" + std::to_string(conv),
                                 nextSeq[conv]++, time));
    }
    MessageStore::BatchScope batch(&store);
    (void)store.upsertAll(rows);
  }
  // Written after the last batch, so a build cut short is not taken for a finished file.
  store.setMeta("bench_rows", kConvMarker);
  return true;
}

std::map<std::string, std::vector<double>> gConvMs;

// Builds its file when it is first run, not in main, so a run filtered to other benchmarks does
// not wait for it.
void BM_SearchInConversation(benchmark::State& state, std::string term, int limit) {
  if (!ensureConvDb()) {
    state.SkipWithError("could not build the conversation file");
    return;
  }
  MessageStore store;
  if (!store.open(convDbPath())) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  benchmark::DoNotOptimize(store.searchInConversation("g_big", term, limit));
  size_t rows = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto found = store.searchInConversation("g_big", term, limit);
    gConvMs[term + "/" + std::to_string(limit)].push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    rows = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["matches"] = static_cast<double>(countLike(convDbPath(), term, "g_big"));
}

std::map<std::string, std::vector<double>> gOpenMs;

// Each iteration opens a new store, and the time taken here covers the opening and the query
// together. Closing the store comes after the clock is read and is left out of the median.
void BM_OpenAndMaxSeq(benchmark::State& state, const LargeFile* file) {
  size_t convs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    MessageStore store;
    if (!store.open(largeDbPath(*file))) {
      state.SkipWithError(store.lastError().c_str());
      return;
    }
    auto seqs = store.maxSeqByConversation();
    gOpenMs[file->label].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    convs = seqs.size();
    benchmark::DoNotOptimize(seqs);
  }
  state.counters["conversations"] = static_cast<double>(convs);
}

// ---- newest page of one conversation ----

std::map<int, std::vector<double>> gNewestMs;

// One conversation of `rows` messages (a few of them unsent) among others, then its newest
// page of 50, as opening the chat reads it.
void BM_NewestPage(benchmark::State& state) {
  // The file is deleted and built anew before the timed loop, so its cost is not in the figure.
  const int rows = static_cast<int>(state.range(0));
  const auto path = benchDir() / ("newest-" + std::to_string(rows) + ".db");
  removeDb(path);
  MessageStore store;
  if (!store.open(path.string())) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  TextMaker maker(31);
  for (int done = 0; done < rows;) {
    std::vector<StoredMessage> page;
    for (int i = 0; i < 20000 && done < rows; ++i, ++done) {
      // Each pass adds one message to the measured chat and one to another, so the file ends up
      // with twice `rows` messages and a batch with up to 40,000.
      page.push_back(makeMessage(maker, "g_busy", static_cast<uint64_t>(done) + 1,
                                 1'700'000'000'000 + done * 1000LL));
      page.push_back(makeMessage(maker, "p_" + std::to_string(done % 50),
                                 static_cast<uint64_t>(done) + 1, 1'700'000'000'000 + done));
    }
    MessageStore::BatchScope batch(&store);
    (void)store.upsertAll(page);
  }
  for (int i = 0; i < 3; ++i) {
    // Unsent messages carry seq 0. Their time lies after that of each message stored above, the
    // last of which is at most 100,000 s past the start, so by time they are the newest of the
    // chat.
    StoredMessage own = makeMessage(maker, "g_busy", 0, 1'800'000'000'000 + i);
    // Id and type are set by hand because makeMessage may have drawn an operation row, which has
    // no client id. The three ids differ, so the rows stay apart.
    own.clientMsgId = "own" + std::to_string(i);
    own.type = 1;
    own.status = pellumo::kMessagePending;
    (void)store.insertPending(own);
  }
  benchmark::DoNotOptimize(store.history("g_busy", 0, 50));
  size_t got = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto page = store.history("g_busy", 0, 50);
    gNewestMs[rows].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    got = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(got);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pellumo::bench::countFileReads();
  // Both files must be ready before the benchmarks are registered, as the choice of raw queries
  // below counts matches in today's file.
  if (!ensureLargeDb() || !ensureLarge10mDb()) return 1;
  // Today's file is written by the insert path: merged as the program merges a user's store.
  if (!pellumo::bench::openAndMerge(largeDbPath())) return 1;

  benchmark::RegisterBenchmark("SyncPage/store_batched", BM_SyncPageStore)
      ->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SyncPage/raw_insert", BM_SyncPageRaw)
      ->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SyncPage/store_unbatched", BM_SyncPageStoreUnbatched)
      ->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const LargeFile* file : {&kLarge, &kLarge10m}) {
    const std::string prefix = *file->label == '\0' ? "Search" : std::string("Search") + file->label;
    for (int limit : {50, 500}) {
      for (const std::string& term : searchTerms()) {
        const std::string suffix = term + "/" + std::to_string(limit);
        benchmark::RegisterBenchmark((prefix + "/store/" + suffix).c_str(), BM_SearchStore, file, term, limit)
            ->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
        // At ten times the file the plain query takes seconds for a common term: only the words
        // rare in today's file, beside which the report shows it (a phrase reads a common word's
        // trigrams too).
        if (file == &kLarge10m && (countMatches(term) >= kRareMatches || term.find(' ') != std::string::npos)) continue;
        // A term skipped above has no raw times, so its median is 0 and the summary prints "raw
        // 0.00" for it.
        benchmark::RegisterBenchmark((prefix + "/raw/" + suffix).c_str(), BM_SearchRaw, file, term, limit)
            ->Iterations(file == &kLarge ? 15 : 5)->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
  benchmark::RegisterBenchmark("Search/store_like_two_chars", BM_SearchStoreShortQuery)
      ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const LargeFile* file : {&kLarge, &kLarge10m}) {
    const std::string prefix = *file->label == '\0' ? "SearchShort" : std::string("SearchShort") + file->label;
    for (const std::string& term : shortTerms()) {
      for (int limit : {50, 500}) {
        // A pair found nowhere reads every text of the file: seconds at ten times the file.
        benchmark::RegisterBenchmark((prefix + "/store/" + term + "/" + std::to_string(limit)).c_str(),
                                     BM_SearchShort, file, term, limit)
            ->Iterations(file == &kLarge ? 5 : 2)->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
  for (const std::string term : {"meeting", "ok", "会议"}) {
    benchmark::RegisterBenchmark(("SearchInConversation/" + term + "/500").c_str(),
                                 BM_SearchInConversation, term, 500)
        ->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  // The summary looks up exactly these two sizes in gNewestMs; another size needs a change there
  // too.
  benchmark::RegisterBenchmark("NewestPage", BM_NewestPage)
      ->Arg(1000)->Arg(100000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenAndMaxSeq", BM_OpenAndMaxSeq, &kLarge)
      ->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenAndMaxSeq10m", BM_OpenAndMaxSeq, &kLarge10m)
      ->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n== summary (medians, ms) ==\n");
  const double pageStore = median(gPageTimes.store);
  const double pageRaw = median(gPageTimes.raw);
  // Zero means the raw benchmark was filtered out; the line is then left out, which also avoids a
  // division by zero.
  if (pageRaw > 0) {
    std::printf("sync page of %d: store %.2f, raw %.2f, ratio %.2f (goal <= 2.0)\n", kPageSize,
                pageStore, pageRaw, pageStore / pageRaw);
  }
  std::vector<double> allStore, ratios;
  double worstRatio = 0;
  for (const auto& [key, times] : gStoreMs) {
    const double s = median(times);
    const double r = median(gRawMs[key]);
    // Cuts off the limit at the last slash, since a term may hold slashes itself. "10m|ararna/50"
    // becomes "10m|ararna", which is the key countMatches stored.
    const std::string term = key.substr(0, key.rfind('/'));
    std::printf("search %-32s matches %7lld  store %7.2f  raw %7.2f\n", key.c_str(),
                static_cast<long long>(gMatches[term]), s, r);
    // Keys with a bar belong to the larger file. They are printed, but the goals below are for
    // today's file, and many of them have no raw time for a ratio.
    if (key.find('|') != std::string::npos) continue;
    allStore.push_back(s);
    const double ratio = r > 0 ? s / r : 0;
    ratios.push_back(ratio);
    worstRatio = std::max(worstRatio, ratio);
  }
  if (!allStore.empty()) {
    std::printf("search (1,000,000 messages): median over terms %.2f ms (goal <= 20), median ratio %.2f, worst ratio "
                "%.2f (goal <= 1.5)\n",
                median(allStore), median(ratios), worstRatio);
  }
  for (const auto& [key, times] : gShortMs) {
    const size_t bar = key.find('|');
    const std::string path = bar == std::string::npos ? largeDbPath() : largeDbPath(kLarge10m);
    // Takes what stands between the bar, if there is one, and the last slash: in "10m|ok/500" the
    // bar is at 3 and the slash at 6, which gives two characters from position 4, "ok".
    const std::string term = key.substr(bar == std::string::npos ? 0 : bar + 1, key.rfind('/') - (bar == std::string::npos ? 0 : bar + 1));
    std::printf("two-code-point search %-14s matches %7lld  store %8.2f (goal <= 30)\n", key.c_str(),
                static_cast<long long>(gMatches[path + "||" + term]), median(times));
  }
  for (const auto& [key, times] : gConvMs) {
    const std::string term = key.substr(0, key.rfind('/'));
    std::printf("in-conversation search (100,000 messages) %-12s matches %6lld  %8.2f (goal <= 30)\n",
                key.c_str(), static_cast<long long>(gMatches[convDbPath() + "|g_big|" + term]),
                median(times));
  }
  // Looking up a size that was not run adds an empty list, so the check is false and the line is
  // left out.
  if (!gNewestMs[1000].empty() && !gNewestMs[100000].empty()) {
    const double small = median(gNewestMs[1000]);
    const double large = median(gNewestMs[100000]);
    std::printf("newest page of 50: 1,000 messages %.3f ms, 100,000 messages %.3f ms (goal <= 2), "
                "ratio %.2f (goal <= 1.5)\n", small, large, small > 0 ? large / small : 0);
  }
  for (const auto& [label, times] : gOpenMs) {
    std::printf("open + maxSeqByConversation%s: median %.2f ms (goal <= 50)\n",
                label.empty() ? "" : " (10,000,000 messages, 50,000 conversations)", median(times));
  }
  return 0;
}
