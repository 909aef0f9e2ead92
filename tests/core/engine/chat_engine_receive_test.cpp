/*
 * Feeds frames to the engine as the server would and checks what ends up in the store, which
 * frames go back out and what the listener hears. Each test starts online with its first sync
 * finished, hands frames to onFrame, mostly through push, and then compares rows and the log.
 * Sends and listener calls share that one log, so a comparison also fixes their order relative to
 * each other. takeLog empties it, so a test calls it between steps to see one step alone. The last
 * test runs a second engine beside the first and compares their stores.
 */
#include "tests/core/engine/engine_fixture.h"

#include "core/engine/message_index_text.h"
#include "core/util/base64.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;

class ChatEngineReceive : public EngineFixture {
 protected:
  // Signing in and syncing send frames and write log entries of their own. Both records are
  // emptied here so that the exact comparisons in the tests start from nothing.
  void SetUp() override {
    goOnline();
    finishSync();
    transport.take();
    takeLog();
  }

  // All the messages travel in one frame. Acknowledgements and announcements are gathered per
  // frame, so one push of three messages and three pushes of one give different logs.
  void push(const std::vector<v1::Message>& messages) { engine->onFrame(pushFrame(messages)); }

  // Delivers an operation as a frame of its own rather than as a message inside a push. It
  // therefore has no sequence in the conversation and brings no push acknowledgement, only its op
  // version.
  void ownOp(v1::OpType type, const std::string& convId, const std::vector<uint64_t>& seqs, uint64_t version) {
    v1::MsgOp op;
    op.set_type(type);
    op.set_conv_id(convId);
    for (uint64_t s : seqs) op.add_seqs(s);
    op.set_op_version(version);
    engine->onFrame(frameBytes(v1::CMD_MSG_OP, 0, 0, op.SerializeAsString()));
  }

  // Lists conversation and sequence of the acknowledgements in sending order. It reads what the
  // transport has recorded without emptying it, so earlier acknowledgements stay in the result
  // until transport.take().
  std::vector<std::pair<std::string, uint64_t>> pushAcks() {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const SentFrame& f : transport.of(v1::CMD_PUSH_ACK)) {
      const auto ack = f.as<v1::PushAck>();
      out.emplace_back(ack.conv_id(), ack.seq());
    }
    return out;
  }

  // Imports messages straight into the store, past the sequence tracker.
  void importRows(const std::string& convId, const std::vector<v1::Message>& messages) {
    std::string page = "{\"messages_pb\":[";
    for (size_t i = 0; i < messages.size(); ++i) {
      // The comma goes before each entry but the first, so two messages give ["A","B"] and none
      // gives an empty list. The bytes are base64 because serialized messages cannot stand in JSON
      // text as they are.
      page += (i ? ",\"" : "\"") + base64Encode(messages[i].SerializeAsString()) + "\"";
    }
    page += "],\"has_more\":false}";
    // The count must equal the number given, so this helper only suits messages the store will
    // accept as new. A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_EQ(engine->importHistory(convId, page).count, messages.size());
    takeLog();
  }
};

TEST_F(ChatEngineReceive, PushStoresNewMessagesOnceAndDropsRepeats) {
  const v1::Message first = textMessage("g_1", 1, "one");
  // The same message twice in one frame must give one row, so repeats have to be recognised within
  // a frame as well as between frames.
  push({first, first, textMessage("g_1", 2, "two")});
  const auto stored = rows("g_1");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].body, first.SerializeAsString());
  EXPECT_EQ(stored[0].text, "one");
  EXPECT_EQ(stored[0].status, kMessageStored);
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "changed:g_1"}));

  push({first});  // a repeat: nothing stored, announced or acknowledged
  EXPECT_TRUE(takeLog().empty());
  // A sequence of 0 gives the message no place in the conversation, so no third row appears.
  push({textMessage("g_1", 0, "no seq")});
  EXPECT_EQ(rows("g_1").size(), 2u);
}

