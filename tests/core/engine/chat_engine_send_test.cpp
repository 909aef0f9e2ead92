/*
 * Follows an own message from writing to its end: a pending row is stored and announced, a frame
 * goes out, and the server's answer either gives the row its sequence or marks it failed. Tests
 * write through sendText or composeText, answer the recorded SEND_MSG frames with respond, and
 * look the row up by client id. The others break that path by being offline, reconnecting,
 * refusing or repeating. The row in the store is what carries a message across connections:
 * whatever is still pending goes out again after the next sign-in.
 */
#include <algorithm>
#include <map>
#include <optional>

#include "tests/core/engine/engine_fixture.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;

class ChatEngineSend : public EngineFixture {
 protected:
  // Looks up by client id because a message not yet acknowledged has sequence 0, which other
  // waiting messages share. Callers that use the result with -> at once rely on the row being
  // there.
  std::optional<StoredMessage> row(const std::string& convId, const std::string& clientMsgId) {
    for (const StoredMessage& r : rows(convId)) {
      if (r.clientMsgId == clientMsgId) return r;
    }
    return std::nullopt;
  }

  // The client id is left unset, so the engine has to find the message through the request being
  // answered, not through the payload.
  std::string ackPayload(uint64_t seq, int64_t timeMs) {
    v1::SendMsgAck ack;
    ack.set_seq(seq);
    ack.set_send_time_ms(timeMs);
    return ack.SerializeAsString();
  }

  // Client message ids of the SEND_MSG frames sent so far, in order.
  std::vector<std::string> sentIds() {
    // Covers the frames recorded since the last transport.take(), so a test empties the transport
    // first to see one connection's sends alone.
    std::vector<std::string> ids;
    for (const SentFrame& f : transport.of(v1::CMD_SEND_MSG)) {
      ids.push_back(f.as<v1::SendMsgReq>().message().client_msg_id());
    }
    return ids;
  }

  // Answers the recorded sends in order and moves the caller's counter on: starting at 10 with
  // three frames, they get 10, 11 and 12, and the counter ends at 13.
  void ackAll(uint64_t* nextSeq) {
    for (const SentFrame& f : transport.of(v1::CMD_SEND_MSG)) respond(f, 0, ackPayload((*nextSeq)++, 1700000000000LL));
  }
};

TEST_F(ChatEngineSend, ComposeStoresPendingRowAnnouncesAndSends) {
  goOnline(0);
  finishSync();
  clock.offsetMs = 250;
  takeLog();
  QuoteRef quote{7, "u2", "earlier words"};
  const std::string id = engine->composeText("g_1", 2, "hello", quote, {"u3", "all", "u2"});
  EXPECT_EQ(id, "id1");
  // The row is stored and announced before the frame leaves, so the message is already visible and
  // kept if sending does not succeed.
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "send:SEND_MSG"}));

  const auto stored = row("g_1", id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->seq, 0u);
  EXPECT_EQ(stored->status, kMessagePending);
  EXPECT_EQ(stored->type, 1);
  EXPECT_EQ(stored->senderId, "u1");
  EXPECT_EQ(stored->text, "hello");
  // The row gets the local time corrected by the clock's offset, here 250 ms, to have a time until
  // the server's arrives.
  EXPECT_EQ(stored->sendTimeMs, localMs + 250);

  const v1::Message sent = transport.last(v1::CMD_SEND_MSG).as<v1::SendMsgReq>().message();
  // The stored body is byte for byte what was sent, so a later resend from the row repeats the
  // same message. Sequence and time in it are 0, as both are given by the server.
  EXPECT_EQ(sent.SerializeAsString(), stored->body);
  EXPECT_EQ(sent.conv_id(), "g_1");
  EXPECT_EQ(sent.conv_type(), v1::CONV_GROUP);
  EXPECT_EQ(sent.client_msg_id(), id);
  EXPECT_EQ(sent.sender_id(), "u1");
  EXPECT_EQ(sent.type(), v1::MSG_TEXT);
  EXPECT_EQ(sent.seq(), 0u);
  EXPECT_EQ(sent.send_time_ms(), 0);
  ASSERT_EQ(sent.text().at_users_size(), 3);
  EXPECT_EQ(sent.text().at_users(0), "u3");
  EXPECT_EQ(sent.text().at_users(1), "all");
  EXPECT_EQ(sent.text().at_users(2), "u2");
  ASSERT_TRUE(sent.has_quote());
  EXPECT_EQ(sent.quote().seq(), 7u);
  EXPECT_EQ(sent.quote().sender_id(), "u2");
  EXPECT_EQ(sent.quote().preview(), "earlier words");
}

