/*
 * Checks how pages of conversation history, JSON holding a list of base64-encoded protobuf
 * messages, are read and written to the store. Pages take two routes: importHistory reads and
 * stores in one call, while readHistoryPage yields a HistoryPage that storeHistory writes later,
 * and one test holds both routes to the same outcome. The tests look at the returned ok, count,
 * minSeq and hasMore, then at the stored rows, the fixture's log of announced changes and the
 * lines the listener received. The log and those lines accumulate within a test, so a test with
 * several steps has to empty them before checking the next step.
 */
#include "tests/core/engine/engine_fixture.h"

#include <algorithm>
#include <random>
#include <utility>

#include "core/engine/history_page.h"
#include "core/util/base64.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;

class ChatEngineHistory : public EngineFixture {
 protected:
  // Makes the engine without going online; a test that needs a connection calls goOnline itself.
  void SetUp() override { makeEngine(); }

  // The quotes are part of the result, which makes it a complete JSON string element for page.
  static std::string encoded(const v1::Message& m) { return "\"" + base64Encode(m.SerializeAsString()) + "\""; }

  // Items go in verbatim, so a test can also pass elements that are no valid message, such as a
  // bare 17. The tail follows the closing bracket directly and must bring its own leading comma.
  static std::string page(const std::vector<std::string>& items, const std::string& tail = ",\"has_more\":true") {
    std::string text = "{\"messages_pb\":[";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text + "]" + tail + "}";
  }
};

TEST_F(ChatEngineHistory, PageShapesDecideOkAndHasMore) {
  struct Case {
    std::string text;
    bool ok;
    bool hasMore;
  };
  // Only a JSON false in a page whose list is an array ends the paging. A missing or mistyped
  // has_more, or a page that fails to read, leaves hasMore true, so a malformed answer is not
  // taken for the end of the history.
  const Case cases[] = {
      {R"({"messages_pb":[],"has_more":false})", true, false},
      {R"({"has_more":false})", false, true},
      {R"({"messages_pb":{},"has_more":false})", false, true},
      {R"({"messages_pb":[],"has_more":"false"})", true, true},
      {R"({"messages_pb":[],"has_more":0})", true, true},
      {R"([1,2])", false, true},
      {R"({"messages_pb":[] )", false, true},
  };
  for (const Case& c : cases) {
    const HistoryImport r = engine->importHistory("g_1", c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.hasMore, c.hasMore) << c.text;
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.minSeq, 0u);
  }
  // Pages that read well but are empty announce no change either.
  EXPECT_TRUE(log.empty());
}

TEST_F(ChatEngineHistory, StoresMessagesButNotOperationsAndCountsThemForMinSeq) {
  v1::Message deleted = textMessage("g_1", 29, "gone");
  deleted.set_deleted(true);
  const HistoryImport r = engine->importHistory(
      "g_1", page({encoded(textMessage("g_1", 30, "a")), encoded(opMessage("g_1", 31, v1::OP_RECALL, {30})),
                   encoded(textMessage("g_1", 32, "b")), encoded(deleted)}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 2u);
  // The deleted message is not stored, yet its 29 is the minimum, so a next request made below
  // minSeq does not fetch it again.
  EXPECT_EQ(r.minSeq, 29u);
  EXPECT_TRUE(r.hasMore);
  // The recall marker at 31 names 30, but a marker found in a history page is not applied to its
  // target.
  EXPECT_FALSE(store->message("g_1", 30)->recalled);
  EXPECT_FALSE(store->message("g_1", 31));
  EXPECT_FALSE(store->message("g_1", 29));
  EXPECT_EQ(log, (Log{"changed:g_1"}));
  // The stored body is the page's bytes as received.
  EXPECT_EQ(store->message("g_1", 30)->body, textMessage("g_1", 30, "a").SerializeAsString());
}

// A page far longer than asked for writes what was asked: its highest sequences, the rest left
// for the next page, which the answer then promises.
TEST_F(ChatEngineHistory, APageLongerThanAskedWritesItsNewestAsked) {
  std::vector<std::string> items;
  for (uint64_t seq = 1; seq <= 5000; ++seq) items.push_back(encoded(textMessage("g_1", seq, "m")));
  // The bound 4001 is exclusive and 50 is the most to take, so 3951 to 4000 are written. The page
  // says has_more false, but 1 to 3950 remain unread and the answer must be true.
  const HistoryImport r = engine->importHistory("g_1", page(items, ",\"has_more\":false"), 4001, 50);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 50u);
  EXPECT_EQ(r.minSeq, 3951u);
  EXPECT_TRUE(r.hasMore);
  EXPECT_TRUE(store->message("g_1", 4000));
  EXPECT_TRUE(store->message("g_1", 3951));
  EXPECT_FALSE(store->message("g_1", 3950));
  EXPECT_FALSE(store->message("g_1", 4001));
  // A thousand messages past the page asked for: one line tells of them.
  size_t told = 0;
  // Each comparison adds 0 or 1, which counts the lines holding the phrase.
  for (const std::string& line : listener.lines) told += line.find("lies past the page") != std::string::npos;
  EXPECT_EQ(told, 1u);
}

