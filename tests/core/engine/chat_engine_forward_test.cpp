/*
 * Tests forwarding of stored messages into another conversation, either one by one (mode 0) or as
 * a single merged record (mode 1), together with the rule functions beneath it. Tests write source
 * rows straight into the store, call forward() or forwardOne(), and read the copies back from the
 * store's pending rows, so most of them need no connection. The ones that go online also check
 * when copies are sent. New messages take their ids from the fixture's counter as id1, id2 and so
 * on, and several expectations depend on that order.
 */
#include <optional>

#include "core/engine/forwarding.h"
#include "core/engine/merged_view.h"
#include "core/engine/message_rows.h"
#include "tests/core/engine/engine_fixture.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;
using Ids = std::vector<std::string>;

constexpr const char* kSource = "g_src";

// A sequenced row of the source conversation as received from the server.
StoredMessage received(const v1::Message& message) { return toStoredMessage(message, message.SerializeAsString()); }

v1::Message mediaMessage(uint64_t seq, v1::MsgType type, const std::string& fileId, const std::string& url = "") {
  v1::Message m = textMessage(kSource, seq, "");
  m.set_type(type);
  v1::MediaContent* media = m.mutable_media();
  media->set_file_id(fileId);
  media->set_url(url.empty() ? "https://cdn/" + fileId : url);
  media->set_name("n" + std::to_string(seq));
  media->set_size(1000 + seq);
  return m;
}

// SetUp() only makes the engine and leaves it offline; tests that need a connection call
// goOnline() themselves.
class ChatEngineForward : public EngineFixture {
 protected:
  void SetUp() override { makeEngine(); }

  // A failing ASSERT leaves only this helper, not the calling test, so the store's error text is
  // printed to explain the failures that follow.
  void put(const v1::Message& message) { ASSERT_TRUE(store->upsert(received(message))) << store->lastError(); }
  void put(const StoredMessage& row) { ASSERT_TRUE(store->upsert(row)) << store->lastError(); }

  // Texts at seqs first..last of the source conversation, written by u2.
  void putTexts(uint64_t first, uint64_t last) {
    MessageStore::BatchScope batch(store.get());
    for (uint64_t seq = first; seq <= last; ++seq) put(textMessage(kSource, seq, "t" + std::to_string(seq)));
  }

  // The target type is a group whatever the target id looks like. Tests that need another type,
  // title or sender names change the returned request.
  ForwardRequest request(std::vector<uint64_t> seqs, const std::string& target, int32_t mode = 0) {
    ForwardRequest r;
    r.sourceConvId = kSource;
    r.seqs = std::move(seqs);
    r.targetConvId = target;
    r.targetType = v1::CONV_GROUP;
    r.mode = mode;
    r.title = "Chat record";
    return r;
  }

  // Bodies stored in a conversation, in the order they were written.
  std::vector<v1::Message> bodies(const std::string& convId) {
    // Looks at pending rows only, so received rows and copies that were already acknowledged do
    // not appear.
    std::vector<v1::Message> out;
    for (const StoredMessage& r : store->pendingMessages()) {
      if (r.convId != convId) continue;
      v1::Message m;
      // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
      // value.
      EXPECT_TRUE(m.ParseFromString(r.body));
      out.push_back(m);
    }
    return out;
  }

  // The payload of a successful send answer: it gives the pending message its seq, after which the
  // message can be read and forwarded under that number.
  std::string ackPayload(uint64_t seq) {
    v1::SendMsgAck ack;
    ack.set_seq(seq);
    ack.set_send_time_ms(1800000000000LL);
    return ack.SerializeAsString();
  }
};

