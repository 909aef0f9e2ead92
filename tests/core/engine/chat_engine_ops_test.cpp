/*
 * Checks operations on existing messages (recall, edit, delete, clear), the query for read
 * members, and clearing that stays on the device. An operation goes out as a request and returns
 * an id; the store changes only when the answer arrives, and the listener then gets that id with a
 * result code. Local clearing changes the store at once and sends nothing. The tests start online
 * and synchronised with three messages in g_1, and they play the server by answering the latest
 * request frame.
 */
#include <algorithm>

#include "tests/core/engine/engine_fixture.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;

// The helpers act on the most recent operation frame, so a test that issues two operations has to
// answer the first before starting the second.
class ChatEngineOps : public EngineFixture {
 protected:
  // Leaves g_1 with sequences 1 to 3, which is why the operations below are acknowledged with 4 as
  // the next one. Draining frames and log at the end lets tests compare the full log from their
  // first step on.
  void SetUp() override {
    goOnline();
    finishSync();
    engine->onFrame(pushFrame({textMessage("g_1", 1, "one"), textMessage("g_1", 2, "two"),
                               textMessage("g_1", 3, "three")}));
    transport.take();
    takeLog();
  }

  // Operations that both sides see are answered with a sequence, those that concern only the own
  // account with sequence 0 and an operation version. The tests pass one or the other accordingly.
  void ackOp(int32_t code, uint64_t seq, uint64_t opVersion = 0) {
    v1::MsgOpAck ack;
    ack.set_seq(seq);
    ack.set_op_version(opVersion);
    respond(transport.last(v1::CMD_MSG_OP), code, ack.SerializeAsString());
  }

  v1::MsgOp lastOp() { return transport.last(v1::CMD_MSG_OP).as<v1::MsgOp>(); }
};

TEST_F(ChatEngineOps, RecallGoesOutAndIsAppliedOnlyWhenAcknowledged) {
  const std::string id = engine->recall("g_1", 2);
  EXPECT_EQ(id, "id1");
  const v1::MsgOp op = lastOp();
  EXPECT_EQ(op.type(), v1::OP_RECALL);
  EXPECT_EQ(op.conv_id(), "g_1");
  EXPECT_EQ(op.client_op_id(), id);
  ASSERT_EQ(op.seqs_size(), 1);
  EXPECT_EQ(op.seqs(0), 2u);
  // Operator and time are left blank in the request. Once acknowledged, the local row is filled
  // with the own user id and the engine's clock.
  EXPECT_TRUE(op.operator_id().empty());
  EXPECT_EQ(op.op_time_ms(), 0);
  EXPECT_FALSE(op.has_edit());
  // Nothing is applied ahead of the answer, so a refusal needs no undoing.
  EXPECT_FALSE(store->message("g_1", 2)->recalled);

  // Moving the clock between request and answer shows which moment counts: the operation row must
  // carry localMs + 5000, the time of the acknowledgement.
  clock.offsetMs = 5000;
  takeLog();
  ackOp(0, 4);
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "op:g_1:" + id + ":0"}));
  const auto target = store->message("g_1", 2);
  EXPECT_TRUE(target->recalled);
  EXPECT_EQ(target->recalledBy, "u1");
  const auto opRow = store->message("g_1", 4);
  // The acknowledged operation takes up a place of its own in the conversation, at sequence 4,
  // beside the message it changed.
  ASSERT_TRUE(opRow);
  EXPECT_EQ(opRow->type, v1::MSG_OP);
  EXPECT_EQ(opRow->senderId, "u1");
  EXPECT_EQ(opRow->sendTimeMs, localMs + 5000);
  // The operation message counts for the next acknowledgement of the conversation.
  engine->onFrame(pushFrame({}));
  EXPECT_EQ(transport.last(v1::CMD_PUSH_ACK).as<v1::PushAck>().seq(), 4u);
}