TEST_F(ChatEngineReceive, OneAckPerConversationInByteOrderThenOneAnnouncementEach) {
  push({textMessage("g_2", 7, "a"), textMessage("g_10", 4, "b"), textMessage("g_2", 9, "c")});
  // Acknowledgements follow the byte order of the ids: "g_10" comes before "g_2" because '1' is
  // less than '2'. Each carries the highest sequence of its conversation, here 9 out of 7 and 9.
  // Announcements instead keep the order in which the conversations first appear in the frame, so
  // g_2 is announced first.
  EXPECT_EQ(pushAcks(), (std::vector<std::pair<std::string, uint64_t>>{{"g_10", 4}, {"g_2", 9}}));
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "send:PUSH_ACK", "changed:g_2", "changed:g_10"}));
}

TEST_F(ChatEngineReceive, EmptyPushSendsGatheredAcksButUnreadableOneDoesNothing) {
  // The answer to this own message gives it sequence 30, which the engine owes an acknowledgement
  // for but does not send at once. The next readable push carries it out, even one without
  // messages; a payload that does not parse must leave it waiting.
  engine->sendText("g_1", 2, "mine");
  v1::SendMsgAck ack;
  ack.set_seq(30);
  respond(transport.last(v1::CMD_SEND_MSG), 0, ack.SerializeAsString());
  takeLog();
  engine->onFrame(frameBytes(v1::CMD_PUSH_MSG, 0, 0, "\xff\x01"));
  EXPECT_TRUE(takeLog().empty());
  push({});
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK"}));
  EXPECT_EQ(pushAcks().back().second, 30u);
}

// An empty client id must not count as a shared one. If it did, the second notice would be taken
// for a repeat of the first and replace or lose it, since rows with equal client ids are merged.
TEST_F(ChatEngineReceive, RowsWithoutClientIdStayApart) {
  v1::Message notice;
  notice.set_conv_id("g_1");
  notice.set_type(v1::MSG_SYSTEM);
  notice.mutable_system()->set_text("joined");
  v1::Message second = notice;
  notice.set_seq(1);
  second.set_seq(2);
  // The operations recall both notices in the same frame. A recall keeps the row of its target, so
  // all four sequences are still found in the store, while history returns just the two notices.
  push({notice, second, opMessage("g_1", 3, v1::OP_RECALL, {1}), opMessage("g_1", 4, v1::OP_RECALL, {2})});
  for (uint64_t s = 1; s <= 4; ++s) EXPECT_TRUE(store->message("g_1", s)) << s;
  EXPECT_EQ(rows("g_1").size(), 2u);  // history leaves the operation rows out
}

TEST_F(ChatEngineReceive, DeletedMessageRemovesTheRowAndLaterCopiesAreRefused) {
  // Importing leaves sequence 5 new to the tracker, so the deleted copy pushed next is worked
  // through and not dropped as a repeat.
  importRows("g_1", {textMessage("g_1", 5, "old")});
  v1::Message deleted = textMessage("g_1", 5, "old");
  deleted.set_deleted(true);
  push({deleted});
  EXPECT_FALSE(store->message("g_1", 5));
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "changed:g_1"}));
  // A page of history may still hold the message as it was before the deletion. The store
  // remembers the removed sequence and refuses it, otherwise scrolling back would bring the
  // message to life again.
  const std::string page = "{\"messages_pb\":[\"" + base64Encode(textMessage("g_1", 5, "old").SerializeAsString()) + "\"]}";
  EXPECT_EQ(engine->importHistory("g_1", page).count, 0u);
}

