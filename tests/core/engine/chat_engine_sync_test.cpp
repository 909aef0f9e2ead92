#include <map>

#include "tests/core/engine/engine_fixture.h"

#include "core/engine/message_rows.h"

namespace pellumo::testing {
namespace {

using Positions = std::map<std::string, uint64_t>;

class ChatEngineSync : public EngineFixture {
 protected:
  void storeMessage(const std::string& convId, uint64_t seq) {
    const v1::Message m = textMessage(convId, seq, "stored");
    ASSERT_TRUE(store->upsert(toStoredMessage(m, m.SerializeAsString())));
  }

  static Positions positions(const v1::SyncReq& request) {
    Positions out;
    std::string previous;
    for (const v1::ConvSeq& entry : request.convs()) {
      EXPECT_LT(previous, entry.conv_id()) << "conversations out of order";
      previous = entry.conv_id();
      out[entry.conv_id()] = entry.seq();
    }
    return out;
  }

  v1::SyncReq lastRequest() { return transport.last(v1::CMD_SYNC).as<v1::SyncReq>(); }

  void answerPage(const std::vector<v1::Message>& messages, bool hasMore, bool opsHasMore = false,
                  const std::vector<v1::MsgOp>& ops = {}) {
    v1::SyncResp page;
    for (const v1::Message& m : messages) *page.add_messages() = m;
    for (const v1::MsgOp& op : ops) *page.add_ops() = op;
    page.set_has_more(hasMore);
    page.set_ops_has_more(opsHasMore);
    respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
  }

  static std::vector<v1::Message> range(const std::string& convId, uint64_t from, uint64_t to) {
    std::vector<v1::Message> out;
    for (uint64_t s = from; s <= to; ++s) out.push_back(textMessage(convId, s, "m" + std::to_string(s)));
    return out;
  }
};

TEST_F(ChatEngineSync, RequestNamesKnownAndExtraConversationsWithTheOwnOpVersion) {
  storeMessage("g_1", 30);
  storeMessage("s_1_2", 5);
  store->setMeta("self_op_ver", "12");
  makeEngine();
  engine->addSyncConversations({"c_9", "g_1"});
  EXPECT_TRUE(transport.frames.empty());  // offline: only remembered
  goOnline();
  const v1::SyncReq request = lastRequest();
  EXPECT_EQ(positions(request), (Positions{{"c_9", 0}, {"g_1", 30}, {"s_1_2", 5}}));
  EXPECT_EQ(request.op_version(), 12u);
  EXPECT_TRUE(request.include_ops());
  EXPECT_EQ(request.limit(), 0u);
}

// Every conversation's highest stored sequence is read when the first sync asks for it, not when
// the engine is made: what the store holds by then is what the request names.
TEST_F(ChatEngineSync, RequestNamesWhatTheStoreHoldsWhenTheFirstSyncGoesOut) {
  storeMessage("g_1", 30);
  makeEngine();
  storeMessage("g_1", 31);
  storeMessage("s_1_2", 5);
  goOnline();
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_1", 31}, {"s_1_2", 5}}));
}

// A push before any sync still meets the stored sequences: a repeat of a stored one is refused.
TEST_F(ChatEngineSync, APushBeforeTheFirstSyncKnowsTheStoredSequences) {
  storeMessage("g_1", 30);
  makeEngine();
  engine->start();
  engine->onTransportOpened();
  engine->onFrame(pushFrame({textMessage("g_1", 30, "again"), textMessage("g_1", 31, "new")}));
  const std::vector<StoredMessage> stored = rows("g_1");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored.back().seq, 31u);
  EXPECT_EQ(stored.front().text, "stored");
}

// A damaged store replaced by a new file that carries the old one's floors: a history wiped and
// one cleared on this computer are not asked for again, the other conversations from the start.
TEST_F(ChatEngineSync, ARebuiltStoreSyncsFromTheFloorsItCarriesAndOtherwiseFromTheStart) {
  storeMessage("g_1", 30);
  storeMessage("g_2", 8);
  storeMessage("s_1_2", 5);
  goOnline();
  finishSync();
  ASSERT_TRUE(engine->wipeLocalHistory());
  store->close();
  ASSERT_TRUE(store->open(dir + "/rebuilt.db")) << store->lastError();
  ASSERT_TRUE(store->raiseSyncFloor("g_1", 30));
  ASSERT_TRUE(store->clearUpTo("g_2", 6));
  transport.take();

  engine->storeReplaced();

  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_1", 30}, {"g_2", 6}, {"s_1_2", 0}}));
}

TEST_F(ChatEngineSync, EmptyRequestStillAsksForOwnOperations) {
  store->setMeta("self_op_ver", "abc");
  goOnline();
  const v1::SyncReq request = lastRequest();
  EXPECT_EQ(request.convs_size(), 0);
  EXPECT_EQ(request.op_version(), 0u);
  EXPECT_TRUE(request.include_ops());
}

TEST_F(ChatEngineSync, PagesAreAppliedAcknowledgedAndFollowedFromTheCursor) {
  storeMessage("g_1", 10);
  goOnline();
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_1", 10}}));
  engine->onFrame(pushFrame({textMessage("g_1", 50, "live")}));  // seen ahead of the sync
  takeLog();

  answerPage(range("g_1", 11, 12), true);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"send:PUSH_ACK", "changed:g_1", "send:SYNC"}));
  EXPECT_EQ(transport.last(v1::CMD_PUSH_ACK).as<v1::PushAck>().seq(), 12u);
  EXPECT_EQ(store->meta("sync_cursor"), "g_1\t12\n");
  // The next page starts at the cursor, below what the push showed.
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_1", 12}}));

  answerPage(range("g_1", 13, 14), false);
  EXPECT_EQ(rows("g_1").size(), 6u);  // 10..14 and 50
  EXPECT_EQ(store->meta("sync_cursor"), "");
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);  // no further page asked for
}

