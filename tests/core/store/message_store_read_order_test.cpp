// Reads served by indexes must give exactly what a sort over every matching row gives: the
// reference queries below are the plain whole-table forms, run on the same generated files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::serverMessage;
using Texts = std::vector<std::string>;

class MessageStoreReadOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = freshDir() + "/pellumo.db";
    ASSERT_TRUE(store_.open(path_)) << store_.lastError();
    raw_ = std::make_unique<RawDb>(path_);
  }

  // A conversation as sync, history pages and own sends leave it: rows stored out of seq and
  // time order, equal seqs and times, unsent and failed rows, operation rows and sequences
  // above 2^63. Every row's text is unique, so texts identify rows.
  void fillConversation(const std::string& conv, int rows, uint64_t seed) {
    std::mt19937_64 rng(seed);
    MessageStore::BatchScope batch(&store_);
    for (int i = 0; i < rows; ++i) {
      const std::string text = conv + " row " + std::to_string(i);
      const int kind = static_cast<int>(rng() % 20);
      const int64_t time = 1000 + static_cast<int64_t>(rng() % 50);
      if (kind == 0) {
        ASSERT_TRUE(store_.insertPending(pendingMessage(conv, "p" + std::to_string(i), text, time)));
        continue;
      }
      if (kind == 1) {
        const std::string cid = "f" + std::to_string(i);
        ASSERT_TRUE(store_.insertPending(pendingMessage(conv, cid, text, time)));
        ASSERT_TRUE(store_.markFailed(conv, cid, 7));
        continue;
      }
      uint64_t seq = 1 + rng() % 200;
      if (kind == 2) seq = (uint64_t{1} << 63) + rng() % 5;
      auto m = serverMessage(conv, seq, kind == 3 ? "" : "c" + std::to_string(i), text, time);
      m.senderId = "u" + std::to_string(i);
      if (kind == 4) m.type = 98;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }

  // The newest page as one sort over the whole conversation, then arranged for display:
  // oldest first, failed rows among the server rows by send time, pending rows last.
  Texts referenceNewest(const std::string& conv, int limit) {
    const auto rows = raw_->rows(
        "SELECT text, seq, status, send_time_ms FROM messages WHERE conv_id = '" + conv +
        "' AND type != 98 ORDER BY (seq = 0) DESC, seq DESC, id DESC LIMIT " + std::to_string(limit));
    struct Row {
      std::string text;
      int64_t seq, status, time;
    };
    std::vector<Row> server, failed, pending;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      std::vector<std::string> parts;
      size_t start = 0;
      for (size_t bar; (bar = it->find('|', start)) != std::string::npos; start = bar + 1) {
        parts.push_back(it->substr(start, bar - start));
      }
      parts.push_back(it->substr(start));
      const Row row{parts[0], std::stoll(parts[1]), std::stoll(parts[2]), std::stoll(parts[3])};
      (row.seq != 0 ? server : row.status == 2 ? failed : pending).push_back(row);
    }
    std::stable_sort(failed.begin(), failed.end(), [](const Row& a, const Row& b) { return a.time < b.time; });
    Texts out;
    size_t next = 0;
    for (const Row& row : server) {
      while (next < failed.size() && failed[next].time < row.time) out.push_back(failed[next++].text);
      out.push_back(row.text);
    }
    while (next < failed.size()) out.push_back(failed[next++].text);
    for (const Row& row : pending) out.push_back(row.text);
    return out;
  }

  Texts newest(const std::string& conv, int limit) {
    Texts out;
    for (const auto& m : store_.history(conv, 0, limit)) out.push_back(m.text);
    return out;
  }

  std::string path_;
  MessageStore store_;
  std::unique_ptr<RawDb> raw_;
};

TEST_F(MessageStoreReadOrder, NewestPageEqualsTheWholeConversationSort) {
  fillConversation("busy", 1500, 11);
  fillConversation("quiet", 40, 12);
  fillConversation("other", 300, 13);
  for (const std::string conv : {"busy", "quiet", "other", "missing"}) {
    for (int limit : {0, 1, 2, 5, 30, 50, 200, 1000, 5000, -1}) {
      SCOPED_TRACE(conv + " limit " + std::to_string(limit));
      EXPECT_EQ(newest(conv, limit), referenceNewest(conv, limit));
      EXPECT_FALSE(store_.lastHistoryFailed());
    }
  }
}