TEST_F(ChatEngineReceive, RecallOperationClearsTheTargetsAndStoresAnEmptyOperationRow) {
  push({textMessage("g_1", 5, "five"), textMessage("g_1", 7, "seven")});
  takeLog();
  push({opMessage("g_1", 8, v1::OP_RECALL, {5, 7}, "u9")});
  // Two targets and the operation's own row change, yet the conversation is announced once,
  // because announcements are gathered for the whole frame.
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "changed:g_1"}));
  for (uint64_t s : {5, 7}) {
    const auto r = store->message("g_1", s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->recalled);
    EXPECT_EQ(r->recalledBy, "u9");
    // Body and search text must both be emptied. Text left in either would keep the recalled words
    // readable or findable.
    EXPECT_TRUE(r->body.empty());
    EXPECT_TRUE(r->text.empty());
  }
  const auto opRow = store->message("g_1", 8);
  ASSERT_TRUE(opRow);
  EXPECT_EQ(opRow->type, v1::MSG_OP);
  EXPECT_TRUE(opRow->body.empty());
  EXPECT_TRUE(opRow->text.empty());
}

TEST_F(ChatEngineReceive, DeletedOperationMessageIsAppliedWithoutARow) {
  push({textMessage("g_1", 5, "five")});
  v1::Message op = opMessage("g_1", 6, v1::OP_DELETE_BOTH, {5});
  // The deleted flag concerns the operation message itself, not its effect: message 5 is still
  // removed, and sequence 6 gets no row.
  op.set_deleted(true);
  push({op});
  EXPECT_FALSE(store->message("g_1", 5));
  EXPECT_FALSE(store->message("g_1", 6));
}

TEST_F(ChatEngineReceive, EditReplacesTheContentKeepsTheTypeAndStampsTheTime) {
  v1::Message picture;
  picture.set_conv_id("g_1");
  picture.set_seq(3);
  picture.set_client_msg_id("pic");
  picture.set_type(v1::MSG_IMAGE);
  picture.mutable_media()->set_file_id("f1");
  push({picture});
  // The edit brings text for a message that was sent as a picture. The content is swapped as a
  // whole, mentions included, but the type stays that of the first message, so type and content
  // case differ afterwards and code reading the body cannot derive one from the other.
  v1::Message edit = opMessage("g_1", 4, v1::OP_EDIT, {3});
  v1::Message* newText = edit.mutable_op()->mutable_edit();
  newText->set_type(v1::MSG_TEXT);
  newText->mutable_text()->set_text("new words");
  newText->mutable_text()->add_at_users("u5");
  push({edit});

  const auto r = store->message("g_1", 3);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->edited);
  EXPECT_EQ(r->text, "new words");
  v1::Message body;
  ASSERT_TRUE(body.ParseFromString(r->body));
  EXPECT_EQ(body.type(), v1::MSG_IMAGE);
  EXPECT_EQ(body.content_case(), v1::Message::kText);
  EXPECT_EQ(body.text().text(), "new words");
  EXPECT_EQ(body.text().at_users(0), "u5");
  // The edited mark and its time are written into the stored body too, so the body parsed alone
  // shows that the message was changed.
  EXPECT_TRUE(body.edited());
  EXPECT_EQ(body.edited_at_ms(), 1700000009999LL);
}

TEST_F(ChatEngineReceive, AHugeEditKeepsItsWholeTextAndOnlyItsStartForSearch) {
  push({textMessage("g_1", 3, "short")});
  // The text is 7 + 1048576 = 1048583 bytes long. The word to search for stands at the very start,
  // inside the part kept in the text column; a word beyond kSearchTextMaxBytes would be in the
  // body but not in that column.
  const std::string huge = "findme " + std::string(1 << 20, 'x');
  v1::Message edit = opMessage("g_1", 4, v1::OP_EDIT, {3});
  edit.mutable_op()->mutable_edit()->mutable_text()->set_text(huge);
  push({edit});

  const auto r = store->message("g_1", 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, huge.substr(0, kSearchTextMaxBytes));
  v1::Message body;
  ASSERT_TRUE(body.ParseFromString(r->body));
  EXPECT_EQ(body.text().text(), huge);
  const std::vector<StoredMessage> found = store->searchInConversation("g_1", "findme", 10);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].seq, 3u);
}