TEST_F(ChatEngineSend, QuoteWithoutSequenceIsLeftOut) {
  goOnline();
  // Sequence 0 names no stored message, so a quote with it has nothing to point at and is dropped
  // whole, sender and preview included.
  engine->composeText("g_1", 2, "hi", QuoteRef{0, "u2", "preview"}, {});
  const v1::Message sent = transport.last(v1::CMD_SEND_MSG).as<v1::SendMsgReq>().message();
  EXPECT_FALSE(sent.has_quote());
  EXPECT_EQ(sent.text().at_users_size(), 0);
}

TEST_F(ChatEngineSend, AckGivesTheRowItsSequenceAndServerTime) {
  goOnline();
  finishSync();
  const std::string id = engine->sendText("s_1_2", 1, "hi");
  takeLog();
  respond(transport.last(v1::CMD_SEND_MSG), 0, ackPayload(42, 1700000000123LL));
  EXPECT_EQ(takeLog(), (Log{"changed:s_1_2"}));
  const auto stored = row("s_1_2", id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, kMessageStored);
  EXPECT_EQ(stored->seq, 42u);
  // The server's time replaces the local one the row was written with.
  EXPECT_EQ(stored->sendTimeMs, 1700000000123LL);

  // The server's echo of the same message is already known: no new row and no
  // announcement; the acknowledgement carries the seq the send itself was given.
  transport.take();
  takeLog();
  engine->onFrame(pushFrame({textMessage("s_1_2", 42, "hi", "u1", id)}));
  EXPECT_EQ(rows("s_1_2").size(), 1u);
  EXPECT_EQ(takeLog(), (Log{"send:PUSH_ACK"}));
  EXPECT_EQ(transport.last(v1::CMD_PUSH_ACK).as<v1::PushAck>().seq(), 42u);
}