// ---- search ----

const char* const kWords[] = {"meeting", "report", "周末会议", "没试客", "lunch", "sprint",
                              "ΑΒΓΔ", "Meeting", "deadline", "咖啡馆"};

// Texts of unique rows: a few words from kWords plus the row's number.
std::string wordsFor(std::mt19937_64& rng, int n) {
  std::string text;
  const int count = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < count; ++i) text += std::string(kWords[rng() % std::size(kWords)]) + " ";
  return text + "#" + std::to_string(n);
}

class MessageStoreSearchOrder : public MessageStoreReadOrder {
 protected:
  // Sync pages, history pages stored newest first (so that ids run against time), equal send
  // times, own sends that later get their server time, edits, recalls, deletions and
  // operation rows.
  void fillAccount(MessageStore& store, int rows, uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Ids and seqs of one fill never meet those of another.
    const uint64_t base = seed * 10'000;
    const std::string tag = std::to_string(seed) + "_";
    MessageStore::BatchScope batch(&store);
    for (int i = 0; i < rows; ++i) {
      const std::string conv = "c" + std::to_string(rng() % 7);
      const bool historyPage = (i / 100) % 3 == 1;
      const int64_t time = historyPage ? 5'000 - i : 1'000 + static_cast<int64_t>(rng() % 400);
      const int kind = static_cast<int>(rng() % 25);
      const std::string text = kind == 0 ? "" : wordsFor(rng, i);
      if (kind == 1) {
        const std::string cid = "own" + tag + std::to_string(i);
        ASSERT_TRUE(store.insertPending(pendingMessage(conv, cid, text, time)));
        if (rng() % 2 == 0) {
          ASSERT_TRUE(store.markSent(conv, cid, base + 5'000 + static_cast<uint64_t>(i), time + 7));
        }
        continue;
      }
      const uint64_t seq = base + static_cast<uint64_t>(i);
      auto m = serverMessage(conv, seq, "m" + tag + std::to_string(i), text, time);
      if (kind == 2) m.type = 98;
      ASSERT_TRUE(store.upsert(m)) << store.lastError();
      if (kind == 3) {
        ASSERT_TRUE(store.edit(conv, seq, "b", wordsFor(rng, i) + " edited"));
      } else if (kind == 4) {
        ASSERT_TRUE(store.recall(conv, seq, "u"));
      } else if (kind == 5) {
        ASSERT_TRUE(store.deleteSeqs(conv, {seq}));
      }
    }
  }

  // The whole-match query: every hit looked up and sorted by send time, then by row id.
  Texts referenceSearch(const std::string& term, int limit) {
    std::string phrase = "\"";
    for (char c : term) phrase += c == '\'' ? std::string("''") : std::string(1, c);
    phrase += "\"";
    return raw_->rows("SELECT text FROM messages WHERE type != 98 AND id IN (SELECT rowid FROM "
                      "messages_fts WHERE messages_fts MATCH '" + phrase + "') ORDER BY "
                      "send_time_ms DESC, id DESC LIMIT " + std::to_string(limit));
  }

  // Texts of a query run on the plain connection, with text parameters bound in order.
  Texts boundTexts(const char* sql, const std::vector<std::string>& texts, int limit) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw_->handle(), sql, -1, &stmt, nullptr), SQLITE_OK);
    int n = 0;
    for (const std::string& t : texts) {
      sqlite3_bind_text(stmt, ++n, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(stmt, ++n, limit);
    Texts out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  static bool shortQuery(const std::string& term) {
    size_t points = 0;
    for (unsigned char c : term) points += (c < 0x80 || c > 0xBF) ? 1 : 0;
    return points < 3;
  }

  static std::string likeOf(const std::string& term) {
    std::string out = "%";
    for (char c : term) {
      if (c == '\\' || c == '%' || c == '_') out += '\\';
      out += c;
    }
    return out + "%";
  }

  static std::string phraseOf(const std::string& term) {
    std::string out = "\"";
    for (char c : term) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  }

  // The whole-table LIKE query of one- and two-code-point terms.
  Texts referenceShortSearch(const std::string& term, int limit) {
    return boundTexts("SELECT text FROM messages WHERE type != 98 AND text LIKE ? ESCAPE '\\' "
                      "ORDER BY send_time_ms DESC, id DESC LIMIT ?",
                      {likeOf(term)}, limit);
  }

  // The search of one conversation as one sort over all its matches.
  Texts referenceConversationSearch(const std::string& conv, const std::string& term, int limit) {
    if (shortQuery(term)) {
      return boundTexts("SELECT text FROM messages WHERE conv_id = ? AND type != 98 AND text "
                        "LIKE ? ESCAPE '\\' ORDER BY send_time_ms DESC, id DESC LIMIT ?",
                        {conv, likeOf(term)}, limit);
    }
    return boundTexts("SELECT text FROM messages WHERE conv_id = ? AND type != 98 AND id IN "
                      "(SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) "
                      "ORDER BY send_time_ms DESC, id DESC LIMIT ?",
                      {conv, phraseOf(term)}, limit);
  }

  Texts search(MessageStore& store, const std::string& term, int limit) {
    Texts out;
    for (const auto& m : store.search(term, limit)) out.push_back(m.text);
    return out;
  }

  Texts searchIn(MessageStore& store, const std::string& conv, const std::string& term, int limit) {
    Texts out;
    for (const auto& m : store.searchInConversation(conv, term, limit)) out.push_back(m.text);
    return out;
  }

  void expectSameAnswers(MessageStore& store) {
    for (const std::string term : {"meeting", "周末会议", "没试客", "eeting", "ΑΒΓΔ", "αβγδ",
                                   "sprint", "咖啡馆 ", "nowhere at all", "#12", "edited"}) {
      for (int limit : {1, 2, 7, 50, 500, -1}) {
        SCOPED_TRACE(term + " limit " + std::to_string(limit));
        EXPECT_EQ(search(store, term, limit), referenceSearch(term, limit));
      }
    }
    // One and two code points: LIKE, ASCII letters in either case, wildcards literal.
    for (const std::string term : {"ee", "ME", "会议", "咖啡", "#1", "g ", "ΑΒ", "αβ", "e", "%",
                                   "_", "zq"}) {
      for (int limit : {1, 2, 7, 50, 500, -1}) {
        SCOPED_TRACE(term + " limit " + std::to_string(limit));
        EXPECT_EQ(search(store, term, limit), referenceShortSearch(term, limit));
      }
    }
    for (const std::string conv : {"c0", "c3", "c6"}) {
      for (const std::string term : {"meeting", "没试客", "ΑΒΓΔ", "edited", "#12", "ee", "会议",
                                     "Me", "_"}) {
        for (int limit : {1, 7, 50, 500}) {
          SCOPED_TRACE(conv + " " + term + " limit " + std::to_string(limit));
          EXPECT_EQ(searchIn(store, conv, term, limit), referenceConversationSearch(conv, term, limit));
        }
      }
    }
  }

  int64_t keyedRows() { return raw_->integer("SELECT count(*) FROM messages_fts_keys"); }
  int64_t textRows() { return raw_->integer("SELECT count(*) FROM messages WHERE text <> ''"); }
};

TEST_F(MessageStoreSearchOrder, NewestFirstWalkGivesTheWholeMatchAnswer) {
  fillAccount(store_, 3000, 21);
  ASSERT_GT(referenceSearch("meeting", -1).size(), 500u);
  expectSameAnswers(store_);
  EXPECT_EQ(keyedRows(), textRows());
  raw_->exec("INSERT INTO messages_fts_time (messages_fts_time) VALUES ('integrity-check')");
}

TEST_F(MessageStoreSearchOrder, ConversationHitsBehindManyNewerOnesElsewhereAreFound) {
  // The newest-first walk of one conversation gives up behind a few thousand hits of other
  // chats; the whole-match query must then still find the old ones.
  fillAccount(store_, 200, 25);
  {
    MessageStore::BatchScope batch(&store_);
    ASSERT_TRUE(store_.upsert(serverMessage("quiet", 1, "q1", "meeting ok, first", 10)));
    ASSERT_TRUE(store_.upsert(serverMessage("quiet", 2, "q2", "meeting ok, second", 10)));
    for (int i = 0; i < 2600; ++i) {
      ASSERT_TRUE(store_.upsert(serverMessage("loud", 100 + uint64_t(i), "l" + std::to_string(i),
                                              "meeting ok " + std::to_string(i), 50'000 + i)));
    }
  }
  for (const std::string term : {"meeting", "ok"}) {
    for (int limit : {1, 2, 50}) {
      SCOPED_TRACE(term + " limit " + std::to_string(limit));
      EXPECT_EQ(searchIn(store_, "quiet", term, limit), referenceConversationSearch("quiet", term, limit));
      EXPECT_EQ(searchIn(store_, "loud", term, limit), referenceConversationSearch("loud", term, limit));
    }
  }
  EXPECT_EQ(searchIn(store_, "quiet", "ok", 5), (Texts{"meeting ok, second", "meeting ok, first"}));
}

// Terms whose hit counts lie on both sides of where a search stops reading every hit (three
// pages) and of the guess it makes from the density of the first hits: spread over the whole
// history, all among the oldest rows or all among the newest. Operation rows, equal send times,
// history pages stored against time and other conversations lie among the hits.
TEST_F(MessageStoreSearchOrder, EveryHitCountAroundTheCapGivesTheWholeMatchAnswer) {
  constexpr int kRows = 4000;
  std::vector<std::string> texts;
  for (int i = 0; i < kRows; ++i) texts.push_back("filler " + std::to_string(i));
  struct Spread {
    char tag;
    int from;
    int to;
  };
  const Spread spreads[] = {{'w', 0, kRows}, {'o', 0, kRows / 10}, {'n', kRows - kRows / 10, kRows}};
  std::mt19937_64 rng(31);
  std::vector<std::string> terms;
  for (const Spread& spread : spreads) {
    for (int count : {1, 2, 3, 4, 9, 10, 29, 30, 31, 32, 33, 34, 90, 91, 150, 299, 301, 400}) {
      const std::string number = std::to_string(count);
      const std::string term = std::string(1, spread.tag) + "q" + std::string(3 - number.size(), '0') + number + "k";
      terms.push_back(term);
      std::vector<int> rows;
      for (int i = spread.from; i < spread.to; ++i) rows.push_back(i);
      std::shuffle(rows.begin(), rows.end(), rng);
      for (int i = 0; i < count; ++i) texts[static_cast<size_t>(rows[static_cast<size_t>(i)])] += " " + term;
    }
  }
  {
    MessageStore::BatchScope batch(&store_);
    for (int i = 0; i < kRows; ++i) {
      // Three rows a millisecond; every fifth hundred stored newest first, as a history page.
      const int64_t time = (i / 100) % 5 == 4 ? 10'000 + (i / 100) * 34 + (99 - i % 100) / 3 : 10'000 + i / 3;
      auto m = serverMessage("c" + std::to_string(rng() % 4), static_cast<uint64_t>(i) + 1, "m" + std::to_string(i),
                             texts[static_cast<size_t>(i)], time);
      if (rng() % 20 == 0) m.type = 98;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }
  for (const std::string& term : terms) {
    for (int limit : {1, 2, 3, 10, 11, 30, 100, 101, 200}) {
      SCOPED_TRACE(term + " limit " + std::to_string(limit));
      EXPECT_EQ(search(store_, term, limit), referenceSearch(term, limit));
      EXPECT_EQ(searchIn(store_, "c1", term, limit), referenceConversationSearch("c1", term, limit));
    }
  }
}

TEST_F(MessageStoreSearchOrder, ATimeOrderedIndexThatDisagreesGivesWayToThePlainAnswer) {
  fillAccount(store_, 2000, 26);
  ASSERT_GT(referenceSearch("meeting", -1).size(), 100u);
  // The newest row without the word is made a hit of the time-ordered index only.
  const std::string key = raw_->text(
      "SELECT k.key FROM messages_fts_keys k JOIN messages m ON m.id = k.msg_id WHERE m.type != 98 AND "
      "m.text NOT LIKE '%meeting%' ORDER BY k.key DESC LIMIT 1");
  ASSERT_FALSE(key.empty());
  raw_->exec("INSERT INTO messages_fts_time (rowid, text) VALUES (" + key + ", 'meeting at last')");
  for (int limit : {1, 5, 50}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(search(store_, "meeting", limit), referenceSearch("meeting", limit));
    EXPECT_EQ(search(store_, "MEETING", limit), referenceSearch("MEETING", limit));
  }
}

// A query rare as a whole with a trigram in every row ("monwokqz": mon): the walk reads two rare
// trigrams only, apart from each other, and checks each row's text. Among the rows: hits in either case and amid Chinese text, rows with both rare trigrams but not
// the query, a run of such rows longer than the walk tolerates, texts whose case the index folds
// beyond ASCII (the Kelvin sign, fullwidth and Greek letters), operation rows and other chats.
TEST_F(MessageStoreSearchOrder, AQueryOfMostlyCommonTrigramsGivesTheWholeMatchAnswer) {
  const std::vector<std::string> plain = {
      "commonwokqz", "COMMONWOKQZ", "周末会议 monwokqz 咖啡", "wokqz alone", "kqz and wok apart",
      "monwokqzmonwokqz", "\xEF\xBC\x8C monwokqz\xEF\xBC\x81 👍", "commonwok qz"};
  // Only among the older rows, where a walk that meets one hands over to the plain one.
  const std::vector<std::string> folded = {"monwo\u212Aqz" /* Kelvin sign */, "monwo\xEF\xBC\xABqz" /* fullwidth K */,
                                           "Σ monwokqz σ"};
  std::mt19937_64 rng(41);
  {
    MessageStore::BatchScope batch(&store_);
    for (int i = 0; i < 12000; ++i) {
      std::string text = "common words " + std::to_string(i);
      const uint64_t roll = rng() % 100;
      if (roll < 3) text += " " + plain[rng() % plain.size()];
      if (roll == 3 && i < 3000) text += " " + folded[rng() % folded.size()];
      // A newer run of rows with both rare trigrams and no hit.
      if (i >= 9000 && i < 9400) text += " wokqz kqz";
      auto m = serverMessage("c" + std::to_string(rng() % 3), static_cast<uint64_t>(i) + 1, "r" + std::to_string(i), text,
                             10'000 + i / 2);
      if (rng() % 25 == 0) m.type = 98;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }
  // One segment, as in a large store: posting lists of many pages beside lists of one.
  raw_->exec("INSERT INTO messages_fts_time (messages_fts_time) VALUES ('optimize')");
  ASSERT_GT(referenceSearch("monwokqz", -1).size(), 200u);
  for (const std::string term : {"monwokqz", "MonWokqz", "common wokqz", "monwo\u212Aqz", "nwokqz"}) {
    for (int limit : {1, 2, 10, 50, 120, 500}) {
      SCOPED_TRACE(term + " limit " + std::to_string(limit));
      EXPECT_EQ(search(store_, term, limit), referenceSearch(term, limit));
      EXPECT_EQ(searchIn(store_, "c1", term, limit), referenceConversationSearch("c1", term, limit));
    }
  }
}

// A query rare as a whole is looked for through two of its trigrams as far apart as it has them;
// rows holding its trigrams close by, reversed or with one code point changed are no hits. Few
// hits (read whole) and many (walked newest first), both among many such rows.
TEST_F(MessageStoreSearchOrder, RowsHoldingTheQuerysTrigramsCloseByAreNoHits) {
  const std::vector<std::string> hits = {"lolyar", "LOLYAR now", "xlolyarx", "和lolyar一起", "lolyarlolyar"};
  const std::vector<std::string> misses = {"yarlol", "lol yar",  "lolXyar", "lolyaz",      "lolkar", "olyar lol",
                                           "yar lol lyar", "lo lyar", "lolya r", "yar-lol-oly", "loly ar lolya"};
  std::mt19937_64 rng(43);
  {
    MessageStore::BatchScope batch(&store_);
    for (int i = 0; i < 9000; ++i) {
      std::string text = "words " + std::to_string(i) + " " + misses[rng() % misses.size()];
      const uint64_t roll = rng() % 1000;
      // Few hits among the oldest rows, many among the newest.
      if ((i < 4000 && roll < 4) || (i >= 6000 && roll < 150)) text += " " + hits[rng() % hits.size()];
      auto m = serverMessage("c" + std::to_string(rng() % 3), static_cast<uint64_t>(i) + 1, "n" + std::to_string(i), text,
                             20'000 + i / 3);
      if (rng() % 30 == 0) m.type = 98;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }
  ASSERT_GT(referenceSearch("lolyar", -1).size(), 300u);
  for (const std::string term : {"lolyar", "LolYar", "olyar", "lolyarl", "yarlol"}) {
    for (int limit : {1, 10, 50, 500}) {
      SCOPED_TRACE(term + " limit " + std::to_string(limit));
      EXPECT_EQ(search(store_, term, limit), referenceSearch(term, limit));
      EXPECT_EQ(searchIn(store_, "c2", term, limit), referenceConversationSearch("c2", term, limit));
    }
  }
  // The oldest rows only: their few hits are read whole.
  raw_->exec("DELETE FROM messages WHERE seq > 4000");
  ASSERT_GT(referenceSearch("lolyar", -1).size(), 5u);
  for (int limit : {1, 10, 50}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(search(store_, "lolyar", limit), referenceSearch("lolyar", limit));
    EXPECT_EQ(searchIn(store_, "c0", "lolyar", limit), referenceConversationSearch("c0", "lolyar", limit));
  }
}

// Two words that each stand in many rows and side by side in few: the rows of the two trigrams
// read are mostly no hits, the newest ones too, yet fewer than the query's own trigrams find.
TEST_F(MessageStoreSearchOrder, TwoCommonWordsSideBySideInFewRowsGiveTheWholeMatchAnswer) {
  const std::vector<std::string> others = {"lolyar on time", "lolyar only", "ok lolyar", "lolyar, ok", "lolyarok"};
  std::mt19937_64 rng(53);
  {
    MessageStore::BatchScope batch(&store_);
    for (int i = 0; i < 8000; ++i) {
      std::string text = "words ok " + std::to_string(i);
      const uint64_t roll = rng() % 100;
      if (roll < 8) text += " " + others[rng() % others.size()];
      if (roll == 8 && rng() % 3 == 0) text += " LOLYAR OK then";
      auto m = serverMessage("c" + std::to_string(rng() % 3), static_cast<uint64_t>(i) + 1, "p" + std::to_string(i), text,
                             30'000 + i / 2);
      if (rng() % 30 == 0) m.type = 98;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }
  raw_->exec("INSERT INTO messages_fts_time (messages_fts_time) VALUES ('optimize')");
  const size_t hits = referenceSearch("lolyar ok", -1).size();
  ASSERT_GT(hits, 5u);
  ASSERT_LT(hits, 50u);
  for (const std::string term : {"lolyar ok", "LolYar Ok"}) {
    for (int limit : {1, 10, 50, 500}) {
      SCOPED_TRACE(term + " limit " + std::to_string(limit));
      EXPECT_EQ(search(store_, term, limit), referenceSearch(term, limit));
      EXPECT_EQ(searchIn(store_, "c1", term, limit), referenceConversationSearch("c1", term, limit));
    }
  }
}

// A search keeps what it learnt of the index (pages per trigram, patterns with many hits) until
// the file changes. Writes on this connection and on another one between searches: hits of a
// pattern that had many become few, and the trigrams that were rarest become the commonest.
TEST_F(MessageStoreSearchOrder, AnswersStayWholeWhenTheFileChangesBetweenSearches) {
  std::mt19937_64 rng(47);
  {
    MessageStore::BatchScope batch(&store_);
    for (int i = 0; i < 6000; ++i) {
      std::string text = "words " + std::to_string(i) + (rng() % 4 == 0 ? " yarlol" : " olyzz");
      if ((i < 3000 && rng() % 500 == 0) || (i >= 3000 && rng() % 10 == 0)) text += " lolyar";
      auto m = serverMessage("c" + std::to_string(rng() % 3), static_cast<uint64_t>(i) + 1, "w" + std::to_string(i), text,
                             30'000 + i / 2);
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }
  const auto expectWhole = [this](const char* stage) {
    for (const std::string term : {"lolyar", "LOLYAR", "olyzz"}) {
      for (int limit : {1, 10, 50, 500}) {
        SCOPED_TRACE(std::string(stage) + " " + term + " limit " + std::to_string(limit));
        EXPECT_EQ(search(store_, term, limit), referenceSearch(term, limit));
        EXPECT_EQ(searchIn(store_, "c1", term, limit), referenceConversationSearch("c1", term, limit));
      }
    }
  };
  ASSERT_GT(referenceSearch("lolyar", -1).size(), 200u);
  expectWhole("many hits");
  // Another connection leaves the few oldest hits.
  raw_->exec("DELETE FROM messages WHERE seq > 3000");
  ASSERT_LT(referenceSearch("lolyar", -1).size(), 30u);
  expectWhole("few hits, written elsewhere");
  // This connection makes "lol" and "yar" common and adds new hits.
  {
    MessageStore::BatchScope batch(&store_);
    for (int i = 3000; i < 7000; ++i) {
      std::string text = "lol yar lol yar " + std::to_string(i) + (i % 40 == 0 ? " lolyar" : "");
      ASSERT_TRUE(store_.upsert(serverMessage("c" + std::to_string(i % 3), static_cast<uint64_t>(i) + 1,
                                              "v" + std::to_string(i), text, 40'000 + i)))
          << store_.lastError();
    }
  }
  expectWhole("common trigrams, written here");
}

TEST_F(MessageStoreSearchOrder, AFullMillisecondFallsBackWithoutLosingTheMessage) {
  fillAccount(store_, 300, 22);
  // Every slot of one millisecond taken: the next message there cannot be ordered.
  raw_->exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 524287) "
             "INSERT INTO messages_fts_keys (key, msg_id) SELECT 777 * 524288 + i, -1 - i FROM n");
  ASSERT_TRUE(store_.upsert(serverMessage("c1", 900'000, "full", "meeting at a full instant", 777)));
  EXPECT_EQ(store_.meta("fts_time_overflow"), "1");
  expectSameAnswers(store_);
  EXPECT_EQ(search(store_, "full instant", 5), (Texts{"meeting at a full instant"}));
}

// A file of the current version as written before the time-ordered index existed.
void dropTimeIndex(RawDb& raw) {
  raw.exec("DROP TRIGGER messages_fts_time_ai; DROP TRIGGER messages_fts_time_ad; "
           "DROP TRIGGER messages_fts_time_au; DROP TABLE messages_fts_time; "
           "DROP TABLE messages_fts_keys;");
}

TEST_F(MessageStoreSearchOrder, EarlierFileGainsTheIndexInStepsThatSurviveAQuit) {
  const std::string fresh = testing_store::schemaSnapshot(path_);
  fillAccount(store_, 2500, 23);
  const std::string before = raw_->text("SELECT group_concat(text, '|') FROM messages ORDER BY id");
  store_.open(path_ + ".other");  // closes the file
  dropTimeIndex(*raw_);

  {
    // The first start stops after 1,000 rows, as a quit half way would.
    MessageStore first;
    first.setSearchFillBudget(1000);
    ASSERT_TRUE(first.open(path_)) << first.lastError();
    EXPECT_NE(first.meta("fts_time_fill"), "");
    EXPECT_GE(keyedRows(), 1000);
    EXPECT_LT(keyedRows(), textRows());
    expectSameAnswers(first);
    EXPECT_EQ(raw_->text("SELECT group_concat(text, '|') FROM messages ORDER BY id"), before);
    // Writes between the starts: edits and deletions of rows not indexed yet, new rows.
    const auto waiting = raw_->rows(
        "SELECT conv_id, seq FROM messages m WHERE seq > 0 AND recalled = 0 AND "
        "NOT EXISTS (SELECT 1 FROM messages_fts_keys WHERE msg_id = m.id) ORDER BY id LIMIT 40");
    ASSERT_EQ(waiting.size(), 40u);
    for (size_t i = 0; i < waiting.size(); ++i) {
      const std::string conv = waiting[i].substr(0, waiting[i].find('|'));
      const uint64_t seq = std::stoull(waiting[i].substr(waiting[i].find('|') + 1));
      if (i % 2 == 0) {
        ASSERT_TRUE(first.edit(conv, seq, "b", "meeting rewritten before the index " + std::to_string(i)));
      } else {
        ASSERT_TRUE(first.deleteSeqs(conv, {seq}));
      }
    }
    fillAccount(first, 400, 24);
    expectSameAnswers(first);
  }
  {
    MessageStore next;
    next.setSearchFillBudget(0);
    ASSERT_TRUE(next.open(path_));
    expectSameAnswers(next);
  }
  MessageStore last;
  ASSERT_TRUE(last.open(path_)) << last.lastError();
  EXPECT_EQ(last.meta("fts_time_fill"), "");
  EXPECT_EQ(keyedRows(), textRows());
  EXPECT_EQ(raw_->integer("SELECT count(*) FROM messages_fts_keys k LEFT JOIN messages m ON "
                          "m.id = k.msg_id WHERE m.text IS NULL OR m.text = ''"),
            0);
  raw_->exec("INSERT INTO messages_fts_time (messages_fts_time) VALUES ('integrity-check')");
  EXPECT_EQ(testing_store::schemaSnapshot(path_), fresh);
  expectSameAnswers(last);
}

// A sync page or a burst of pushes puts many rows in one millisecond. Every way a search answers
// (few hits read whole, the newest-first walk, LIKE, and the plain queries of a file whose
// time-ordered index is not filled yet) gives them the one stored later first, so that a page
// cut inside a millisecond holds the same rows whichever way answered.
TEST_F(MessageStoreSearchOrder, RowsOfOneMillisecondComeTheLaterStoredFirst) {
  struct Row {
    std::string conv, text;
    int64_t time;
  };
  std::vector<Row> rows;  // as stored: row ids ascend
  for (int i = 0; i < 1200; ++i) {
    // Twelve rows a millisecond; every third block stored newest millisecond first, as a history
    // page, so that ids run against time between milliseconds but not within one.
    const int block = i / 120;
    const int at = i % 120;
    const int64_t time = 1'000 + block * 10 + (block % 3 == 1 ? (119 - at) / 12 : at / 12);
    std::string text = "tick " + std::to_string(i);
    if (i % 2 == 0) text += " meeting";
    if (i >= 600 && i < 606) text += " quorvix";
    rows.push_back({"c" + std::to_string(i % 3), text, time});
  }
  {
    MessageStore::BatchScope batch(&store_);
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(store_.upsert(serverMessage(rows[i].conv, i + 1, "t" + std::to_string(i), rows[i].text, rows[i].time)))
          << store_.lastError();
    }
  }
  // The reference: every row holding the word (ASCII here, so a plain find), newest millisecond
  // first and, within one, the later stored first.
  const auto expected = [&rows](const std::string& conv, const std::string& word, int limit) {
    std::vector<size_t> hits;
    for (size_t i = 0; i < rows.size(); ++i) {
      if ((conv.empty() || rows[i].conv == conv) && rows[i].text.find(word) != std::string::npos) hits.push_back(i);
    }
    std::sort(hits.begin(), hits.end(),
              [&rows](size_t a, size_t b) { return rows[a].time != rows[b].time ? rows[a].time > rows[b].time : a > b; });
    if (limit >= 0 && hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
    Texts out;
    for (size_t i : hits) out.push_back(rows[i].text);
    return out;
  };
  const auto expectOrder = [&](MessageStore& store, const char* file) {
    for (const std::string word : {"meeting", "quorvix", "ee", "k 6"}) {
      for (int limit : {1, 5, 12, 13, 50, 500, -1}) {
        SCOPED_TRACE(std::string(file) + " " + word + " limit " + std::to_string(limit));
        EXPECT_EQ(search(store, word, limit), expected("", word, limit));
        if (limit > 0) {
          EXPECT_EQ(searchIn(store, "c1", word, limit), expected("c1", word, limit));
        }
      }
    }
  };
  ASSERT_EQ(expected("", "meeting", -1).size(), 600u);
  expectOrder(store_, "time-ordered index");
  store_.open(path_ + ".other");  // closes the file
  dropTimeIndex(*raw_);
  MessageStore earlier;
  earlier.setSearchFillBudget(0);
  ASSERT_TRUE(earlier.open(path_)) << earlier.lastError();
  ASSERT_NE(earlier.meta("fts_time_fill"), "");
  expectOrder(earlier, "index not filled yet");
}

}  // namespace
}  // namespace pellumo