// An edit carries new content but must not create its target. The operation row is kept all the
// same, so its sequence counts as received.
TEST_F(ChatEngineReceive, EditOfAnUnknownMessageOnlyStoresTheOperationRow) {
  push({opMessage("g_1", 4, v1::OP_EDIT, {3})});
  EXPECT_FALSE(store->message("g_1", 3));
  EXPECT_TRUE(store->message("g_1", 4));
}

TEST_F(ChatEngineReceive, OwnDeleteAndClearApplyAndRaiseTheOwnOpVersion) {
  push({textMessage("g_1", 1, "a"), textMessage("g_1", 2, "b"), textMessage("g_1", 3, "c")});
  takeLog();
  ownOp(v1::OP_DELETE_SELF, "g_1", {2}, 9);
  EXPECT_EQ(takeLog(), (Log{"changed:g_1"}));
  EXPECT_FALSE(store->message("g_1", 2));
  // The version is kept as decimal text but has to be compared as a number: as text "12" sorts
  // before "9", and the rise to 12 below would be lost.
  EXPECT_EQ(store->meta("self_op_ver"), "9");

  ownOp(v1::OP_CLEAR, "g_1", {}, 12);  // nothing cleared, version rises
  EXPECT_EQ(takeLog(), (Log{"changed:g_1"}));
  EXPECT_EQ(rows("g_1").size(), 2u);
  EXPECT_EQ(store->meta("self_op_ver"), "12");

  // The sequence of a clear is an upper bound, not a single target: 3 removes messages 1 and 3,
  // with 2 already gone. Version 10 is below the stored 12, which changes what is recorded but not
  // whether the clear is applied.
  ownOp(v1::OP_CLEAR, "g_1", {3}, 10);  // applied, but the version never goes down
  EXPECT_TRUE(rows("g_1").empty());
  EXPECT_EQ(store->meta("self_op_ver"), "12");
  ownOp(v1::OP_RECALL, "g_7", {1}, 0);  // not an own-device kind: only announced
  // The first entry belongs to the clear before it, as the log was not emptied in between. The
  // recall adds only the announcement of g_7.
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "changed:g_7"}));
}

TEST_F(ChatEngineReceive, ReadNotifyStoresThenReportsThenAnnounces) {
  v1::ReadNotify notify;
  notify.set_conv_id("s_1_2");
  notify.set_user_id("u2");
  notify.set_read_seq(14);
  engine->onFrame(frameBytes(v1::CMD_READ_NOTIFY, 0, 0, notify.SerializeAsString()));
  // The listener gets the precise report, who has read how far, before the general announcement
  // that makes it reload the conversation.
  EXPECT_EQ(takeLog(), (Log{"read:s_1_2:u2:14", "changed:s_1_2"}));
  EXPECT_EQ(store->readSeq("s_1_2", "u2"), 14u);
}

// The listener is handed each payload whatever it holds; only storing is selective. It takes a
// conversation, a user and a sequence that is a positive JSON number.
TEST_F(ChatEngineReceive, DeliveredNoticeIsStoredOnlyWhenComplete) {
  struct Case {
    std::string json;
    uint64_t stored;
  };
  const Case cases[] = {
      {R"({"conv_id":"s_1_2","user_id":"u2","seq":9})", 9},
      {R"({"conv_id":"s_1_3","user_id":"u3","seq":0})", 0},
      {R"({"conv_id":"s_1_4","user_id":"u4","seq":-3})", 0},
      {R"({"conv_id":"s_1_5","user_id":"u5","seq":"5"})", 0},
      {R"({"conv_id":"s_1_6","seq":6})", 0},
      {R"(not json)", 0},
  };
  for (const Case& c : cases) {
    v1::Notify notify;
    notify.set_type("delivered");
    notify.set_payload(c.json);
    engine->onFrame(frameBytes(v1::CMD_NOTIFY, 0, 0, notify.SerializeAsString()));
    Log expected{"notify:delivered:" + c.json};
    // The conversation is fixed because the first case is the only one that stores anything.
    // Another storing case needs its own expected conversation here.
    if (c.stored != 0) expected.push_back("changed:s_1_2");
    EXPECT_EQ(takeLog(), expected) << c.json;
  }
  EXPECT_EQ(store->deliveredSeq("s_1_2", "u2"), 9u);
  // The sequence "5" was given as a string, and it must not be converted to a number.
  EXPECT_EQ(store->deliveredSeq("s_1_5", "u5"), 0u);
}