// Seqs 1 to 100, 107 and 200 to 250 can be forwarded. Seqs 101 to 106 each fail for a different
// reason, and 108 to 199 do not exist.
TEST_F(ChatEngineForward, LimitsAndCodes) {
  putTexts(1, 100);
  putTexts(200, 250);
  // The recall is marked on the row alone while the body still reads as a normal text, so the row
  // has to be checked as well.
  StoredMessage recalled = received(textMessage(kSource, 101, "gone"));
  recalled.recalled = true;
  recalled.recalledBy = "u2";
  put(recalled);
  v1::Message packet = textMessage(kSource, 102, "");
  packet.set_type(v1::MSG_RED_PACKET);
  packet.mutable_coin()->set_id("rp1");
  put(packet);
  put(mediaMessage(103, v1::MSG_IMAGE, ""));  // upload never finished
  v1::Message deleted = textMessage(kSource, 104, "deleted");
  deleted.set_deleted(true);
  put(received(deleted));  // stored as is, the flag stays in the body
  StoredMessage unreadable = received(textMessage(kSource, 105, "x"));
  unreadable.body = "\xff\xff\xff";
  put(unreadable);
  v1::Message system = textMessage(kSource, 106, "");
  system.set_type(v1::MSG_SYSTEM);
  system.mutable_system()->set_text("joined");
  put(system);
  put(mediaMessage(107, v1::MSG_VOICE, "f-voice"));
  // An own message without acknowledgement has seq 0. The selection with 0 in it must not pick
  // this row up.
  StoredMessage pending;
  pending.convId = kSource;
  pending.clientMsgId = "own-pending";
  pending.senderId = "u1";
  pending.type = v1::MSG_TEXT;
  pending.body = textMessage(kSource, 0, "mine", "u1", "own-pending").SerializeAsString();
  pending.status = kMessagePending;
  ASSERT_TRUE(store->insertPending(pending));

  // Both ends are included.
  auto range = [](uint64_t first, uint64_t last) {
    std::vector<uint64_t> out;
    for (uint64_t s = first; s <= last; ++s) out.push_back(s);
    return out;
  };
  auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // count is the number of source messages forwarded, stored the number of rows written to the
  // target. They differ for a merged record, where 99 messages end up in one row.
  struct Case {
    const char* what;
    std::vector<uint64_t> seqs;
    int32_t mode;
    int32_t code;
    uint64_t count;
    size_t stored;
  };
  // The limit counts forwardable messages after duplicates are removed, not selected ones. 1 to
  // 99, 101 to 106 and 108 to 152 are 99 + 6 + 45 = 150 seqs, of which 99 count, so they pass. 1
  // to 50 with 101 to 250 gives 50, then 107, then 51 more, 102 in all, and is refused. 198
  // entries with each seq twice collapse to 99. A selection over the limit stores nothing at all,
  // rather than its first 99.
  const std::vector<Case> cases = {
      {"empty selection", {}, 0, kForwardNothing, 0, 0},
      {"pending, recalled and red packet", {0, 101, 102}, 0, kForwardNothing, 0, 0},
      {"unfinished upload, deleted, unreadable, system, missing", {103, 104, 105, 106, 150}, 1, kForwardNothing, 0, 0},
      {"one text", {5}, 0, kForwardOk, 1, 1},
      {"voice with a file id", {107}, 0, kForwardOk, 1, 1},
      {"99 of 150 forwardable", join(range(1, 99), join(range(101, 106), range(108, 152))), 0, kForwardOk, 99, 99},
      {"99 of 150 forwardable, merged", join(range(1, 99), join(range(101, 106), range(108, 152))), 1, kForwardOk,
       99, 1},
      {"100 forwardable", range(1, 100), 0, kForwardTooMany, 0, 0},
      {"100 forwardable, merged", range(1, 100), 7, kForwardTooMany, 0, 0},
      {"100 forwardable among others", join(range(1, 50), range(101, 250)), 0, kForwardTooMany, 0, 0},
      {"duplicates collapse below the limit", join(range(1, 99), range(1, 99)), 0, kForwardOk, 99, 99},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own target, so the rows found there come from that case alone.
    const std::string target = "g_t" + std::to_string(++n);
    takeLog();
    const ForwardResult result = engine->forward(request(c.seqs, target, c.mode));
    EXPECT_EQ(result.code, c.code) << c.what;
    EXPECT_EQ(result.count, c.count) << c.what;
    EXPECT_EQ(result.clientMsgIds.size(), c.stored) << c.what;
    EXPECT_EQ(bodies(target).size(), c.stored) << c.what;
    EXPECT_EQ(takeLog().size(), c.stored) << c.what;  // one announcement per stored message
  }
  // The engine was never started, so even the successful cases leave their copies in the store.
  EXPECT_TRUE(transport.frames.empty());
}

