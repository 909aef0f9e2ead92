// The search of one conversation's history: only that conversation's rows, newest first, with
// the same full-text and short-query rules as the store-wide search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::serverMessage;

class MessageStoreConversationSearch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store_.open(freshDir() + "/pellumo.db")) << store_.lastError(); }

  // Builds the client id from conversation and seq, so no two added rows share one. Callers choose
  // the time themselves, as the order of hits depends on it.
  void add(const std::string& conv, uint64_t seq, const std::string& text, int64_t time, int type = 1) {
    auto m = serverMessage(conv, seq, conv + "-m" + std::to_string(seq), text, time);
    m.type = type;
    ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
  }
  // Returns the seqs in the order the search gave them, so comparing the result checks order and
  // content together, and checks on the way that no row of another conversation slipped in.
  std::vector<uint64_t> seqs(const std::string& conv, const std::string& query, int limit = 500) {
    std::vector<uint64_t> out;
    for (const auto& m : store_.searchInConversation(conv, query, limit)) {
      EXPECT_EQ(m.convId, conv);
      out.push_back(m.seq);
    }
    return out;
  }

  MessageStore store_;
};

using Seqs = std::vector<uint64_t>;

TEST_F(MessageStoreConversationSearch, FindsOlderHitsThatNewerOnesElsewhereWouldCrowdOut) {
  add("target", 1, "meeting notes from monday", 10);
  add("target", 2, "unrelated", 20);
  // Far more newer hits in another conversation than the store-wide search keeps.
  for (uint64_t i = 1; i <= 600; ++i) add("busy", i, "meeting room " + std::to_string(i), 1000 + int64_t(i));
  // The 600 rows in busy have times from 1001 to 1600 and target's hit has time 10, so the newest
  // 500 hits are all from busy. Filtering the store-wide result by conversation would therefore
  // find nothing for target.
  ASSERT_EQ(store_.search("meeting", 500).size(), 500u);
  for (const auto& m : store_.search("meeting", 500)) EXPECT_NE(m.convId, "target");

  EXPECT_EQ(seqs("target", "meeting"), Seqs{1});
  // The limit cuts off the oldest hits: of 600 matches the three newest remain.
  EXPECT_EQ(seqs("busy", "meeting", 3), (Seqs{600, 599, 598}));
}

TEST_F(MessageStoreConversationSearch, QueriesFollowTheStoreWideRules) {
  add("c", 1, "alpha 100% sure", 1);
  add("c", 2, "under_score and ab", 2);
  add("c", 3, "中文消息内容", 3);
  // Together with the row in d this leaves seq 1 as the only hit for "alpha" in c.
  add("c", 4, "operation alpha", 4, 98);  // operation rows are never hits
  add("d", 1, "alpha elsewhere", 5);
  struct Case {
    const char* name;
    std::string query;
    Seqs expected;
  };
  // The NUL case passes a length of 7 because the string would otherwise end at the NUL and the
  // test would search plain "alp". What counts is the part before it, and "alp" is found inside
  // "alpha".
  const Case cases[] = {
      {"full text, newest first", "alpha", {1}},
      {"percent is literal", "0%", {1}},
      {"underscore is literal", "r_s", {2}},
      {"two letters use the short path", "ab", {2}},
      {"two CJK characters", "消息", {3}},
      {"three CJK characters", "消息内", {3}},
      {"no match", "zzz", {}},
      {"empty query", "", {}},
      {"text after a NUL byte is ignored", std::string("alp\0zzz", 7), {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(seqs("c", c.query), c.expected) << c.name;
}

TEST_F(MessageStoreConversationSearch, RefusesEmptyConversationAndLimit) {
  add("c", 1, "alpha", 1);
  EXPECT_TRUE(seqs("", "alpha").empty());
  EXPECT_TRUE(seqs("c", "alpha", 0).empty());
  EXPECT_TRUE(seqs("nobody", "alpha").empty());
  // Never opened: the search has to return an empty list here too.
  MessageStore closed;
  EXPECT_TRUE(closed.searchInConversation("c", "alpha", 10).empty());
}

}  // namespace
}  // namespace pellumo