TEST_F(ChatEngineReceive, OtherNoticesTypingAndPresenceReachTheListener) {
  v1::Notify notify;
  notify.set_type("wallet_changed");
  // The length is given explicitly: 7 characters of JSON and one byte that is not valid UTF-8, 8
  // in all. The byte must reach the listener unchanged. The expected entry below has 30 bytes, 22
  // for "notify:wallet_changed:" and these 8.
  notify.set_payload(std::string("{\"x\":1}\xff", 8));
  engine->onFrame(frameBytes(v1::CMD_NOTIFY, 0, 0, notify.SerializeAsString()));
  v1::Typing typing;
  typing.set_conv_id("g_1");
  typing.set_user_id("u3");
  engine->onFrame(frameBytes(v1::CMD_TYPING, 0, 0, typing.SerializeAsString()));
  v1::Presence presence;
  presence.set_user_id("u4");
  presence.set_online(true);
  presence.set_last_seen_ms(77);
  engine->onFrame(frameBytes(v1::CMD_PRESENCE, 0, 0, presence.SerializeAsString()));
  // A presence frame that does not parse leaves no entry, so the log ends with the readable one.
  engine->onFrame(frameBytes(v1::CMD_PRESENCE, 0, 0, "\xff"));
  EXPECT_EQ(takeLog(), (Log{std::string("notify:wallet_changed:{\"x\":1}\xff", 30), "typing:g_1:u3",
                            "presence:u4:1:77"}));
}

// A notice may name a whole large group: its payload is handed on where it lies in the frame.
TEST_F(ChatEngineReceive, NoticePayloadReachesTheListenerUncopied) {
  v1::Notify notify;
  notify.set_type("group_call_invite");
  notify.set_payload("{\"participants\":[" + std::string(200000, ' ') + "]}");
  // The frame is held in a named variable because the checks below compare addresses with its
  // buffer, which must therefore still exist after onFrame returns.
  const std::string frame = frameBytes(v1::CMD_NOTIFY, 0, 0, notify.SerializeAsString());
  engine->onFrame(frame);
  EXPECT_EQ(takeLog(), Log{"notify:group_call_invite:" + notify.payload()});
  ASSERT_EQ(listener.notifiedPayload.size(), notify.payload().size());
  // Both ends of the payload the listener saw must lie within the frame's buffer. A copy would
  // have equal content but an address elsewhere.
  EXPECT_GE(listener.notifiedPayload.data(), frame.data());
  EXPECT_LE(listener.notifiedPayload.data() + listener.notifiedPayload.size(), frame.data() + frame.size());
}

TEST_F(ChatEngineReceive, ListenerMayCallBackIntoTheEngineWhileBeingTold) {
  int calls = 0;
  listener.onChanged = [&](const std::string& convId) {
    // The calls below change conversations and can lead to further announcements, which come back
    // here. The limit ends that circle: the first three calls act, later ones return at once.
    if (++calls > 3) return;
    engine->markRead(convId, 2, false);
    engine->clearLocal("g_9");
  };
  push({textMessage("g_1", 1, "a"), textMessage("g_1", 2, "b")});
  EXPECT_EQ(store->readSeq("g_1", "u1"), 2u);
  EXPECT_EQ(transport.of(v1::CMD_READ_REPORT).size(), 2u);  // g_1 and g_9 once each
  EXPECT_EQ(rows("g_1").size(), 2u);
}