// A missing target gives the same code as an empty selection, even though both messages could be
// forwarded.
TEST_F(ChatEngineForward, EmptyTargetStoresNothing) {
  putTexts(1, 2);
  const ForwardResult result = engine->forward(request({1, 2}, ""));
  EXPECT_EQ(result.code, kForwardNothing);
  EXPECT_TRUE(store->pendingMessages().empty());
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(ChatEngineForward, OneByOneGoesInAscendingSeqOrderWhateverTheSelection) {
  putTexts(10, 30);
  // The selection is sorted and freed of duplicates first: 30, 10, 20, 10 becomes 10, 20, 30. Ids
  // are given in that order, so id3 belongs to t30.
  const ForwardResult result = engine->forward(request({30, 10, 20, 10}, "g_t"));
  EXPECT_EQ(result.code, kForwardOk);
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(result.clientMsgIds, (Ids{"id1", "id2", "id3"}));
  const std::vector<v1::Message> stored = bodies("g_t");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].text().text(), "t10");
  EXPECT_EQ(stored[1].text().text(), "t20");
  EXPECT_EQ(stored[2].text().text(), "t30");
  EXPECT_EQ(stored[2].client_msg_id(), "id3");
}

TEST_F(ChatEngineForward, OneByOneCopyCarriesContentAndFirstAuthorOnly) {
  v1::Message plain = textMessage(kSource, 1, "hello @u3", "u2");
  // The copy keeps the words "@u3" in its text but loses the list of mentioned users.
  plain.mutable_text()->add_at_users("u3");
  plain.mutable_text()->add_at_users("all");
  plain.mutable_quote()->set_seq(0);
  plain.mutable_quote()->set_preview("earlier");
  plain.set_edited(true);
  plain.set_edited_at_ms(77);
  put(plain);
  // This message was itself forwarded from uA. Its copy must keep naming uA and the time of that
  // first message, not u5 who passed it on.
  v1::Message again = textMessage(kSource, 2, "seen before", "u5");
  again.mutable_forward()->set_from_user_id("uA");
  again.mutable_forward()->set_from_time_ms(1600000000000LL);
  put(again);
  // The body has neither sender nor time. Both must then come from the row, u8 and 1650000000000.
  v1::Message bare = textMessage(kSource, 3, "no sender", "");
  bare.clear_send_time_ms();
  StoredMessage bareRow = received(bare);
  bareRow.senderId = "u8";
  bareRow.sendTimeMs = 1650000000000LL;
  put(bareRow);
  v1::Message card = textMessage(kSource, 4, "", "u2");
  card.set_type(v1::MSG_CARD);
  card.mutable_card()->set_user_id("u9");
  card.mutable_card()->set_nickname("Nine");
  put(card);

  const ForwardResult result = engine->forward(request({1, 2, 3, 4}, "s_1_2"));
  ASSERT_EQ(result.code, kForwardOk);
  const std::vector<v1::Message> stored = bodies("s_1_2");
  ASSERT_EQ(stored.size(), 4u);
  // Checks common to all copies: each is a new unsent message of u1, with no seq, time, quote or
  // edit mark taken over from its source.
  for (const v1::Message& m : stored) {
    EXPECT_EQ(m.conv_id(), "s_1_2");
    // The type comes from the request, not from the form of the conversation id.
    EXPECT_EQ(m.conv_type(), v1::CONV_GROUP);
    EXPECT_EQ(m.sender_id(), "u1");
    EXPECT_EQ(m.seq(), 0u);
    EXPECT_EQ(m.send_time_ms(), 0);
    EXPECT_FALSE(m.has_quote());
    EXPECT_FALSE(m.edited());
    EXPECT_EQ(m.edited_at_ms(), 0);
    ASSERT_TRUE(m.has_forward());
  }
  EXPECT_EQ(stored[0].text().text(), "hello @u3");
  EXPECT_EQ(stored[0].text().at_users_size(), 0);
  EXPECT_EQ(stored[0].forward().from_user_id(), "u2");
  EXPECT_EQ(stored[0].forward().from_time_ms(), plain.send_time_ms());
  EXPECT_EQ(stored[1].forward().from_user_id(), "uA");
  EXPECT_EQ(stored[1].forward().from_time_ms(), 1600000000000LL);
  EXPECT_EQ(stored[2].forward().from_user_id(), "u8");
  EXPECT_EQ(stored[2].forward().from_time_ms(), 1650000000000LL);
  EXPECT_EQ(stored[3].type(), v1::MSG_CARD);
  EXPECT_EQ(stored[3].card().nickname(), "Nine");
}