// Read apart from the store, a page of any length keeps no more than the rows asked for, its
// newest, in whatever order the service lists them; the rest is left for the next page.
TEST_F(ChatEngineHistory, ReadingAPageKeepsItsNewestAskedWhateverItsOrder) {
  constexpr uint64_t kListed = 100000;
  constexpr size_t kAsked = 50;
  std::vector<std::string> ascending;
  ascending.reserve(kListed);
  for (uint64_t seq = 1; seq <= kListed; ++seq) ascending.push_back(encoded(textMessage("g_1", seq, "m")));
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  std::vector<std::string> shuffled = ascending;
  // The fixed seed gives the same order on each run.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const auto* items : {&ascending, &descending, &shuffled}) {
    // The bound lies one above the highest sequence, so no entry is out of range and no notice is
    // due.
    const HistoryPage read = readHistoryPage("g_1", page(*items, ",\"has_more\":false"), kListed + 1, kAsked);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.hasMore);
    EXPECT_EQ(read.minSeq, kListed - kAsked + 1);
    ASSERT_EQ(read.rows.size(), kAsked);
    // Rows come out ascending from 99951 to 100000, whatever order the page listed them in.
    for (size_t i = 0; i < kAsked; ++i) EXPECT_EQ(read.rows[i].seq, kListed - kAsked + 1 + i);
    EXPECT_TRUE(read.notices.empty());
  }
  // Reading wrote nothing and told nobody.
  EXPECT_TRUE(rows("g_1").empty());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(listener.lines.empty());

  // With a bound of 0 the newest 50 are still taken: zero sets no upper limit.
  const HistoryImport stored = engine->storeHistory("g_1", readHistoryPage("g_1", page(shuffled), 0, kAsked));
  EXPECT_EQ(stored.count, kAsked);
  EXPECT_EQ(stored.minSeq, kListed - kAsked + 1);
  EXPECT_EQ(rows("g_1").size(), kAsked);
  EXPECT_EQ(log, (Log{"changed:g_1"}));
}

// A page read on one side and stored on the other writes, answers and logs what importing it at
// once does: dropped entries, markers and values out of range included.
TEST_F(ChatEngineHistory, APageReadThenStoredEndsAsOneImportedAtOnce) {
  // The same page of two conversations: one imported at once, the other read, then stored.
  const auto text = [](const std::string& convId) {
    v1::Message deleted = textMessage(convId, 29, "gone");
    deleted.set_deleted(true);
    v1::Message odd = textMessage(convId, 33, "odd time");
    odd.set_send_time_ms(-1);
    return page({encoded(textMessage(convId, 30, "a")), encoded(opMessage(convId, 31, v1::OP_RECALL, {30})),
                 encoded(textMessage(convId, 32, "b")), encoded(deleted), encoded(odd),
                 encoded(textMessage(convId, 90, "past")), encoded(textMessage(convId, 91, "past")),
                 encoded(textMessage("g_2", 5, "other"))},
                ",\"has_more\":false");
  };
  // 90 and 91 lie past the bound and the g_2 entry belongs elsewhere, which leaves 29 to 33; the
  // newest four are 30 to 33.
  const HistoryImport whole = engine->importHistory("g_1", text("g_1"), 60, 4);
  EXPECT_EQ(whole.count, 3u);  // of the four newest before 60, 31 is a marker
  EXPECT_EQ(whole.minSeq, 30u);
  EXPECT_TRUE(whole.hasMore);  // the deleted 29 is left for the next page
  // Taking the lines also empties the listener, so the second route starts from nothing.
  const std::vector<std::string> wholeLines = std::exchange(listener.lines, {});
  EXPECT_EQ(std::exchange(log, {}), (Log{"changed:g_1"}));
  // Without at least one line here, the later comparison of lines would prove nothing.
  EXPECT_FALSE(wholeLines.empty());

  const HistoryPage read = readHistoryPage("g_3", text("g_3"), 60, 4);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(listener.lines.empty());
  EXPECT_TRUE(rows("g_3").empty());
  const HistoryImport split = engine->storeHistory("g_3", read);
  EXPECT_EQ(split.ok, whole.ok);
  EXPECT_EQ(split.count, whole.count);
  EXPECT_EQ(split.minSeq, whole.minSeq);
  EXPECT_EQ(split.hasMore, whole.hasMore);
  EXPECT_EQ(log, (Log{"changed:g_3"}));
  EXPECT_EQ(listener.lines, wholeLines);
  const auto seqsOf = [this](const std::string& convId) {
    std::vector<uint64_t> seqs;
    for (const StoredMessage& row : rows(convId)) seqs.push_back(row.seq);
    // Sorted so that the comparison does not depend on the order rows returns.
    std::sort(seqs.begin(), seqs.end());
    return seqs;
  };
  EXPECT_EQ(seqsOf("g_3"), seqsOf("g_1"));
  // 33 is kept despite its send time of -1.
  EXPECT_EQ(seqsOf("g_3"), (std::vector<uint64_t>{30, 32, 33}));
}