// Messages of one frame are stored together; operations, deletions and repeats of a client id
// inside the frame must see the messages before them exactly as if each came in its own frame.
TEST_F(ChatEngineReceive, ValuesBeyondTheirFieldAreKeptWithALogLine) {
  const auto timed = [](uint64_t seq, int64_t sendTimeMs) {
    v1::Message m = textMessage("g_1", seq, "timed");
    m.set_send_time_ms(sendTimeMs);
    return m;
  };
  const auto coin = [](uint64_t seq, v1::MsgType type, int64_t amount) {
    v1::Message m = textMessage("g_1", seq, "");
    m.set_type(type);
    m.mutable_coin()->set_id("k" + std::to_string(seq));
    m.mutable_coin()->set_amount(amount);
    return m;
  };
  const auto call = [](uint64_t seq, uint32_t seconds) {
    v1::Message m = textMessage("g_1", seq, "");
    m.set_type(v1::MSG_CALL);
    m.mutable_call()->set_duration_s(seconds);
    return m;
  };
  // Every case needs a sequence of its own, as a repeated one would be dropped before its values
  // are looked at. The sequences need not rise: 11 comes after 13 and is still stored.
  const struct {
    v1::Message message;
    const char* logged;  // what the log line names; empty when none is written
  } cases[] = {
      {timed(1, 253402300740000), "send time 253402300740000 ms"},  // 9999-12-31 23:59
      {timed(2, INT64_MAX), "send time 9223372036854775807 ms"},
      {timed(3, -1), "send time -1 ms"},
      {coin(4, v1::MSG_TRANSFER, INT64_MIN), "amount -9223372036854775808"},
      {coin(5, v1::MSG_RED_PACKET, -5), "amount -5"},
      {coin(6, v1::MSG_TRANSFER, int64_t{1} << 53), "amount 9007199254740992"},
      {call(7, UINT32_MAX), "call duration 4294967295 s"},
      {timed(8, 1700000000000), ""},
      {timed(9, 0), ""},  // none given
      {coin(10, v1::MSG_TRANSFER, 12000), ""},
      {coin(12, v1::MSG_RED_PACKET, 0), ""},  // a red packet may leave its amount out
      {coin(13, v1::MSG_TRANSFER, 0), "amount 0"},
      {call(11, 3725), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.seq());
    // These lines are kept apart from the event log. They are emptied for each case so that the
    // count below belongs to one message.
    listener.lines.clear();
    push({c.message});
    EXPECT_TRUE(store->message("g_1", c.message.seq()));  // kept: each reader shows the value as unknown
    if (*c.logged == '\0') {
      EXPECT_TRUE(listener.lines.empty());
      continue;
    }
    ASSERT_EQ(listener.lines.size(), 1u);
    // Only the named value is looked for, so the wording around it may change, but the number must
    // appear in full and with its sign.
    EXPECT_NE(listener.lines[0].find(c.logged), std::string::npos) << listener.lines[0];
  }
  // Pages of history are read by the same rule.
  listener.lines.clear();
  importRows("g_1", {timed(20, INT64_MAX)});
  EXPECT_EQ(listener.lines.size(), 1u);
}