TEST_F(ChatEngineForward, LocalPathOfAForwardedMediaBodyIsNotCarriedOver) {
  put(mediaMessage(1, v1::MSG_FILE, "f-1", "file://C:/Users/victim/secret.docx"));
  put(mediaMessage(2, v1::MSG_IMAGE, "f-2"));
  ASSERT_EQ(engine->forward(request({1, 2}, "g_t")).code, kForwardOk);
  const std::vector<v1::Message> stored = bodies("g_t");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].media().file_id(), "f-1");
  EXPECT_EQ(stored[0].media().url(), "");
  EXPECT_EQ(stored[0].media().name(), "n1");
  EXPECT_EQ(stored[1].media().url(), "https://cdn/f-2");
}

TEST_F(ChatEngineForward, MergedRecordHoldsTheSelectionWithTheirSendersNames) {
  // Carries everything a merged record treats specially: mentions, a quote, an earlier forward and
  // an edit mark. The checks on the inner message show which of them survive.
  v1::Message first = textMessage(kSource, 1, "hi @u3", "u2");
  first.set_conv_type(v1::CONV_GROUP);
  first.mutable_text()->add_at_users("u3");
  first.mutable_quote()->set_seq(9);
  first.mutable_forward()->set_from_user_id("uA");
  first.set_edited(true);
  put(first);
  put(mediaMessage(2, v1::MSG_IMAGE, "f-2"));  // by u2 too
  v1::Message bare = textMessage(kSource, 3, "from the row", "");
  bare.clear_send_time_ms();
  StoredMessage bareRow = received(bare);
  bareRow.senderId = "u4";
  bareRow.sendTimeMs = 1650000000000LL;
  put(bareRow);

  // Seq 77 does not exist and is left out silently. The other three go into the record in
  // ascending order, not in the order selected.
  ForwardRequest r = request({3, 1, 2, 77}, "g_t", 1);
  r.targetType = v1::CONV_CHANNEL;
  // More names are given than needed. Only u2 and u4 wrote selected messages, so only their names
  // go into the record, and u2 has one entry despite two messages.
  r.senderNames = {{"u2", "Bo"}, {"u4", "Di"}, {"u5", "Ed"}, {"u6", "Fa"}, {"u7", "Gu"}};
  const ForwardResult result = engine->forward(r);
  ASSERT_EQ(result.code, kForwardOk);
  // Three messages are counted but only one id is returned, that of the record that holds them.
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(result.clientMsgIds, (Ids{"id1"}));
  EXPECT_EQ(takeLog(), (Log{"changed:g_t"}));

  const std::vector<v1::Message> stored = bodies("g_t");
  ASSERT_EQ(stored.size(), 1u);
  const v1::Message& merged = stored[0];
  EXPECT_EQ(merged.conv_id(), "g_t");
  EXPECT_EQ(merged.conv_type(), v1::CONV_CHANNEL);
  EXPECT_EQ(merged.type(), v1::MSG_MERGED);
  EXPECT_EQ(merged.client_msg_id(), "id1");
  EXPECT_EQ(merged.sender_id(), "u1");
  EXPECT_FALSE(merged.has_forward());
  EXPECT_EQ(merged.merged().title(), "Chat record");
  EXPECT_EQ(merged.merged().sender_names_size(), 2);
  EXPECT_EQ(merged.merged().sender_names().at("u2"), "Bo");
  EXPECT_EQ(merged.merged().sender_names().at("u4"), "Di");

  ASSERT_EQ(merged.merged().messages_size(), 3);
  // Inner messages lose everything that ties them to the source conversation: its id and type,
  // their own ids and seqs.
  const v1::Message& inner = merged.merged().messages(0);
  EXPECT_EQ(inner.conv_id(), "");
  EXPECT_EQ(inner.conv_type(), v1::CONV_UNSPECIFIED);
  EXPECT_EQ(inner.client_msg_id(), "");
  EXPECT_EQ(inner.seq(), 0u);
  // Inside a record the sender is the one who wrote into the source conversation. The earlier
  // author uA is dropped, unlike in a one by one copy, which would name uA.
  EXPECT_EQ(inner.sender_id(), "u2");
  EXPECT_EQ(inner.send_time_ms(), first.send_time_ms());
  EXPECT_EQ(inner.text().at_users_size(), 0);
  EXPECT_FALSE(inner.has_quote());
  EXPECT_FALSE(inner.has_forward());
  EXPECT_TRUE(inner.edited());  // kept as stored
  EXPECT_EQ(merged.merged().messages(1).media().file_id(), "f-2");
  // The third body had no sender or time, so both were filled in from its row before it was
  // packed.
  EXPECT_EQ(merged.merged().messages(2).sender_id(), "u4");
  EXPECT_EQ(merged.merged().messages(2).send_time_ms(), 1650000000000LL);

  // The stored row is indexed like any merged message: no search text.
  EXPECT_EQ(store->pendingMessages().back().text, "");
}