TEST_F(ChatEngineOps, EditSendsTheNewTextAndAppliesItOnAcknowledgement) {
  const std::string id = engine->edit("g_1", 3, "better");
  const v1::MsgOp op = lastOp();
  EXPECT_EQ(op.type(), v1::OP_EDIT);
  ASSERT_TRUE(op.has_edit());
  EXPECT_EQ(op.edit().type(), v1::MSG_TEXT);
  EXPECT_EQ(op.edit().text().text(), "better");
  // The edit carries only the new content; the conversation and the target sequence are given by
  // the surrounding operation.
  EXPECT_TRUE(op.edit().conv_id().empty());
  takeLog();
  ackOp(0, 4);
  const auto r = store->message("g_1", 3);
  EXPECT_TRUE(r->edited);
  EXPECT_EQ(r->text, "better");
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "op:g_1:" + id + ":0"}));
}

TEST_F(ChatEngineOps, EditPushedBeforeItsAcknowledgementIsAppliedOnce) {
  const std::string id = engine->edit("g_1", 3, "better");
  v1::Message pushed = opMessage("g_1", 4, v1::OP_EDIT, {3}, "u1");
  v1::Message* text = pushed.mutable_op()->mutable_edit();
  text->set_type(v1::MSG_TEXT);
  text->mutable_text()->set_text("better");
  // The server's push of the same operation overtakes the answer and already applies the edit
  // under sequence 4. The log is then drained, so what follows comes from the acknowledgement
  // alone.
  engine->onFrame(pushFrame({pushed}));
  takeLog();
  ackOp(0, 4);
  // The caller still gets its result, since it waits for the id whether or not the row was new.
  EXPECT_EQ(takeLog(), (Log{"op:g_1:" + id + ":0"}));  // already seen: no change to announce
  EXPECT_EQ(store->message("g_1", 3)->text, "better");
}

TEST_F(ChatEngineOps, DeleteForMyselfRemovesRowsAndRaisesTheOwnVersion) {
  const std::string id = engine->deleteMessages("g_1", {1, 3}, false);
  EXPECT_EQ(lastOp().type(), v1::OP_DELETE_SELF);
  takeLog();
  // Sequence 0 means the conversation gains no message. The version 15 is stored instead, as the
  // position reached in the account's own operations.
  ackOp(0, 0, 15);
  EXPECT_FALSE(store->message("g_1", 1));
  EXPECT_FALSE(store->message("g_1", 3));
  EXPECT_TRUE(store->message("g_1", 2));
  EXPECT_EQ(store->meta("self_op_ver"), "15");
  EXPECT_EQ(rows("g_1").size(), 1u);  // no operation row is added
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "op:g_1:" + id + ":0"}));
}

TEST_F(ChatEngineOps, DeleteForBothDropsTheMessagesForGood) {
  engine->deleteMessages("g_1", {2}, true);
  EXPECT_EQ(lastOp().type(), v1::OP_DELETE_BOTH);
  ackOp(0, 4);
  EXPECT_FALSE(store->message("g_1", 2));
  // Removing the row is not enough, as a later sync could bring the message back. The sequence is
  // therefore marked as suppressed.
  EXPECT_TRUE(store->isSuppressed("g_1", 2));
}

TEST_F(ChatEngineOps, ClearHistoryClearsUpToTheSequenceWhenAcknowledged) {
  EXPECT_EQ(engine->localMaxSeq("g_1"), 3u);
  engine->clearHistory("g_1", 2);
  EXPECT_EQ(lastOp().type(), v1::OP_CLEAR);
  // The bound is sent as the single sequence of the operation and is inclusive: with 2, messages 1
  // and 2 go and 3 stays.
  EXPECT_EQ(lastOp().seqs(0), 2u);
  ackOp(0, 0, 3);
  EXPECT_FALSE(store->message("g_1", 1));
  EXPECT_FALSE(store->message("g_1", 2));
  EXPECT_TRUE(store->message("g_1", 3));
  EXPECT_EQ(store->meta("self_op_ver"), "3");
}

TEST_F(ChatEngineOps, RefusalAndUnreadableAnswersChangeNothing) {
  const std::string refused = engine->recall("g_1", 1);
  ackOp(3010, 0);
  const std::string garbled = engine->recall("g_1", 1);
  // The answer reports success but its payload cannot be parsed. It counts as a failure and is
  // reported as -1, while a server refusal such as 3010 is passed on as it came.
  respond(transport.last(v1::CMD_MSG_OP), 0, "\xff");
  EXPECT_EQ(takeLog(), (Log{"send:MSG_OP", "op:g_1:" + refused + ":3010", "send:MSG_OP", "op:g_1:" + garbled + ":-1"}));
  EXPECT_FALSE(store->message("g_1", 1)->recalled);
}