TEST_F(ChatEngineReceive, MixedFrameStoresWhatOneFramePerMessageStores) {
  v1::Message edit = opMessage("g_1", 5, v1::OP_EDIT, {4});
  edit.mutable_op()->mutable_edit()->mutable_text()->set_text("gamma edited");
  v1::Message notice;
  notice.set_conv_id("g_1");
  notice.set_seq(8);
  notice.set_type(v1::MSG_SYSTEM);
  notice.mutable_system()->set_text("joined");
  v1::Message deleted = textMessage("g_1", 10, "never stored");
  deleted.set_deleted(true);
  // Each operation's target stands earlier in the same frame: 3 recalls 1, 5 edits 4 and 6 deletes
  // 2. Sequences 7 and 9 share the client id "same", and 10 arrives already deleted. If the engine
  // wrote rows only at the end of the frame without looking at those still waiting, these
  // operations would miss their targets.
  const std::vector<v1::Message> frame = {
      textMessage("g_1", 1, "alpha words"),
      textMessage("g_1", 2, "beta words"),
      opMessage("g_1", 3, v1::OP_RECALL, {1}, "u9"),
      textMessage("g_1", 4, "gamma"),
      edit,
      opMessage("g_1", 6, v1::OP_DELETE_BOTH, {2}),
      textMessage("g_1", 7, "delta", "u2", "same"),
      notice,
      textMessage("g_2", 1, "other conversation"),
      textMessage("g_1", 9, "delta again", "u2", "same"),
      deleted,
      textMessage("g_1", 11, "after the tombstone"),
  };
  push(frame);
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK", "send:PUSH_ACK", "changed:g_1", "changed:g_2"}));

  const std::string otherDir = dir + "/one-frame-per-message";
  std::filesystem::create_directories(otherDir);
  MessageStore otherStore;
  ASSERT_TRUE(otherStore.open(otherDir + "/pellumo.db"));
  Log otherLog;
  FakeTransport otherTransport(&otherLog);
  RecordingListener otherListener(&otherLog);
  // The second engine has its own store, transport and log and shares only the clock. It is
  // declared after them, so it is destroyed first and its pointers stay valid. It is never signed
  // in, as onFrame alone is enough to store messages. Its log is not compared, because twelve
  // frames are acknowledged and announced separately.
  ChatEngine other(ChatEngine::Config{kSelf, "t", 4, "d", "m", "v", "en", otherDir}, &otherStore,
                   &otherTransport, &otherListener, &clock);
  for (const v1::Message& m : frame) other.onFrame(pushFrame({m}));

  auto describe = [](MessageStore& s, const std::string& convId, uint64_t seq) {
    const std::string where = convId + "/" + std::to_string(seq);
    const auto m = s.message(convId, seq);
    // Tells a sequence that is refused for good from one that simply has no row; the rows alone
    // would look the same.
    if (!m) return where + (s.isSuppressed(convId, seq) ? " dropped" : " none");
    return where + " " + m->clientMsgId + " " + std::to_string(m->type) + " [" + m->text + "] " +
           std::to_string(m->body.size()) + (m->recalled ? " recalled:" + m->recalledBy : "") +
           (m->edited ? " edited" : "");
  };
  std::vector<std::string> together;
  std::vector<std::string> oneByOne;
  for (const std::string convId : {"g_1", "g_2"}) {
    for (uint64_t seq = 1; seq <= 11; ++seq) {
      together.push_back(describe(*store, convId, seq));
      oneByOne.push_back(describe(otherStore, convId, seq));
    }
    // The lines above give only the size of a body. History adds the full bytes and also compares
    // the order of the rows.
    for (const StoredMessage& m : store->history(convId, 0, 100)) together.push_back(m.body + m.text);
    for (const StoredMessage& m : otherStore.history(convId, 0, 100)) oneByOne.push_back(m.body + m.text);
  }
  EXPECT_EQ(together, oneByOne);
  // The first eleven entries are g_1 from sequence 1 on, so index i stands for sequence i + 1.
  // Checking some of them against fixed text matters because two engines wrong in the same way
  // would still agree.
  EXPECT_EQ(together[0], "g_1/1 c-g_1-1 1 [] 0 recalled:u9");
  EXPECT_EQ(together[1], "g_1/2 dropped");
  // The comparison stops after 31 characters, just before the body size, which depends on how the
  // message is encoded.
  EXPECT_EQ(together[3].substr(0, 31), "g_1/4 c-g_1-4 1 [gamma edited] ");
  EXPECT_EQ(together[6], "g_1/7 none");  // its row now has seq 9
  EXPECT_EQ(together[8].substr(0, 26), "g_1/9 same 1 [delta again]");
  EXPECT_EQ(together[9], "g_1/10 dropped");
}

}  // namespace
}  // namespace pellumo::testing