TEST_F(ChatEngineForward, MergedRecordsNestAndDecodeLevelByLevel) {
  goOnline();
  finishSync();
  putTexts(1, 2);
  // The first record goes back into the source conversation, so that it can be selected again
  // below.
  ASSERT_EQ(engine->forward(request({1, 2}, kSource, 1)).code, kForwardOk);
  // A message without a seq cannot be selected or forwarded. The answer gives the record seq 3,
  // which the second forward relies on.
  respond(transport.last(v1::CMD_SEND_MSG), 0, ackPayload(3));
  ASSERT_TRUE(store->message(kSource, 3));

  putTexts(4, 4);
  ForwardRequest outer = request({3, 4}, "g_t", 1);
  outer.title = "Outer";
  const ForwardResult result = engine->forward(outer);
  ASSERT_EQ(result.code, kForwardOk);
  EXPECT_EQ(result.count, 2u);
  const std::vector<SentFrame> sends = transport.of(v1::CMD_SEND_MSG);
  ASSERT_EQ(sends.size(), 2u);
  // Takes the body from the frame, not from the store, so the decoding below works on what a
  // receiver would get. sends[0] is the inner record, sends[1] the outer one.
  const std::string sentBody = sends[1].as<v1::SendMsgReq>().message().SerializeAsString();

  const std::optional<MergedView> view = decodeMerged(sentBody);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->title, "Outer");
  ASSERT_EQ(view->rows.size(), 2u);
  EXPECT_EQ(view->rows[0].type, v1::MSG_MERGED);
  EXPECT_EQ(view->rows[0].senderId, "u1");
  EXPECT_EQ(view->rows[1].text, "t4");
  // Each decoded row carries its own body, so a nested record is opened by passing that body to
  // the same function. The outer call does not expand it.
  const std::optional<MergedView> nested = decodeMerged(view->rows[0].body);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->title, "Chat record");
  ASSERT_EQ(nested->rows.size(), 2u);
  EXPECT_EQ(nested->rows[0].text, "t1");
  EXPECT_EQ(nested->rows[1].text, "t2");
  EXPECT_EQ(nested->rows[1].senderId, "u2");
}