TEST_F(ChatEngineOps, OperationsNeedTheConnectionAndInput) {
  // An empty id tells the caller that nothing was started, so no result will be reported for it.
  // The same holds for missing input, a transport that refuses the frame, and a connection not yet
  // authenticated.
  EXPECT_EQ(engine->deleteMessages("g_1", {}, true), "");
  EXPECT_EQ(engine->recall("", 1), "");
  EXPECT_EQ(engine->clearHistory("g_1", 0), "");
  transport.accepting = false;
  EXPECT_EQ(engine->recall("g_1", 1), "");
  transport.accepting = true;
  engine->onTransportClosed();
  engine->start();
  engine->onTransportOpened();  // authenticating
  EXPECT_EQ(engine->recall("g_1", 1), "");
  // The query reports the same condition with 0, as it returns a number instead of an id.
  EXPECT_EQ(engine->queryReadMembers("g_1", 1), 0u);
  EXPECT_TRUE(transport.of(v1::CMD_MSG_OP).empty());
  EXPECT_TRUE(transport.of(v1::CMD_READ_MEMBERS).empty());
}

TEST_F(ChatEngineOps, AnswersAfterAReconnectAreIgnored) {
  engine->recall("g_1", 1);
  // Keeps the frame of the old connection so that it can be answered after the reconnect.
  const SentFrame old = transport.last(v1::CMD_MSG_OP);
  reconnect();
  takeLog();
  v1::MsgOpAck ack;
  ack.set_seq(9);
  respond(old, 0, ack.SerializeAsString());  // no longer a response: a push of its command
  // rfind with position 0 matches only at the start, so this asserts that no entry begins with
  // "op:". Other entries are allowed, since the late frame may still be handled as a push.
  for (const std::string& entry : takeLog()) EXPECT_NE(entry.rfind("op:", 0), 0u) << entry;
  EXPECT_FALSE(store->message("g_1", 1)->recalled);
}

TEST_F(ChatEngineOps, ReadMembersQueryIsAnsweredUnderItsFrameNumber) {
  const uint64_t query = engine->queryReadMembers("g_1", 2);
  const SentFrame request = transport.last(v1::CMD_READ_MEMBERS);
  // The caller recognises the answer by this number, so it has to be the sequence of the frame
  // itself.
  EXPECT_EQ(query, request.seq);
  EXPECT_EQ(request.as<v1::ReadMembersReq>().conv_id(), "g_1");
  EXPECT_EQ(request.as<v1::ReadMembersReq>().seq(), 2u);
  v1::ReadMembersResp resp;
  auto* reader = resp.add_read();
  reader->set_user_id("u7");
  reader->set_read_at_ms(123);
  resp.add_unread("u8");
  resp.add_unread("u9");
  resp.set_read_count(1);
  // Deliberately larger than the two listed users: the count is passed on as the server gave it
  // and not taken from the length of the list.
  resp.set_unread_count(5);
  respond(request, 0, resp.SerializeAsString());
  ASSERT_EQ(listener.members.size(), 1u);
  const ReadMembersResult& r = listener.members[0];
  EXPECT_EQ(r.convId, "g_1");
  EXPECT_EQ(r.seq, 2u);
  ASSERT_EQ(r.read.size(), 1u);
  EXPECT_EQ(r.read[0].userId, "u7");
  EXPECT_EQ(r.read[0].readAtMs, 123);
  EXPECT_EQ(r.unread, (std::vector<std::string>{"u8", "u9"}));
  EXPECT_EQ(r.readCount, 1u);
  EXPECT_EQ(r.unreadCount, 5u);
  EXPECT_EQ(log.back(), "members:" + std::to_string(query) + ":0");
}