TEST_F(ChatEngineSend, RefusalMarksTheRowFailedWithTheCode) {
  goOnline();
  const std::string id = engine->sendText("g_1", 2, "nope");
  takeLog();
  respond(transport.last(v1::CMD_SEND_MSG), 3005, "");
  // The precise report with client id and code comes before the general announcement. The code is
  // also kept in the row, so the reason can still be shown later.
  EXPECT_EQ(takeLog(), (Log{"failed:g_1:" + id + ":3005", "changed:g_1"}));
  const auto stored = row("g_1", id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, kMessageFailed);
  EXPECT_EQ(stored->failCode, 3005);
  EXPECT_EQ(stored->seq, 0u);
  // A repeated answer to the same frame finds nothing to do.
  respond(transport.last(v1::CMD_SEND_MSG), 3005, "");
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(ChatEngineSend, OfflineSendsGoOutAfterAuthenticationInOrderOnce) {
  makeEngine();
  const std::string a = engine->sendText("g_2", 2, "a");
  const std::string b = engine->sendText("g_1", 2, "b");
  const std::string c = engine->sendText("g_2", 2, "c");
  EXPECT_EQ(listener.changed, (std::vector<std::string>{"g_2", "g_1", "g_2"}));
  EXPECT_TRUE(transport.frames.empty());
  EXPECT_EQ(row("g_2", a)->status, kMessagePending);
  goOnline();
  // The order is that of writing across all conversations, not grouped by conversation: g_2, g_1,
  // g_2. The sync is still unfinished here, so waiting messages depend on sign-in alone.
  EXPECT_EQ(sentIds(), (std::vector<std::string>{a, b, c}));
  uint64_t seq = 10;
  ackAll(&seq);
  for (const auto& [conv, id] : {std::pair{"g_2", a}, std::pair{"g_1", b}, std::pair{"g_2", c}}) {
    EXPECT_EQ(row(conv, id)->status, kMessageStored) << id;
  }
}

TEST_F(ChatEngineSend, ReconnectInTheMiddleOfABurstNeitherLosesNorDuplicates) {
  goOnline();
  finishSync();
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(engine->sendText("g_1", 2, "m" + std::to_string(i)));
  // A copy is kept because the transport is emptied later, while the third frame is needed for the
  // late answer from the old connection.
  const std::vector<SentFrame> firstSends = transport.of(v1::CMD_SEND_MSG);
  ASSERT_EQ(firstSends.size(), 5u);
  respond(firstSends[0], 0, ackPayload(1, 1));
  respond(firstSends[1], 0, ackPayload(2, 2));

  engine->onTransportClosed();
  ids.push_back(engine->sendText("g_1", 2, "m5"));  // written while backing off
  ids.push_back(engine->sendText("g_1", 2, "m6"));
  transport.take();
  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  // Everything unacknowledged goes out once, in the order it was written.
  EXPECT_EQ(sentIds(), (std::vector<std::string>(ids.begin() + 2, ids.end())));

  // A late answer from the old connection acknowledges nothing.
  respond(firstSends[2], 0, ackPayload(99, 99));
  uint64_t seq = 3;
  // Numbering goes on at 3 for m2 and ends at 7 for m6, so the message at index i must end with
  // sequence i + 1. Had the late answer counted, m2 would not have 3.
  ackAll(&seq);
  const std::vector<StoredMessage> stored = rows("g_1");
  ASSERT_EQ(stored.size(), 7u);
  std::map<std::string, uint64_t> seqById;
  for (const StoredMessage& r : stored) {
    EXPECT_EQ(r.status, kMessageStored);
    seqById[r.clientMsgId] = r.seq;
  }
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(seqById[ids[i]], i + 1) << ids[i];
  // A sync page that brings the same messages back adds nothing.
  std::vector<v1::Message> echoes;
  for (size_t i = 0; i < ids.size(); ++i) echoes.push_back(textMessage("g_1", i + 1, "m", "u1", ids[i]));
  engine->onFrame(pushFrame(echoes));
  EXPECT_EQ(rows("g_1").size(), 7u);
}

TEST_F(ChatEngineSend, TransportRefusalLeavesTheRowPendingForTheNextAuthentication) {
  goOnline();
  transport.accepting = false;
  const std::string id = engine->sendText("g_1", 2, "x");
  // The id is returned although nothing was sent, since it tells that the row is stored, not that
  // the message left. The refused frame is not tried again until the next sign-in.
  EXPECT_EQ(id, "id1");
  transport.accepting = true;
  EXPECT_TRUE(transport.of(v1::CMD_SEND_MSG).empty());
  reconnect();
  EXPECT_EQ(sentIds(), (std::vector<std::string>{id}));
}

TEST_F(ChatEngineSend, UnreadableAckKeepsTheRowPending) {
  goOnline();
  const std::string id = engine->sendText("g_1", 2, "x");
  takeLog();
  // The code says success but the payload gives no usable sequence. The row may become neither
  // stored nor failed; staying pending, it is sent again after the next sign-in.
  respond(transport.last(v1::CMD_SEND_MSG), 0, "\xff");
  EXPECT_TRUE(takeLog().empty());
  EXPECT_EQ(row("g_1", id)->status, kMessagePending);
}

TEST_F(ChatEngineSend, RetryOfAFailedRowOfflineMakesItPendingAndAnnouncesIt) {
  goOnline();
  const std::string id = engine->sendText("g_1", 2, "x");
  respond(transport.last(v1::CMD_SEND_MSG), 3001, "");
  engine->onTransportClosed();
  takeLog();
  // False here means only that nothing was sent now. The row has still gone from failed to
  // pending, with its code cleared, and goes out after sign-in under the same client id.
  EXPECT_FALSE(engine->retry("g_1", id));
  EXPECT_EQ(takeLog(), (Log{"changed:g_1"}));
  EXPECT_EQ(row("g_1", id)->status, kMessagePending);
  EXPECT_EQ(row("g_1", id)->failCode, 0);
  transport.take();
  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  EXPECT_EQ(sentIds(), (std::vector<std::string>{id}));
}

TEST_F(ChatEngineSend, RetryOnlineSendsAtOnceAndUnknownIdsChangeNothing) {
  goOnline();
  const std::string id = engine->sendText("g_1", 2, "x");
  respond(transport.last(v1::CMD_SEND_MSG), 3001, "");
  transport.take();
  EXPECT_TRUE(engine->retry("g_1", id));
  EXPECT_EQ(sentIds(), (std::vector<std::string>{id}));
  takeLog();
  EXPECT_FALSE(engine->retry("g_1", "nope"));
  // The id exists, but in g_1. A row is found by conversation and client id together, so naming
  // the wrong conversation must not send it.
  EXPECT_FALSE(engine->retry("g_2", id));
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(ChatEngineSend, OnlyFailedUnsentRowsCanBeDeleted) {
  goOnline();
  const std::string pending = engine->sendText("g_1", 2, "p");
  const std::string failed = engine->sendText("g_1", 2, "f");
  respond(transport.last(v1::CMD_SEND_MSG), 3001, "");
  takeLog();
  // A pending message may already be with the server, and its answer is still to come, so its row
  // has to stay. Only a refused one is removed.
  EXPECT_FALSE(engine->deleteFailedMessage("g_1", pending));
  EXPECT_TRUE(takeLog().empty());
  EXPECT_TRUE(engine->deleteFailedMessage("g_1", failed));
  EXPECT_EQ(takeLog(), (Log{"changed:g_1"}));
  EXPECT_FALSE(row("g_1", failed));
  EXPECT_TRUE(row("g_1", pending));
}

TEST_F(ChatEngineSend, MediaRowWithoutFileIdIsNeverSent) {
  makeEngine();
  v1::Message media;
  media.set_conv_id("g_1");
  media.set_client_msg_id("media-1");
  media.set_sender_id("u1");
  media.set_type(v1::MSG_IMAGE);
  // The picture has just a local address and no file id, so others could not load it. The row is
  // put into the store directly, and both ways out, the resend after sign-in and retry, must leave
  // it alone.
  media.mutable_media()->set_url("file://a.jpg");
  StoredMessage pendingRow;
  pendingRow.convId = "g_1";
  pendingRow.clientMsgId = "media-1";
  pendingRow.senderId = "u1";
  pendingRow.type = v1::MSG_IMAGE;
  pendingRow.body = media.SerializeAsString();
  pendingRow.status = kMessagePending;
  ASSERT_TRUE(store->insertPending(pendingRow));
  goOnline();
  EXPECT_TRUE(transport.of(v1::CMD_SEND_MSG).empty());
  EXPECT_FALSE(engine->retry("g_1", "media-1"));
  EXPECT_TRUE(transport.of(v1::CMD_SEND_MSG).empty());
}

TEST_F(ChatEngineSend, StoreRefusalGivesNoIdAndNoAnnouncement) {
  makeEngine();
  EXPECT_EQ(engine->sendText("g_1", 2, "a"), "id1");
  nextId = 0;  // the generator repeats the id: the store refuses the second row
  takeLog();
  // The empty id is how the caller learns that no row was stored, so there is nothing to show or
  // retry. The first message with this id stays as it was.
  EXPECT_EQ(engine->sendText("g_1", 2, "b"), "");
  EXPECT_TRUE(takeLog().empty());
}

}  // namespace
}  // namespace pellumo::testing
