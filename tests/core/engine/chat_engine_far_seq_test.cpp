// Sequences the service should never send: beyond what the store can hold, or one push far beyond
// everything the conversation has seen. Neither may hide the real messages that follow.
#include <functional>
#include <map>

#include "tests/core/engine/engine_fixture.h"

#include "core/util/base64.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;
using Positions = std::map<std::string, uint64_t>;

constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;

class ChatEngineFarSeq : public EngineFixture {
 protected:
  void SetUp() override {
    goOnline();
    finishSync();
    push({textMessage("g_1", 1, "one"), textMessage("g_1", 2, "two"), textMessage("g_1", 3, "three")});
    transport.take();
    takeLog();
  }

  void push(const std::vector<v1::Message>& messages) { engine->onFrame(pushFrame(messages)); }

  std::vector<uint64_t> storedSeqs(const std::string& convId) {
    std::vector<uint64_t> out;
    for (const StoredMessage& row : rows(convId)) out.push_back(row.seq);
    return out;
  }

  std::vector<uint64_t> pushAcks() {
    std::vector<uint64_t> out;
    for (const SentFrame& f : transport.of(v1::CMD_PUSH_ACK)) out.push_back(f.as<v1::PushAck>().seq());
    return out;
  }

  static Positions positions(const v1::SyncReq& request) {
    Positions out;
    for (const v1::ConvSeq& entry : request.convs()) out[entry.conv_id()] = entry.seq();
    return out;
  }

  // Where the next sync starts: a reconnection asks for every known conversation.
  Positions nextSyncPositions() {
    reconnect();
    return positions(transport.last(v1::CMD_SYNC).as<v1::SyncReq>());
  }

  void answerSync(const std::vector<v1::Message>& messages) {
    v1::SyncResp page;
    for (const v1::Message& m : messages) *page.add_messages() = m;
    respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
  }
};

TEST_F(ChatEngineFarSeq, SequenceTheStoreCannotHoldIsDroppedAndMovesNothing) {
  for (const uint64_t hostile : {kTwoTo63, kTwoTo63 + 1, ~uint64_t{0}}) {
    SCOPED_TRACE(hostile);
    listener.lines.clear();
    push({textMessage("g_1", hostile, "hostile")});
    EXPECT_TRUE(takeLog().empty());  // neither stored, announced nor acknowledged
    EXPECT_EQ(listener.lines.size(), 1u);
  }
  push({textMessage("g_1", 4, "four"), textMessage("g_1", 5, "five")});
  EXPECT_EQ(storedSeqs("g_1"), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(pushAcks(), (std::vector<uint64_t>{5}));
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "changed:g_1"}));
  EXPECT_EQ(nextSyncPositions(), (Positions{{"g_1", 5}}));
}