// A failed answer carries no usable payload, so the conversation and sequence handed to the
// listener must come from what the engine remembered about the request.
TEST_F(ChatEngineOps, ReadMembersFailuresKeepTheQuestion) {
  const uint64_t refused = engine->queryReadMembers("g_1", 2);
  respond(transport.last(v1::CMD_READ_MEMBERS), 4003, "");
  const uint64_t garbled = engine->queryReadMembers("g_1", 3);
  respond(transport.last(v1::CMD_READ_MEMBERS), 0, "\xff");
  ASSERT_EQ(listener.members.size(), 2u);
  EXPECT_EQ(listener.members[0].convId, "g_1");
  EXPECT_EQ(listener.members[0].seq, 2u);
  EXPECT_EQ(listener.members[1].seq, 3u);
  EXPECT_TRUE(listener.members[1].read.empty());
  // The log holds four entries here, and the last three leave out the first request's send. Both
  // failures must be reported under their own query numbers.
  const Log tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (Log{"members:" + std::to_string(refused) + ":4003", "send:READ_MEMBERS",
                       "members:" + std::to_string(garbled) + ":-1"}));
  EXPECT_EQ(engine->queryReadMembers("g_1", 0), 0u);
}

TEST_F(ChatEngineOps, LocalClearingAnnouncesWithoutTellingTheServer) {
  EXPECT_FALSE(engine->clearLocalUpTo("", 3));
  EXPECT_TRUE(engine->clearLocal("g_404"));  // unknown: nothing deleted, still announced
  EXPECT_EQ(takeLog(), (Log{"changed:g_404"}));
  EXPECT_TRUE(engine->clearLocalUpTo("g_1", 2));
  EXPECT_EQ(rows("g_1").size(), 1u);
  EXPECT_TRUE(engine->clearLocal("g_1"));
  EXPECT_TRUE(rows("g_1").empty());
  EXPECT_TRUE(transport.frames.empty());
}

// Read for one conversation, the highest sequence is what the table of every conversation gives
// it, from whichever of the stored rows, the cleared bound, the dropped rows or the sync floor.
TEST_F(ChatEngineOps, LocalMaxSeqIsTheConversationsEntryOfTheWholeTable) {
  engine->onFrame(pushFrame({textMessage("g_2", 4, "x"), textMessage("g_3", 5, "y"), textMessage("g_3", 6, "z")}));
  ASSERT_TRUE(store->clearUpTo("g_2", 9));         // a bound above the stored rows
  ASSERT_TRUE(store->dropSeqs("g_3", {6, 8}));     // dropped rows above the stored ones
  ASSERT_TRUE(store->raiseSyncFloor("s_1_2", 12));  // only a floor
  ASSERT_TRUE(store->raiseSyncFloor("g_1", 2));     // a floor below the stored rows
  const std::map<std::string, uint64_t> table = store->maxSeqByConversation();
  // Each entry is the largest of its sources: g_1 keeps its row 3 over the floor 2, g_2 takes the
  // bound 9 over row 4, g_3 the dropped 8 over row 6, and s_1_2 has only its floor 12.
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"g_1", 3}, {"g_2", 9}, {"g_3", 8}, {"s_1_2", 12}, {"g_404", 0}};
  for (const auto& [convId, seq] : expected) {
    SCOPED_TRACE(convId);
    EXPECT_EQ(engine->localMaxSeq(convId), seq);
    const auto it = table.find(convId);
    // A conversation without any trace is absent from the table, whereas the single lookup answers
    // 0.
    EXPECT_EQ(engine->localMaxSeq(convId), it == table.end() ? 0 : it->second);
  }
  EXPECT_TRUE(engine->clearLocal("g_3"));
  EXPECT_TRUE(rows("g_3").empty());
}

TEST_F(ChatEngineOps, WipeAnnouncesEveryAffectedConversation) {
  engine->onFrame(pushFrame({textMessage("s_1_2", 4, "x")}));
  takeLog();
  EXPECT_TRUE(engine->wipeLocalHistory());
  Log announced = takeLog();
  // Sorted because the order in which the conversations are announced is not part of what is
  // checked.
  std::sort(announced.begin(), announced.end());
  EXPECT_EQ(announced, (Log{"changed:g_1", "changed:s_1_2"}));
  EXPECT_TRUE(rows("g_1").empty());
  EXPECT_EQ(engine->localMaxSeq("g_1"), 3u);  // the floor keeps the position for sync
}

}  // namespace
}  // namespace pellumo::testing