TEST_F(ChatEngineSync, OpsStillPendingKeepPaging) {
  goOnline();
  v1::MsgOp op;
  op.set_type(v1::OP_CLEAR);
  op.set_conv_id("g_3");
  op.set_op_version(7);
  answerPage({}, false, true, {op});
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(lastRequest().op_version(), 7u);
  EXPECT_TRUE(positions(lastRequest()).empty());
}

TEST_F(ChatEngineSync, CursorSurvivesARestart) {
  storeMessage("g_1", 10);
  storeMessage("s_1_2", 5);
  goOnline();
  answerPage(range("g_1", 11, 40), true);
  engine->onFrame(pushFrame({textMessage("g_1", 100, "live")}));
  engine->onTransportClosed();
  engine->shutdown();
  engine.reset();
  transport.take();

  goOnline();  // a new engine over the same store
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_1", 40}, {"s_1_2", 5}}));
  answerPage(range("g_1", 41, 42), false);
  EXPECT_EQ(rows("g_1").size(), 34u);  // 10..42 and 100
}

TEST_F(ChatEngineSync, DamagedCursorLinesAreSkipped) {
  storeMessage("g_7", 20);
  storeMessage("s_1_2", 3);
  store->setMeta("sync_cursor", "g_7\t10\ns_1_2\t5\n\tbad\nnotab\n\ng_8\tabc\n");
  goOnline();
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_7", 10}, {"g_8", 0}, {"s_1_2", 3}}));
}

TEST_F(ChatEngineSync, SecondRequestGoesOutWhenTheFirstEnds) {
  goOnline();
  const SentFrame first = transport.last(v1::CMD_SYNC);
  transport.take();
  engine->addSyncConversations({"g_5"});
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());
  respond(first, 0, v1::SyncResp().SerializeAsString());
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_5", 0}}));
}

// A conversation the list named is asked for in every later sync of all, also after a sync ended,
// a page of it came, the store was replaced and the connection was made again; a sync between them
// names only the conversation that is new.
TEST_F(ChatEngineSync, ConversationsTheListNamedStayInEveryLaterSync) {
  storeMessage("g_1", 30);
  makeEngine();
  engine->addSyncConversations({"c_9"});
  goOnline();
  EXPECT_EQ(positions(lastRequest()), (Positions{{"c_9", 0}, {"g_1", 30}}));
  answerPage(range("c_9", 1, 2), true);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"c_9", 2}, {"g_1", 30}}));
  answerPage({}, false);
  transport.take();
  engine->addSyncConversations({"g_6"});
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_6", 0}}));
  answerPage({}, false);
  transport.take();
  engine->storeReplaced();
  EXPECT_EQ(positions(lastRequest()), (Positions{{"c_9", 2}, {"g_1", 30}, {"g_6", 0}}));
  answerPage({}, false);
  engine->onTransportClosed();
  transport.take();
  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"c_9", 2}, {"g_1", 30}, {"g_6", 0}}));
}

// The conversation list of a long account: every update hands on conversations the engine follows.
class ChatEngineLongList : public ChatEngineSync {
 protected:
  static constexpr int kConversations = 10000;

