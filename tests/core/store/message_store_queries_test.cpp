/*
 * Checks how a MessageStore reads messages back: text search, history pages in both directions,
 * lookup of single rows, highest sequences and the query for sent rows of one type. Rows mostly
 * enter through the store's own write calls, and small helpers reduce results to texts, seqs or
 * client ids for comparison. A raw connection to the same file changes what those calls do not
 * reach, such as taking a row out of the full-text index. Throughout, seq 0 marks an unsent row,
 * and type 98 marks operation rows, which pages and search leave out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::serverMessage;

// The seqs of the rows, in order.
std::vector<uint64_t> seqsOf(const std::vector<StoredMessage>& rows) {
  std::vector<uint64_t> seqs;
  for (const auto& m : rows) seqs.push_back(m.seq);
  return seqs;
}

// What filtering the newest history page gives: its sent, not recalled rows of the type.
std::vector<uint64_t> sentOfTypeInNewestPage(const MessageStore& store, const std::string& conv, int type,
                                             int window) {
  std::vector<uint64_t> seqs;
  // The window limits the page before the filter runs, so unsent rows and other types use it up
  // and the result can be much shorter than the window.
  for (const auto& m : store.history(conv, 0, window))
    if (m.type == type && m.seq != 0 && !m.recalled) seqs.push_back(m.seq);
  return seqs;
}

// Each test gets its own file, opened by the store first so that the tables exist when raw_ uses
// them.
class MessageStoreQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = freshDir() + "/pellumo.db";
    ASSERT_TRUE(store_.open(path_)) << store_.lastError();
    raw_ = std::make_unique<RawDb>(path_);
  }

  // The client id is built from conversation and seq, as "a-m7", so it differs between
  // conversations. A failed ASSERT in here leaves only this helper; the test goes on with the
  // failure recorded.
  void addServer(const std::string& conv, uint64_t seq, const std::string& text, int64_t time,
                 int type = 1) {
    auto m = serverMessage(conv, seq, conv + "-m" + std::to_string(seq), text, time);
    m.type = type;
    ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
  }
  // A failed row starts as a pending one and is then marked. Its text is the client id, and its
  // seq stays 0.
  void addFailed(const std::string& conv, const std::string& cid, int64_t time) {
    ASSERT_TRUE(store_.insertPending(pendingMessage(conv, cid, cid, time)));
    ASSERT_TRUE(store_.markFailed(conv, cid, 1));
  }
  // Takes a row out of the full-text index so that only the LIKE path can find it.
  void unindex(const std::string& text) {
    // FTS5's 'delete' command removes index entries only, and needs the same rowid and text that
    // were indexed; the row in messages stays. The text goes into the SQL unescaped, so it must
    // hold no single quote.
    raw_->exec("INSERT INTO messages_fts (messages_fts, rowid, text) SELECT 'delete', id, text "
               "FROM messages WHERE text = '" + text + "'");
  }

  // Texts of the search result, in order.
  std::vector<std::string> found(const std::string& query, int limit = 100) {
    std::vector<std::string> out;
    for (const auto& m : store_.search(query, limit)) out.push_back(m.text);
    return out;
  }
  // Seqs, or client ids for unsent rows, of a history page.
  std::vector<std::string> page(const std::string& conv, uint64_t before, int limit) {
    std::vector<std::string> out;
    for (const auto& m : store_.history(conv, before, limit)) {
      // Unsent rows all have seq 0, so only the client id tells them apart.
      out.push_back(m.seq != 0 ? std::to_string(m.seq) : m.clientMsgId);
    }
    return out;
  }

  std::string path_;
  MessageStore store_;
  std::unique_ptr<RawDb> raw_;
};

using Texts = std::vector<std::string>;

// The pages a read of many rows brought into the cache go when dropped, and the rows still read
// the same from the file.
TEST_F(MessageStoreQueries, DroppedCachedPagesLeaveMemoryAndReadAgainFromTheFile) {
  constexpr int kRows = 3000;
  const std::string value(1000, 'v');
  ASSERT_TRUE(store_.beginBatch());
  // Counting from 10000 gives every key five digits, so byte order equals number order and the
  // last key is "row:12999".
  for (int i = 0; i < kRows; ++i) ASSERT_TRUE(store_.setMeta("row:" + std::to_string(10000 + i), value));
  ASSERT_TRUE(store_.endBatch());
  // Closing drops the pages cached by the writes; what is in memory later comes from the read
  // below.
  store_.close();
  ASSERT_TRUE(store_.open(path_)) << store_.lastError();
  // SQLite reports 0 when its memory statistics are turned off, and then there is nothing to
  // compare.
  if (sqlite3_memory_used() <= 0) GTEST_SKIP() << "SQLite counts no memory here";

  ASSERT_EQ(store_.metaWithPrefix("row:").size(), size_t(kRows));
  const sqlite3_int64 filled = sqlite3_memory_used();
  store_.dropCachedPages();
  // 3,000 values of 1,000 bytes are about 2.9 MiB. Asking for a drop of more than 2 MiB leaves
  // room for memory that is not cached pages.
  EXPECT_LT(sqlite3_memory_used(), filled - (sqlite3_int64(2) << 20)) << "about 3 MB of pages were cached";

  const auto again = store_.metaWithPrefix("row:");
  ASSERT_EQ(again.size(), size_t(kRows));
  EXPECT_EQ(again.back(), std::make_pair("row:" + std::to_string(10000 + kRows - 1), value));
}

TEST_F(MessageStoreQueries, MessageFindsRowByConversationAndSeq) {
  addServer("c", 3, "three", 1, 98);
  auto row = store_.message("c", 3);
  ASSERT_TRUE(row.has_value());
  // Lookup by seq returns an operation row too, although pages and search skip that type.
  EXPECT_EQ(row->type, 98);
  EXPECT_EQ(row->clientMsgId, "c-m3");
  EXPECT_FALSE(store_.message("c", 4).has_value());
  EXPECT_FALSE(store_.message("d", 3).has_value());
}

// Whether the search finds a row that is missing from the index reveals which path it took: LIKE
// reads the table and finds it, the full-text query does not.
TEST_F(MessageStoreQueries, SearchChoosesFullTextFromThreeCodePoints) {
  struct Case {
    const char* name;
    std::string stored;
    std::string query;
    bool found;  // the row is taken out of the index, so only LIKE finds it
  };
  // The choice goes by code points, not bytes: "你好" is six bytes but two code points and uses
  // LIKE. Bytes 0x80 start no code point, so four of them count as none.
  const Case cases[] = {
      {"two ASCII letters use LIKE", "xaby", "ab", true},
      {"LIKE ignores ASCII case", "xaby", "AB", true},
      {"three ASCII letters use the index", "xabcy", "abc", false},
      {"two CJK characters use LIKE", "今天你好吗", "你好", true},
      {"three CJK characters use the index", "今天你好吗", "天你好", false},
      {"continuation bytes only use LIKE", "a\x80\x80\x80\x80z", "\x80\x80\x80\x80", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case stores its row as seq 1 of the same conversation, so the previous one has to go
    // first.
    raw_->exec("DELETE FROM messages");
    addServer("c", 1, c.stored, 1);
    unindex(c.stored);
    EXPECT_EQ(found(c.query).size(), c.found ? 1u : 0u);
    // Re-index; the full-text path finds it again.
    raw_->exec("INSERT INTO messages_fts (rowid, text) SELECT id, text FROM messages");
    // Shows that an empty result above came from the missing index entry and not from a query that
    // could never match.
    EXPECT_EQ(found(c.query).size(), 1u);
  }
}

TEST_F(MessageStoreQueries, SearchTreatsWildcardsQuotesAndOperatorsLiterally) {
  const Texts stored = {
      "100% sure",       "100 sure",          "a_b",           "ab",
      "back\\slash",     "say \"hi\" now",    "say hi now",    "cats OR dogs",
      "cats",            "dogs",              "text:abc",      "abc",
      "wild* card",      "wildest card",      "NEAR(a b)",     "a b",
      "--comment",       "'); DROP TABLE messages; --",       "quote'in",
  };
  // Used as seq and as send time, so rows later in the list are newer.
  int64_t t = 1;
  for (const auto& s : stored) {
    addServer("c", static_cast<uint64_t>(t), s, t);
    ++t;
  }
  struct Case {
    std::string query;
    Texts expected;  // newest first
  };
  // Each query has a near miss among the stored rows that a pattern or operator would also match:
  // "a_" as a pattern would take "ab", "wild*" as a prefix "wildest card", and OR as an operator
  // "cats" and "dogs". Queries under three code points test the LIKE escaping, the longer ones the
  // quoting of the full-text phrase.
  const Case cases[] = {
      {"%", {"100% sure"}},
      {"_", {"a_b"}},
      {"\\", {"back\\slash"}},
      {"%s", {}},
      {"a_", {"a_b"}},
      {"\"hi\"", {"say \"hi\" now"}},
      {"\"", {"say \"hi\" now"}},
      {"cats OR dogs", {"cats OR dogs"}},
      {"text:abc", {"text:abc"}},
      {"wild*", {"wild* card"}},
      {"NEAR(a b)", {"NEAR(a b)"}},
      {"'); DROP TABLE messages; --", {"'); DROP TABLE messages; --"}},
      {"e'i", {"quote'in"}},
      {"ote'", {"quote'in"}},
      {"\"\"\"", {}},
      {"^ab", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(c.query), c.expected) << c.query;
  }
  // A NUL byte ends the query; it never widens the match.
  EXPECT_TRUE(found(std::string("\0", 1)).empty());
  // Only "a_" counts, which takes the LIKE path; the next line cuts a longer query and so tests
  // the full-text path.
  EXPECT_EQ(found(std::string("a_\0zz", 5)), (Texts{"a_b"}));
  EXPECT_EQ(found(std::string("cats OR dogs\0%", 14)), (Texts{"cats OR dogs"}));
  // The stored and searched DROP TABLE text was treated as data: every row is still there.
  EXPECT_EQ(raw_->integer("SELECT count(*) FROM messages"), static_cast<int64_t>(stored.size()));
}

// Send times run against the order of storing, so the expected order can only come from the times.
// The operation row and the recalled row are the newest two, and would lead the result if they
// were not excluded.
TEST_F(MessageStoreQueries, SearchOrderLimitsAndExclusions) {
  addServer("a", 1, "hello one", 300);
  addServer("b", 1, "hello two", 100);
  addServer("a", 2, "hello op", 400, 98);
  addServer("b", 2, "hello three", 200);
  addServer("b", 3, "recalled hello", 500);
  ASSERT_TRUE(store_.recall("b", 3, "u"));
  ASSERT_TRUE(store_.insertPending(pendingMessage("a", "p", "hello pending", 50)));
  EXPECT_TRUE(found("").empty());
  EXPECT_EQ(found("hello"), (Texts{"hello one", "hello three", "hello two", "hello pending"}));
  // Two letters go through LIKE, which must give the same rows in the same order as the index.
  EXPECT_EQ(found("he"), (Texts{"hello one", "hello three", "hello two", "hello pending"}));
  EXPECT_EQ(found("hello", 2), (Texts{"hello one", "hello three"}));
  // A limit of 0 gives nothing, while a negative one means no limit, on both search paths.
  EXPECT_TRUE(found("hello", 0).empty());
  EXPECT_EQ(found("hello", -1).size(), 4u);
  EXPECT_EQ(found("ll", -1).size(), 4u);
}

TEST_F(MessageStoreQueries, OlderPagesHoldOnlyServerRowsBelowTheBound) {
  for (uint64_t s = 1; s <= 12; ++s) addServer("c", s, "t", static_cast<int64_t>(s));
  // Its send time falls among the server rows, yet a page with a bound must not show it.
  addFailed("c", "f1", 5);
  // The page takes the three rows nearest below the bound, which is itself left out, and lists
  // them oldest first.
  EXPECT_EQ(page("c", 10, 3), (Texts{"7", "8", "9"}));
  EXPECT_TRUE(page("c", 1, 10).empty());
  EXPECT_EQ(page("c", 3, 10), (Texts{"1", "2"}));
  EXPECT_TRUE(page("empty", 0, 10).empty());
  EXPECT_TRUE(page("empty", 5, 10).empty());
}

// The rows above a sequence, oldest first, as a list that dropped its newest rows reads them again:
// server rows only, and the operation rows never; the count stops at its cap.
TEST_F(MessageStoreQueries, NewerPagesReadTheServerRowsAboveTheBoundOldestFirst) {
  for (uint64_t s = 1; s <= 12; ++s) addServer("c", s, "t", static_cast<int64_t>(s), s == 9 ? 98 : 1);
  addFailed("c", "f1", 5);
  addServer("d", 20, "other", 20);
  EXPECT_EQ(seqsOf(store_.historyAfter("c", 3, 3)), (std::vector<uint64_t>{4, 5, 6}));
  // Row 9 is an operation row, so the page goes from 8 to 10. The count below skips it as well and
  // gives 4.
  EXPECT_EQ(seqsOf(store_.historyAfter("c", 7, 10)), (std::vector<uint64_t>{8, 10, 11, 12}));
  EXPECT_EQ(seqsOf(store_.historyAfter("c", 0, 2)), (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(store_.historyAfter("c", 12, 10).empty());
  EXPECT_TRUE(store_.historyAfter("empty", 0, 10).empty());
  EXPECT_EQ(store_.countAfter("c", 7, 100), 4);
  // Eleven rows qualify, but counting stops at the cap of 5.
  EXPECT_EQ(store_.countAfter("c", 0, 5), 5);
  EXPECT_EQ(store_.countAfter("c", 12, 100), 0);
  // What an older page and a newer page around one row read is the run of rows, once each.
  std::vector<uint64_t> around = seqsOf(store_.history("c", 6, 3));
  // Both bounds are exclusive: before 6 gives 3 to 5 and after 5 gives 6 to 8, so the row in the
  // middle, 6, appears once.
  for (uint64_t seq : seqsOf(store_.historyAfter("c", 5, 3))) around.push_back(seq);
  EXPECT_EQ(around, (std::vector<uint64_t>{3, 4, 5, 6, 7, 8}));
}

TEST_F(MessageStoreQueries, NewestPagePlacesFailedRowsByTheirSendTime) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, int64_t>> server;  // seq, time
    std::vector<std::pair<std::string, int64_t>> failed;
    bool pending;
    int limit;
    Texts expected;
  };
  // Failed rows slot in by send time: with server rows at 100 and 300, "early" at 200 lands
  // between them and "late" at 400 after both. Pending rows come last whatever their time. In the
  // last case the limit of 2 goes to the unsent rows stored last, so "f1" and both server rows
  // fall out.
  const Case cases[] = {
      {"failed between server rows", {{5, 100}, {6, 200}, {7, 300}}, {{"f", 250}}, true, 10,
       {"5", "6", "f", "7", "p"}},
      {"equal time comes after the server row", {{5, 100}, {6, 200}}, {{"f", 200}}, false, 10,
       {"5", "6", "f"}},
      {"older than every server row", {{5, 100}, {6, 200}}, {{"f", 50}}, true, 10,
       {"f", "5", "6", "p"}},
      {"newer than every server row", {{5, 100}, {6, 200}}, {{"f", 900}}, true, 10,
       {"5", "6", "f", "p"}},
      {"equal failed times keep insertion order", {{5, 100}}, {{"f2", 150}, {"f1", 150}}, false,
       10, {"5", "f2", "f1"}},
      {"failed rows sorted by time", {{5, 100}, {6, 300}}, {{"late", 400}, {"early", 200}},
       false, 10, {"5", "early", "6", "late"}},
      {"unsent rows take the limit first", {{5, 100}, {6, 200}}, {{"f1", 10}, {"f2", 20}}, true,
       2, {"f2", "p"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows of earlier cases stay in the file, so each case uses a conversation of its own.
    const std::string conv = "conv" + std::to_string(n++);
    for (const auto& [seq, time] : c.server) addServer(conv, seq, "s", time);
    for (const auto& [cid, time] : c.failed) addFailed(conv, cid, time);
    if (c.pending) {
      // Sent at time 1, before every other row, so only its pending state can put it last.
      ASSERT_TRUE(store_.insertPending(pendingMessage(conv, "p", "p", 1)));
    }
    // Has the highest seq, so it would take a place in the page if operation rows counted.
    addServer(conv, 1000, "operation", 5, 98);
    EXPECT_EQ(page(conv, 0, c.limit), c.expected);
  }
}

TEST_F(MessageStoreQueries, LatestMessagePrefersUnsentRows) {
  EXPECT_FALSE(store_.latestMessage("c").has_value());
  addServer("c", 1, "first", 100);
  addServer("c", 2, "op", 900, 98);
  // The operation row is newer by seq and time but is passed over.
  EXPECT_EQ(store_.latestMessage("c")->seq, 1u);
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "p", "mine", 50)));
  addServer("c", 3, "later", 500);
  // The pending row wins although the server row stored after it has a later send time, 500
  // against 50.
  EXPECT_EQ(store_.latestMessage("c")->clientMsgId, "p");
}

// Stored rows, the clear bound, the sync floor and deleted seqs each decide one conversation
// alone. "mixed" has all four, 30, 20, 50 and 60, and the largest wins.
TEST_F(MessageStoreQueries, MaxSeqTakesTheLargestOfAllSources) {
  // The larger seq is stored first, so taking the last stored row would give 3 instead of 7.
  addServer("msgs", 7, "x", 1);
  addServer("msgs", 3, "x", 1);
  ASSERT_TRUE(store_.clearUpTo("bound", 40));
  raw_->exec("INSERT INTO sync_floor VALUES ('floor', 12), ('mixed', 50)");
  // These seqs were never stored as messages; the deletion alone must make 9 count.
  ASSERT_TRUE(store_.deleteSeqs("tomb", {4, 9}));
  addServer("mixed", 30, "x", 1);
  ASSERT_TRUE(store_.deleteSeqs("mixed", {60}));
  ASSERT_TRUE(store_.clearUpTo("mixed", 20));
  // A conversation with nothing but unsent rows is still listed, with 0.
  ASSERT_TRUE(store_.insertPending(pendingMessage("unsent", "p", "x")));
  EXPECT_EQ(store_.maxSeqByConversation(),
            (std::map<std::string, uint64_t>{{"bound", 40},
                                             {"floor", 12},
                                             {"mixed", 60},
                                             {"msgs", 7},
                                             {"tomb", 9},
                                             {"unsent", 0}}));
}

TEST_F(MessageStoreQueries, PendingMessagesListsUnsentRowsOfEveryConversation) {
  ASSERT_TRUE(store_.insertPending(pendingMessage("b", "p1", "x")));
  addServer("a", 1, "x", 1);
  addFailed("a", "f1", 5);
  auto op = pendingMessage("c", "p2", "");
  op.type = 98;
  ASSERT_TRUE(store_.insertPending(op));
  std::vector<std::string> ids;
  for (const auto& m : store_.pendingMessages()) ids.push_back(m.convId + "/" + m.clientMsgId);
  // The rows come in the order they were stored, not grouped by conversation. Failed rows and
  // operation rows are included; the server row is not.
  EXPECT_EQ(ids, (Texts{"b/p1", "a/f1", "c/p2"}));
}

TEST_F(MessageStoreQueries, MessageByClientIdFindsRowsOfEveryStateInItsConversationOnly) {
  ASSERT_TRUE(store_.insertPending(pendingMessage("a", "p1", "pending")));
  addFailed("a", "f1", 5);
  addServer("a", 7, "acked", 9);  // client id "a-m7"
  addServer("b", 1, "other", 1);  // client id "b-m1"
  // A row far older than any page still resolves.
  for (uint64_t seq = 100; seq < 1300; ++seq) addServer("a", seq, "filler", int64_t(seq));

  // value_or turns a missing row into an empty message, so the check fails cleanly instead of
  // reading an empty optional.
  EXPECT_EQ(store_.messageByClientId("a", "p1").value_or(StoredMessage{}).text, "pending");
  EXPECT_EQ(store_.messageByClientId("a", "f1").value_or(StoredMessage{}).status, kMessageFailed);
  EXPECT_EQ(store_.messageByClientId("a", "a-m7").value_or(StoredMessage{}).seq, 7u);
  EXPECT_FALSE(store_.messageByClientId("a", "b-m1").has_value());
  // An empty client id matches no row, and the quoted text below is compared as plain text.
  EXPECT_FALSE(store_.messageByClientId("a", "").has_value());
  EXPECT_FALSE(store_.messageByClientId("a", "' OR 1=1 --").has_value());
}


// The typed query must pick exactly what filtering the newest history page would, without reading
// the page: unsent and failed rows take room in it, operation rows do not, recalled rows drop out.
TEST_F(MessageStoreQueries, SentOfTypeMatchesTheNewestHistoryPage) {
  constexpr int kFile = 6;
  // Every third row is a file: 3, 6 and so on up to 39.
  for (uint64_t seq = 1; seq <= 40; ++seq) addServer("c", seq, "t" + std::to_string(seq), 1000 + seq, seq % 3 == 0 ? kFile : 1);
  addServer("c", 41, "op", 1041, 98);
  ASSERT_TRUE(store_.recall("c", 39, "u"));
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "p1", "p1", 2000)));
  addFailed("c", "f1", 1500);
  addServer("other", 1, "o1", 1000, kFile);
  // The sizes run from less than the two unsent rows to more than all 42 rows that can fill a
  // page.
  for (int window : {1, 3, 10, 25, 45, 300}) {
    EXPECT_EQ(seqsOf(store_.sentOfTypeAmongNewest("c", kFile, window)),
              sentOfTypeInNewestPage(store_, "c", kFile, window))
        << "window " << window;
  }
  // The two unsent rows fill a window of two; window 10 holds 33..39 less the recalled 39.
  EXPECT_TRUE(store_.sentOfTypeAmongNewest("c", kFile, 2).empty());
  // The two unsent rows leave eight places, taken by 33 to 40; the operation row 41 uses none. Of
  // the files 33, 36 and 39 the last is recalled.
  EXPECT_EQ(seqsOf(store_.sentOfTypeAmongNewest("c", kFile, 10)), (std::vector<uint64_t>{33, 36}));
  EXPECT_TRUE(store_.sentOfTypeAmongNewest("c", kFile, 0).empty());
  EXPECT_TRUE(store_.sentOfTypeAmongNewest("none", kFile, 300).empty());
}

// Conversations of sent rows only, stored in order, out of order and with an operation row among
// the newest: the typed query still picks what filtering the newest history page would.
TEST_F(MessageStoreQueries, SentOfTypeMatchesTheNewestPageOfSentRows) {
  constexpr int kFile = 6;
  constexpr int kOp = 98;
  auto typeOf = [](uint64_t seq) { return seq % 4 == 0 ? kFile : 1; };
  for (uint64_t seq = 1; seq <= 60; ++seq) addServer("in-order", seq, "t", int64_t(1000 + seq), typeOf(seq));
  // Stored from the highest seq down, so row ids run against seqs and an answer that relied on ids
  // would differ.
  for (uint64_t seq = 60; seq >= 1; --seq) addServer("reversed", seq, "t", int64_t(1000 + seq), typeOf(seq));
  for (uint64_t seq = 1; seq <= 60; ++seq)
    addServer("with-op", seq, "t", int64_t(1000 + seq), seq == 55 ? kOp : typeOf(seq));
  ASSERT_TRUE(store_.recall("in-order", 56, "u"));
  for (const std::string conv : {"in-order", "reversed", "with-op"}) {
    // 59, 60 and 61 lie around the 60 rows of a conversation. 5 and 6 lie around the operation
    // row: five rows reach from 60 to 56, and the sixth must skip 55 and take 54.
    for (int window : {1, 4, 5, 6, 8, 30, 59, 60, 61, 300}) {
      const std::vector<StoredMessage> got = store_.sentOfTypeAmongNewest(conv, kFile, window);
      // The rows must come back with their conversation and text filled in, not just their seqs.
      for (const auto& m : got) {
        EXPECT_EQ(m.convId, conv);
        EXPECT_EQ(m.text, "t");
      }
      EXPECT_EQ(seqsOf(got), sentOfTypeInNewestPage(store_, conv, kFile, window)) << conv << " window " << window;
    }
  }
  // The operation row takes no room: a window of eight reaches back to 52.
  EXPECT_EQ(seqsOf(store_.sentOfTypeAmongNewest("with-op", kFile, 8)), (std::vector<uint64_t>{52, 56, 60}));
}

}  // namespace
}  // namespace pellumo