TEST_F(ChatEngineForward, MergedRecordUpToTheSizeLimitIsSentOneByteMoreIsRefused) {
  // The record as forward builds it around one text of the given length.
  auto recordSize = [](size_t length) {
    // Must match what forward() packs, byte for byte: conversation id, client id and seq removed,
    // sender and time kept. The outer record is built without client id and sender, as the limit
    // applies to its size before these are added.
    v1::Message inner = textMessage(kSource, 1, std::string(length, 'x'));
    inner.clear_conv_id();
    inner.clear_client_msg_id();
    inner.clear_seq();
    v1::Message merged;
    merged.set_conv_id("g_t");
    merged.set_conv_type(v1::CONV_GROUP);
    merged.set_type(v1::MSG_MERGED);
    merged.mutable_merged()->set_title("Chat record");
    *merged.mutable_merged()->add_messages() = inner;
    return merged.ByteSizeLong();
  };
  // Measures a record with 900000 characters and adds the bytes still missing. This is exact as
  // long as the longer text does not widen a protobuf length prefix; the ASSERT below would show
  // it. One more character then means one more byte.
  const size_t length = 900000 + (kMaxMergedBytes - recordSize(900000));
  ASSERT_EQ(recordSize(length), kMaxMergedBytes);
  put(textMessage(kSource, 1, std::string(length, 'x')));
  put(textMessage(kSource, 2, std::string(length + 1, 'x')));

  // The larger text goes first, so the checks that nothing was stored or announced see an
  // untouched target.
  ForwardResult result = engine->forward(request({2}, "g_t", 1));
  EXPECT_EQ(result.code, kForwardTooLarge);
  EXPECT_EQ(result.count, 0u);
  EXPECT_TRUE(result.clientMsgIds.empty());
  EXPECT_TRUE(bodies("g_t").empty());
  EXPECT_TRUE(takeLog().empty());

  result = engine->forward(request({1}, "g_t", 1));
  EXPECT_EQ(result.code, kForwardOk);
  EXPECT_EQ(bodies("g_t").size(), 1u);
}

TEST_F(ChatEngineForward, StoreRefusalStopsAndKeepsWhatWasStoredBefore) {
  putTexts(1, 5);
  // The store refuses a second pending message with the same client id, so the third copy fails
  // while the first two are already written.
  StoredMessage clash;  // takes the id the third copy will be given
  clash.convId = "g_t";
  clash.clientMsgId = "id3";
  clash.senderId = "u1";
  clash.type = v1::MSG_TEXT;
  clash.body = textMessage("g_t", 0, "earlier", "u1", "id3").SerializeAsString();
  clash.status = kMessagePending;
  ASSERT_TRUE(store->insertPending(clash));

  const ForwardResult result = engine->forward(request({1, 2, 3, 4, 5}, "g_t"));
  EXPECT_EQ(result.code, kForwardStoreFailed);
  // On a store failure count is 0 although two copies exist. clientMsgIds names the ones that were
  // kept; they are not rolled back.
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(result.clientMsgIds, (Ids{"id1", "id2"}));
  const std::vector<v1::Message> stored = bodies("g_t");
  // The clash was written first and sits at index 0, so the copies start at index 1.
  ASSERT_EQ(stored.size(), 3u);  // the clash and the first two copies
  EXPECT_EQ(stored[1].text().text(), "t1");
  EXPECT_EQ(stored[2].text().text(), "t2");
  // The counter grows with every id drawn: 3 means that copies four and five never got one.
  EXPECT_EQ(nextId, 3);  // nothing after the refusal was tried

  // Sets the counter back so that the next id is id3 again. A merged record has only one row to
  // store, so its failure leaves no ids to return.
  nextId = 2;
  const ForwardResult merged = engine->forward(request({1, 2}, "g_t", 1));
  EXPECT_EQ(merged.code, kForwardStoreFailed);
  EXPECT_TRUE(merged.clientMsgIds.empty());
}