TEST_F(ChatEngineFarSeq, SequenceTheStoreCannotHoldIsDroppedFromASyncPageToo) {
  reconnect();
  answerSync({textMessage("g_1", kTwoTo63, "hostile"), textMessage("g_1", 4, "four")});
  EXPECT_EQ(storedSeqs("g_1"), (std::vector<uint64_t>{1, 2, 3, 4}));
  push({textMessage("g_1", 5, "five")});
  EXPECT_EQ(storedSeqs("g_1"), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(nextSyncPositions(), (Positions{{"g_1", 5}}));
}

TEST_F(ChatEngineFarSeq, FarAheadPushIsLeftToASyncAndLaterMessagesStillArrive) {
  for (const uint64_t far : {kTwoTo63 - 1, uint64_t{3 + 513}}) {
    SCOPED_TRACE(far);
    push({textMessage("g_1", far, "far ahead")});
    // Not stored, not acknowledged: the conversation is synced from what it has seen instead.
    EXPECT_EQ(takeLog(), (Log{"send:SYNC"}));
    EXPECT_EQ(positions(transport.last(v1::CMD_SYNC).as<v1::SyncReq>()), (Positions{{"g_1", 3}}));
    EXPECT_FALSE(store->message("g_1", far));
    answerSync({});
    transport.take();
    takeLog();
  }

  push({textMessage("g_1", 4, "four")});
  EXPECT_EQ(pushAcks(), (std::vector<uint64_t>{4}));
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "changed:g_1"}));
  EXPECT_EQ(storedSeqs("g_1"), (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST_F(ChatEngineFarSeq, FarAheadPushDuringASyncWaitsForTheSyncThatFollows) {
  reconnect();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  push({textMessage("g_1", kTwoTo63 - 1, "far ahead")});
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);  // one sync at a time
  answerSync({textMessage("g_1", 4, "four")});
  // The next sync asks again from what was really seen.
  EXPECT_EQ(positions(transport.last(v1::CMD_SYNC).as<v1::SyncReq>()), (Positions{{"g_1", 4}}));
  answerSync({textMessage("g_1", 5, "five")});
  push({textMessage("g_1", 6, "six")});
  EXPECT_EQ(storedSeqs("g_1"), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ChatEngineFarSeq, StepsWithinTheWindowAreTakenAsBefore) {
  push({textMessage("g_1", 3 + 512, "a gap the window still covers")});
  push({textMessage("g_1", 4, "four")});
  EXPECT_EQ(storedSeqs("g_1"), (std::vector<uint64_t>{1, 2, 3, 4, 515}));
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());
}

TEST_F(ChatEngineFarSeq, FirstPushOfAnUnknownConversationFarAheadSyncsItFromTheStart) {
  push({textMessage("g_9", 5000, "in a group with history")});
  EXPECT_TRUE(rows("g_9").empty());
  // After the sync of all, a sync names only the conversation that asked for it.
  EXPECT_EQ(positions(transport.last(v1::CMD_SYNC).as<v1::SyncReq>()), (Positions{{"g_9", 0}}));
  answerSync({textMessage("g_9", 4999, "before"), textMessage("g_9", 5000, "in a group with history")});
  EXPECT_EQ(storedSeqs("g_9"), (std::vector<uint64_t>{4999, 5000}));
}

TEST_F(ChatEngineFarSeq, OperationTargetsPastTheOperationItselfLeaveNoTrace) {
  // An operation acts on earlier messages. A deletion marked at a later sequence would hide the real
  // message there, and one marked far ahead would be read back as the conversation's highest after
  // a restart, so that every real message after it is refused.
  push({opMessage("g_1", 4, v1::OP_DELETE_BOTH, {2, 5, uint64_t{1} << 62})});
  EXPECT_FALSE(store->message("g_1", 2));  // the earlier target is deleted
  EXPECT_EQ(store->maxSeqByConversation().at("g_1"), 4u);
  push({textMessage("g_1", 5, "five")});
  EXPECT_TRUE(store->message("g_1", 5));

  engine.reset();
  makeEngine();
  goOnline();
  finishSync();
  push({textMessage("g_1", 6, "six")});
  EXPECT_TRUE(store->message("g_1", 6));
}

TEST_F(ChatEngineFarSeq, ImportedHistoryDropsWhatTheStoreCannotHold) {
  std::string page = "{\"messages_pb\":[";
  page += "\"" + base64Encode(textMessage("g_7", kTwoTo63, "hostile").SerializeAsString()) + "\",";
  page += "\"" + base64Encode(textMessage("g_7", 7, "seven").SerializeAsString()) + "\"],\"has_more\":false}";
  const HistoryImport imported = engine->importHistory("g_7", page);
  EXPECT_EQ(imported.count, 1u);
  EXPECT_EQ(imported.minSeq, 7u);
  EXPECT_EQ(storedSeqs("g_7"), (std::vector<uint64_t>{7}));
  EXPECT_EQ(listener.lines.size(), 1u);
}

TEST_F(ChatEngineFarSeq, PageOfOlderHistoryKeepsOnlyWhatLiesBeforeItsBound) {
  // Stored, a far sequence would be read back as the conversation's highest after a restart, and
  // every real message after it refused.
  std::string page = "{\"messages_pb\":[";
  page += "\"" + base64Encode(textMessage("g_7", uint64_t{1} << 62, "hostile").SerializeAsString()) + "\",";
  page += "\"" + base64Encode(textMessage("g_7", 7, "not before 7").SerializeAsString()) + "\",";
  page += "\"" + base64Encode(textMessage("g_7", 6, "six").SerializeAsString()) + "\"],\"has_more\":true}";
  const HistoryImport imported = engine->importHistory("g_7", page, 7);
  EXPECT_EQ(imported.count, 1u);
  EXPECT_EQ(imported.minSeq, 6u);
  EXPECT_EQ(storedSeqs("g_7"), (std::vector<uint64_t>{6}));

  engine.reset();
  makeEngine();
  goOnline();
  finishSync();
  push({textMessage("g_7", 8, "eight")});
  EXPECT_EQ(storedSeqs("g_7"), (std::vector<uint64_t>{6, 8}));
}

TEST_F(ChatEngineFarSeq, SendAcknowledgementTheStoreCannotHoldLeavesTheMessagePending) {
  const std::string id = engine->sendText("g_1", 2, "mine");
  v1::SendMsgAck ack;
  ack.set_seq(kTwoTo63);
  respond(transport.last(v1::CMD_SEND_MSG), 0, ack.SerializeAsString());
  ASSERT_EQ(store->pendingMessages().size(), 1u);
  EXPECT_EQ(store->pendingMessages()[0].clientMsgId, id);
  EXPECT_EQ(listener.lines.size(), 1u);
  push({textMessage("g_1", 4, "four")});
  EXPECT_TRUE(store->message("g_1", 4));
}

TEST_F(ChatEngineFarSeq, ReadPositionTheStoreCannotHoldIsDroppedWithALogLine) {
  // Stored, such a position reads back negative and then huge: every message would show as read.
  const auto readNotify = [&](uint64_t readSeq) {
    v1::ReadNotify notify;
    notify.set_conv_id("s_1_2");
    notify.set_user_id("u2");
    notify.set_read_seq(readSeq);
    engine->onFrame(frameBytes(v1::CMD_READ_NOTIFY, 0, 0, notify.SerializeAsString()));
  };
  readNotify(3);
  EXPECT_EQ(takeLog(), (Log{"read:s_1_2:u2:3", "changed:s_1_2"}));
  const struct {
    uint64_t readSeq;
    bool kept;
  } cases[] = {{kTwoTo63, false}, {kTwoTo63 + 1, false}, {~uint64_t{0}, false}, {kTwoTo63 - 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readSeq);
    listener.lines.clear();
    readNotify(c.readSeq);
    const uint64_t expected = c.kept ? c.readSeq : 3;
    EXPECT_EQ(store->readSeq("s_1_2", "u2"), expected);
    EXPECT_EQ(takeLog().empty(), !c.kept);  // neither stored nor announced
    EXPECT_EQ(listener.lines.size(), c.kept ? 0u : 1u);
  }
}

// Many messages the engine turns away in one turn write two lines, not one a message: a hostile
// service would fill the log and hold up the turn that writes it.
TEST_F(ChatEngineFarSeq, ManyTurnedAwayMessagesOfOneTurnLogTwoLines) {
  constexpr uint64_t kMany = 900;  // within one turn's slice
  const auto many = [](const std::string& convId, uint64_t first) {
    std::vector<v1::Message> out;
    for (uint64_t i = 0; i < kMany; ++i) out.push_back(textMessage(convId, first + i, "x"));
    return out;
  };
  const struct {
    const char* what;
    std::function<void()> send;
  } cases[] = {
      {"a push far beyond what the conversation has seen", [&] { push(many("g_1", 100000)); }},
      {"a push the store cannot hold", [&] { push(many("g_1", kTwoTo63)); }},
      {"a sync answer the store cannot hold",
       [&] {
         reconnect();
         takeLog();
         listener.lines.clear();
         answerSync(many("g_1", kTwoTo63));
       }},
      {"a page of older history past its bound",
       [&] {
         std::string page = "{\"messages_pb\":[";
         for (const v1::Message& m : many("g_7", 100)) page += "\"" + base64Encode(m.SerializeAsString()) + "\",";
         page.back() = ']';
         page += ",\"has_more\":true}";
         EXPECT_EQ(engine->importHistory("g_7", page, 50).count, 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listener.lines.clear();
    c.send();
    ASSERT_FALSE(engine->hasWorkLeft());
    ASSERT_EQ(listener.lines.size(), 2u);
    EXPECT_NE(listener.lines.back().find(std::to_string(kMany - 1) + " more"), std::string::npos) << listener.lines.back();
  }
}

}  // namespace
}  // namespace pellumo::testing