  void SetUp() override {
    std::vector<StoredMessage> stored;
    for (int i = 0; i < kConversations; ++i) {
      const v1::Message m = textMessage(id(i), 7, "stored");
      stored.push_back(toStoredMessage(m, m.SerializeAsString()));
    }
    ASSERT_TRUE(store->beginBatch());
    (void)store->upsertAll(stored);
    ASSERT_TRUE(store->endBatch());
    goOnline();
    ASSERT_EQ(lastRequest().convs_size(), kConversations);  // the sync of all at authentication
    finishSync();
    transport.take();
  }

  static std::string id(int i) { return "g_" + std::to_string(100000 + i); }

  // The whole list as an update hands it on, each with the highest sequence it shows.
  static std::vector<std::pair<std::string, uint64_t>> listed(uint64_t seq) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (int i = 0; i < kConversations; ++i) out.emplace_back(id(i), seq);
    return out;
  }
};

// Updates that bring nothing new ask for nothing; a new conversation, or one the list shows ahead of
// what was seen, is asked for alone, in a request whose size does not grow with the list, once.
TEST_F(ChatEngineLongList, AnUpdateSyncsOnlyWhatItBringsNew) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> ids;
    for (const auto& [convId, seq] : listed(0)) ids.push_back(convId);
    engine->addSyncConversations(ids);
    engine->addListedConversations(listed(7));
    engine->addSyncConversations({});
  }
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());

  struct Step {
    std::vector<std::pair<std::string, uint64_t>> listed;
    Positions named;
  };
  const std::vector<Step> steps = {
      {{{id(5), 7}, {"g_new", 0}}, {{"g_new", 0}}},
      {{{id(5), 9}, {id(6), 7}}, {{id(5), 7}}},
  };
  for (const Step& step : steps) {
    std::vector<std::pair<std::string, uint64_t>> update = listed(7);
    update.insert(update.end(), step.listed.begin(), step.listed.end());
    engine->addListedConversations(update);
    ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
    EXPECT_EQ(positions(lastRequest()), step.named);
    EXPECT_LT(transport.last(v1::CMD_SYNC).payload.size(), 40u);
    finishSync();
    transport.take();
    // The same update again: asked for already.
    engine->addListedConversations(update);
    EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());
  }
}

// A sync that names only some conversations pages from its own cursor, and one that got no usable
// answer is asked for again by the next update, though that brings nothing new.
TEST_F(ChatEngineLongList, AFollowUpSyncPagesAndIsAskedAgainUntilAnswered) {
  engine->addSyncConversations({"g_new"});
  answerPage(range("g_new", 1, 2), true);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_new", 2}}));
  answerPage(range("g_new", 3, 3), false);
  EXPECT_EQ(rows("g_new").size(), 3u);
  transport.take();

  engine->addSyncConversations({"g_other"});
  respond(transport.last(v1::CMD_SYNC), 1003, "");
  transport.take();
  engine->addSyncConversations({});
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_other", 0}}));
  respond(transport.last(v1::CMD_SYNC), 0, "\xff");
  transport.take();
  engine->addSyncConversations({id(1)});
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_other", 0}}));
  finishSync();
  transport.take();
  engine->addSyncConversations({});
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());

  // A sync of all that got an error answer is still due: the next update asks it again.
  reconnect();
  respond(transport.last(v1::CMD_SYNC), 1003, "");
  transport.take();
  engine->addSyncConversations({});
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(lastRequest().convs_size(), kConversations + 2);
}

TEST_F(ChatEngineSync, ErrorAnswerRetriesOnlyWhenAnotherSyncWasAskedFor) {
  goOnline();
  const SentFrame first = transport.last(v1::CMD_SYNC);
  transport.take();
  respond(first, 1003, "");
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());
  engine->addSyncConversations({"g_5"});  // nothing in flight now: sent at once
  const SentFrame second = transport.last(v1::CMD_SYNC);
  engine->addSyncConversations({"g_6"});
  transport.take();
  respond(second, 1003, "");
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_5", 0}, {"g_6", 0}}));
}

TEST_F(ChatEngineSync, UnreadableAnswerEndsTheSyncWithoutCursorChange) {
  goOnline();
  respond(transport.last(v1::CMD_SYNC), 0, "\xff");
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  engine->addSyncConversations({"g_5"});
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
}

TEST_F(ChatEngineSync, ClosedConnectionDuringPagingResumesAfterTheNextAuthentication) {
  storeMessage("g_1", 10);
  goOnline();
  answerPage(range("g_1", 11, 20), true);
  engine->onTransportClosed();
  transport.take();
  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  EXPECT_EQ(positions(lastRequest()), (Positions{{"g_1", 20}}));
}

}  // namespace
}  // namespace pellumo::testing