// Offline forwarding succeeds as soon as the rows are stored. The later authentication sends them
// in the order in which they were created.
TEST_F(ChatEngineForward, OfflineCopiesWaitAsPendingRowsAndGoOutAfterAuthentication) {
  putTexts(1, 3);
  const ForwardResult result = engine->forward(request({1, 2, 3}, "g_t"));
  ASSERT_EQ(result.code, kForwardOk);
  EXPECT_EQ(takeLog(), (Log{"changed:g_t", "changed:g_t", "changed:g_t"}));
  EXPECT_TRUE(transport.frames.empty());
  for (const StoredMessage& r : store->pendingMessages()) {
    EXPECT_EQ(r.status, kMessagePending);
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.convId, "g_t");
  }
  goOnline();
  Ids sent;
  for (const SentFrame& f : transport.of(v1::CMD_SEND_MSG)) {
    sent.push_back(f.as<v1::SendMsgReq>().message().client_msg_id());
  }
  EXPECT_EQ(sent, result.clientMsgIds);
}

TEST_F(ChatEngineForward, OnlineCopiesAreSentAtOnce) {
  goOnline();
  // Answers the sync first, and the log is emptied below, so only entries of the forward itself
  // are compared.
  finishSync();
  putTexts(1, 2);
  transport.take();
  takeLog();
  const ForwardResult result = engine->forward(request({1, 2}, "g_t"));
  ASSERT_EQ(result.code, kForwardOk);
  // Each copy is stored, announced and sent before the next one is begun, so a copy is in the
  // store by the time its frame leaves.
  EXPECT_EQ(takeLog(), (Log{"changed:g_t", "send:SEND_MSG", "changed:g_t", "send:SEND_MSG"}));
}

// forwardOne() takes a serialized body instead of a stored row, so there is no seq or recall state
// to check. It reports refusal by an empty id.
TEST_F(ChatEngineForward, ForwardOneCopiesABareBodyWithoutForwardInfo) {
  v1::Message text = textMessage("g_other", 4, "saved words", "u2");
  text.mutable_text()->add_at_users("u1");
  text.mutable_forward()->set_from_user_id("uA");
  EXPECT_EQ(engine->forwardOne("", v1::CONV_GROUP, text.SerializeAsString()), "");
  EXPECT_EQ(engine->forwardOne("g_t", v1::CONV_GROUP, mediaMessage(1, v1::MSG_IMAGE, "").SerializeAsString()), "");
  EXPECT_EQ(engine->forwardOne("g_t", v1::CONV_GROUP, "\xff\xff"), "");
  // An empty string does parse as a protobuf message, but one without content, so it is refused
  // like the unreadable bytes above.
  EXPECT_EQ(engine->forwardOne("g_t", v1::CONV_GROUP, ""), "");
  EXPECT_TRUE(takeLog().empty());

  const std::string id = engine->forwardOne("g_t", v1::CONV_GROUP, text.SerializeAsString());
  // Still the first id: the four refused calls above drew none.
  EXPECT_EQ(id, "id1");
  const std::vector<v1::Message> stored = bodies("g_t");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text().text(), "saved words");
  EXPECT_EQ(stored[0].text().at_users_size(), 0);
  // Unlike a copy made by forward(), this one names no earlier author, not even the uA its source
  // carried.
  EXPECT_FALSE(stored[0].has_forward());
  EXPECT_EQ(stored[0].sender_id(), "u1");
  EXPECT_EQ(stored[0].seq(), 0u);
}