// One unusable element does not fail the page. The last bad one is valid base64, but its bytes do
// not parse as a message.
TEST_F(ChatEngineHistory, BadElementsAndOtherConversationsAreSkipped) {
  const HistoryImport r = engine->importHistory(
      "g_1", page({encoded(textMessage("g_2", 3, "other")), "\"abc\"", "17", "\"" + base64Encode("\xff\xff") + "\"",
                   encoded(textMessage("g_1", 8, "mine"))}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 1u);
  // The skipped g_2 message at 3 does not lower the minimum.
  EXPECT_EQ(r.minSeq, 8u);
  EXPECT_FALSE(store->message("g_2", 3));
}

TEST_F(ChatEngineHistory, KnownMessagesAreWrittenAgainAndKeepTheirRecall) {
  engine->onFrame(pushFrame({textMessage("g_1", 5, "x")}));
  engine->onFrame(pushFrame({opMessage("g_1", 6, v1::OP_RECALL, {5})}));
  // Drops what the two pushes logged, so the check below sees the import alone.
  log.clear();
  const HistoryImport r = engine->importHistory("g_1", page({encoded(textMessage("g_1", 5, "x"))}));
  // A rewritten row counts as well, and the recall survives although the page's copy carries none.
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(log, (Log{"changed:g_1"}));
  EXPECT_TRUE(store->message("g_1", 5)->recalled);
  EXPECT_EQ(rows("g_1").size(), 1u);
}

// Both messages have an empty client id; matching rows by that id alone would merge 3 and 4 into
// one.
TEST_F(ChatEngineHistory, MessagesWithoutClientIdAreToldApartBySequence) {
  v1::Message notice;
  notice.set_conv_id("g_1");
  notice.set_type(v1::MSG_SYSTEM);
  notice.mutable_system()->set_text("joined");
  v1::Message first = notice;
  first.set_seq(3);
  v1::Message second = notice;
  second.set_seq(4);
  EXPECT_EQ(engine->importHistory("g_1", page({encoded(first), encoded(second)})).count, 2u);
  EXPECT_EQ(engine->importHistory("g_1", page({encoded(first)})).count, 1u);  // a copy merges
  EXPECT_EQ(rows("g_1").size(), 2u);
}

// The boundary is inclusive: 50 itself is refused. The refused messages still set minSeq to 40, so
// paging can move on below them.
TEST_F(ChatEngineHistory, MessagesBelowTheClearBoundaryAreRefused) {
  ASSERT_TRUE(store->clearUpTo("g_1", 50));
  const HistoryImport r = engine->importHistory(
      "g_1", page({encoded(textMessage("g_1", 40, "a")), encoded(textMessage("g_1", 50, "b"))}));
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.minSeq, 40u);
  EXPECT_TRUE(log.empty());
}

TEST_F(ChatEngineHistory, ImportNeedsNoConnectionAndSendsNoAcknowledgement) {
  engine->importHistory("g_1", page({encoded(textMessage("g_1", 5, "x"))}));
  goOnline();
  // An empty push after going online would bring out an acknowledgement left over from the import;
  // none may appear.
  engine->onFrame(pushFrame({}));
  EXPECT_TRUE(transport.of(v1::CMD_PUSH_ACK).empty());
}

}  // namespace
}  // namespace pellumo::testing