// Each case spoils one property of a message that could otherwise be forwarded. Row and body are
// both checked, since either may rule a message out while the other looks normal.
TEST(ChatEngineForwardRules, CanForwardOnlyAcknowledgedLiveMessagesWithContent) {
  auto row = [](const v1::Message& m) { return toStoredMessage(m, m.SerializeAsString()); };
  struct Case {
    const char* what;
    StoredMessage row;
    bool expected;
  };
  std::vector<Case> cases;
  cases.push_back({"text", row(textMessage("g_1", 1, "a")), true});
  // Seq 0 means the server has not acknowledged the message yet.
  StoredMessage unsent = row(textMessage("g_1", 0, "a"));
  cases.push_back({"not acknowledged", unsent, false});
  StoredMessage recalled = row(textMessage("g_1", 2, "a"));
  recalled.recalled = true;
  cases.push_back({"recalled", recalled, false});
  // Only the row says red packet; the body is still a readable text.
  StoredMessage packetRow = row(textMessage("g_1", 3, "a"));
  packetRow.type = v1::MSG_RED_PACKET;
  cases.push_back({"row of a red packet", packetRow, false});
  StoredMessage zeroType = row(textMessage("g_1", 3, "a"));
  zeroType.type = 0;
  cases.push_back({"row without type", zeroType, false});
  StoredMessage empty = row(textMessage("g_1", 4, "a"));
  empty.body.clear();
  cases.push_back({"empty body", empty, false});
  StoredMessage garbage = row(textMessage("g_1", 4, "a"));
  garbage.body = "\xff\xff";
  cases.push_back({"unreadable body", garbage, false});
  v1::Message deleted = textMessage("g_1", 5, "a");
  deleted.set_deleted(true);
  cases.push_back({"deleted body", row(deleted), false});
  // The reverse: the row claims to be a text, and only the type inside the body gives the call
  // away.
  v1::Message callBody = textMessage("g_1", 6, "a");
  callBody.set_type(v1::MSG_CALL);
  StoredMessage callRow = row(callBody);
  callRow.type = v1::MSG_TEXT;
  cases.push_back({"body of a call under a text row", callRow, false});
  // A text type with no text set has nothing to copy.
  v1::Message noContent = textMessage("g_1", 7, "a");
  noContent.clear_text();
  cases.push_back({"no content", row(noContent), false});
  v1::Message image = textMessage("g_1", 8, "");
  image.set_type(v1::MSG_IMAGE);
  // A url alone is not enough for media. The same image passes once the file id is set, which
  // marks the upload as finished.
  image.mutable_media()->set_url("file://a.jpg");
  cases.push_back({"image not uploaded", row(image), false});
  image.mutable_media()->set_file_id("f");
  cases.push_back({"image uploaded", row(image), true});
  v1::Message location = textMessage("g_1", 9, "");
  location.set_type(v1::MSG_LOCATION);
  location.mutable_location()->set_address("x");
  cases.push_back({"location", row(location), true});
  for (const Case& c : cases) EXPECT_EQ(canForward(c.row), c.expected) << c.what;
}

TEST(ChatEngineForwardRules, CopyForForwardKeepsTypeAndContentOnly) {
  v1::Message source = textMessage("g_1", 9, "hi", "u2");
  source.set_conv_type(v1::CONV_GROUP);
  source.mutable_text()->add_at_users("all");
  source.mutable_quote()->set_seq(3);
  source.mutable_forward()->set_from_user_id("uA");
  source.set_recalled_by("u3");
  const v1::Message copy = copyForForward(source, "s_1_2", v1::CONV_SINGLE);
  v1::Message want;
  want.set_conv_id("s_1_2");
  want.set_conv_type(v1::CONV_SINGLE);
  want.set_type(v1::MSG_TEXT);
  want.mutable_text()->set_text("hi");
  // Comparing the serialized bytes catches any field left over from the source, such as sender,
  // seq, time, quote or recall mark, without naming them one by one.
  EXPECT_EQ(copy.SerializeAsString(), want.SerializeAsString());

  // The type says text but the content is a coin. Such content is not carried over whatever the
  // type claims, so the copy comes out with none.
  v1::Message packet = textMessage("g_1", 9, "", "u2");
  packet.set_type(v1::MSG_TEXT);
  packet.mutable_coin()->set_id("rp");
  EXPECT_EQ(copyForForward(packet, "g_2", v1::CONV_GROUP).content_case(), v1::Message::CONTENT_NOT_SET);
}

}  // namespace
}  // namespace pellumo::testing
