/*
 * Covers the sending of ready-made messages, cards, notes and locations through the engine, and
 * the text under which a message is indexed. The engine tests follow one path: a send call stores
 * a pending row, announces the change and, when online, hands a frame to the fixture's transport.
 * They compare the stored body and the sent message byte for byte with one built by hand. The
 * fixture's log is shared within a test, so it is drained before the step whose events matter.
 */
#include <cmath>
#include <limits>
#include <optional>

#include "core/engine/message_index_text.h"
#include "tests/core/engine/engine_fixture.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class ChatEngineCompose : public EngineFixture {
 protected:
  // Gives a copy of the first row with that client id, or nullopt if the conversation has none.
  std::optional<StoredMessage> row(const std::string& convId, const std::string& clientMsgId) {
    for (const StoredMessage& r : rows(convId)) {
      if (r.clientMsgId == clientMsgId) return r;
    }
    return std::nullopt;
  }

  // The message as the builder must have made it, with the id and sender the engine adds.
  static v1::Message expected(const std::string& convId, v1::ConvType convType, v1::MsgType type,
                              const std::string& clientMsgId) {
    // Leaves the send time unset. Since the callers compare serialised bytes, a typed sender that
    // filled it in, or any other field not set here, would fail.
    v1::Message m;
    m.set_conv_id(convId);
    m.set_conv_type(convType);
    m.set_client_msg_id(clientMsgId);
    m.set_sender_id("u1");
    m.set_type(type);
    return m;
  }

  // Checks the stored row and the frame sent for it against the expected message.
  void expectStoredAndSent(const std::string& id, const v1::Message& want, const std::string& indexText) {
    // An ASSERT here leaves only this helper, not the calling test. The row is looked up by the id
    // the engine returned, so an empty or wrong id shows up as a missing row.
    const auto stored = row(want.conv_id(), id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, want.SerializeAsString());
    EXPECT_EQ(stored->text, indexText);
    EXPECT_EQ(stored->type, static_cast<int32_t>(want.type()));
    EXPECT_EQ(stored->status, kMessagePending);
    // No acknowledgement has been delivered, so the row is still pending and has no sequence
    // number.
    EXPECT_EQ(stored->seq, 0u);
    EXPECT_EQ(stored->senderId, "u1");
    const std::vector<SentFrame> sends = transport.of(v1::CMD_SEND_MSG);
    ASSERT_FALSE(sends.empty());
    // Looks at the latest send only, so frames from earlier steps in the same test do not matter.
    EXPECT_EQ(sends.back().as<v1::SendMsgReq>().message().SerializeAsString(), want.SerializeAsString());
  }
};

TEST_F(ChatEngineCompose, SendComposedGivesAFreshIdAndOwnSenderInPlace) {
  goOnline();
  finishSync();
  // With the clock offset at -30 the stored time must be localMs - 30, which tells it apart from
  // both the local clock and the 5 set in the message below.
  clock.offsetMs = -30;
  takeLog();
  v1::Message message;
  message.set_conv_id("g_1");
  message.set_conv_type(v1::CONV_GROUP);
  // This id and the sender below are deliberately wrong: the engine has to overwrite both in the
  // caller's object.
  message.set_client_msg_id("caller-id");
  message.set_sender_id("u9");
  message.set_send_time_ms(5);
  message.set_type(v1::MSG_TEXT);
  message.mutable_text()->set_text("composed words");
  const std::string id = engine->sendComposed(message);
  EXPECT_EQ(id, "id1");
  EXPECT_EQ(message.client_msg_id(), "id1");
  EXPECT_EQ(message.sender_id(), "u1");
  EXPECT_EQ(message.send_time_ms(), 5);  // left as the caller built it
  // The order matters: the row is stored and announced before the frame goes out.
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "send:SEND_MSG"}));

  const auto stored = row("g_1", id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, message.SerializeAsString());
  EXPECT_EQ(stored->text, "composed words");
  EXPECT_EQ(stored->sendTimeMs, localMs - 30);
  EXPECT_EQ(stored->status, kMessagePending);
  EXPECT_FALSE(stored->recalled);
  EXPECT_FALSE(stored->edited);
  EXPECT_EQ(stored->failCode, 0);
}

TEST_F(ChatEngineCompose, OfflineTheRowWaitsAndGoesOutAfterAuthentication) {
  makeEngine();
  const std::string id = engine->sendCard("s_1_2", v1::CONV_SINGLE, UserCardRef{"u7", "Ann", "av/7.png"});
  EXPECT_EQ(id, "id1");
  EXPECT_EQ(takeLog(), (Log{"changed:s_1_2"}));
  EXPECT_TRUE(transport.frames.empty());
  EXPECT_EQ(row("s_1_2", id)->status, kMessagePending);
  goOnline();
  const std::vector<SentFrame> sends = transport.of(v1::CMD_SEND_MSG);
  // Exactly one frame, under the id returned while offline, so coming online neither drops the row
  // nor sends it twice or under a new id.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].as<v1::SendMsgReq>().message().client_msg_id(), id);
}

TEST_F(ChatEngineCompose, CardCarriesExactlyTheUserAndIsFoundByNickname) {
  goOnline();
  const std::string id = engine->sendCard("g_1", v1::CONV_GROUP, UserCardRef{"u7", "Ann Lee", "av/7.png"});
  v1::Message want = expected("g_1", v1::CONV_GROUP, v1::MSG_CARD, id);
  want.mutable_card()->set_user_id("u7");
  want.mutable_card()->set_nickname("Ann Lee");
  want.mutable_card()->set_avatar("av/7.png");
  // The index text is the nickname alone; the user id and avatar are not part of it.
  expectStoredAndSent(id, want, "Ann Lee");
}

TEST_F(ChatEngineCompose, NoteCarriesAllSixFieldsAndIsFoundByTitle) {
  goOnline();
  const NoteRef note{"share-5", "Trip plans", "Day one: harbour", "f-cover", 3, 7};
  const std::string id = engine->sendNote("c_4", v1::CONV_CHANNEL, note);
  v1::Message want = expected("c_4", v1::CONV_CHANNEL, v1::MSG_NOTE, id);
  v1::NoteContent* content = want.mutable_note();
  content->set_share_id("share-5");
  content->set_title("Trip plans");
  content->set_preview("Day one: harbour");
  content->set_cover_file_id("f-cover");
  content->set_attachment_count(3);
  content->set_task_count(7);
  // Of the six fields only the title is indexed; the preview text is not.
  expectStoredAndSent(id, want, "Trip plans");
}

TEST_F(ChatEngineCompose, LocationCarriesThePlaceAndIsFoundByNameOnly) {
  goOnline();
  const std::string id =
      engine->sendLocation("s_1_2", v1::CONV_SINGLE, LocationRef{52.52, 13.405, "Gate", "Pariser Platz 1"});
  v1::Message want = expected("s_1_2", v1::CONV_SINGLE, v1::MSG_LOCATION, id);
  want.mutable_location()->set_latitude(52.52);
  want.mutable_location()->set_longitude(13.405);
  want.mutable_location()->set_name("Gate");
  want.mutable_location()->set_address("Pariser Platz 1");
  expectStoredAndSent(id, want, "Gate");

  // Latitude and longitude 0 are a valid place, so the message is stored. Without a name the index
  // text stays empty rather than falling back to the address.
  const std::string unnamed =
      engine->sendLocation("s_1_2", v1::CONV_SINGLE, LocationRef{0, 0, "", "Somewhere Street 9"});
  ASSERT_FALSE(unnamed.empty());
  EXPECT_EQ(row("s_1_2", unnamed)->text, "");
}

TEST_F(ChatEngineCompose, TypedSendersRefuseIncompleteInput) {
  makeEngine();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Separates counting characters from counting bytes: 64 of these take 192 bytes and must be
  // accepted as a name, while 65 ASCII letters take only 65 bytes and must be refused.
  const std::string cjk = "\xE6\xB8\xAF";  // one code point, three bytes
  struct Case {
    const char* what;
    std::function<std::string()> send;
    bool stored;
  };
  // Each limit is tried on both sides: the bounds 90 and 180 are themselves allowed, as are 64
  // characters of name and 200 of address. NaN needs its own cases because it compares false with
  // everything, so a check for "below the minimum or above the maximum" would let it through. Only
  // the conversation, the user id and the share id are required; nickname, title and the other
  // texts may be empty.
  const std::vector<Case> cases = {
      {"card without conversation", [&] { return engine->sendCard("", v1::CONV_GROUP, {"u7", "A", ""}); }, false},
      {"card without user", [&] { return engine->sendCard("g_1", v1::CONV_GROUP, {"", "A", ""}); }, false},
      {"card", [&] { return engine->sendCard("g_1", v1::CONV_GROUP, {"u7", "", ""}); }, true},
      {"note without conversation", [&] { return engine->sendNote("", v1::CONV_GROUP, {"s", "", "", "", 0, 0}); },
       false},
      {"note without share", [&] { return engine->sendNote("g_1", v1::CONV_GROUP, {"", "T", "", "", 0, 0}); },
       false},
      {"note", [&] { return engine->sendNote("g_1", v1::CONV_GROUP, {"s", "", "", "", 0, 0}); }, true},
      {"location without conversation", [&] { return engine->sendLocation("", v1::CONV_GROUP, {1, 1, "", ""}); },
       false},
      {"latitude 90, longitude -180", [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {90, -180, "", ""}); },
       true},
      {"latitude -90, longitude 180", [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {-90, 180, "", ""}); },
       true},
      {"latitude 90.000001",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {90.000001, 0, "", ""}); }, false},
      {"latitude -90.5", [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {-90.5, 0, "", ""}); }, false},
      {"longitude 180.0001", [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {0, 180.0001, "", ""}); },
       false},
      {"latitude NaN", [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {nan, 0, "", ""}); }, false},
      {"longitude NaN", [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {0, nan, "", ""}); }, false},
      {"longitude infinite",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {0, std::numeric_limits<double>::infinity(), "", ""}); },
       false},
      {"name of 64 CJK characters",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {1, 1, repeat(cjk, 64), ""}); }, true},
      {"name of 65 CJK characters",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {1, 1, repeat(cjk, 65), ""}); }, false},
      {"name of 65 ASCII characters",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {1, 1, repeat("a", 65), ""}); }, false},
      {"address of 200 characters",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {1, 1, "", repeat(cjk, 100) + repeat("b", 100)}); },
       true},
      {"address of 201 characters",
       [&] { return engine->sendLocation("g_1", v1::CONV_GROUP, {1, 1, "", repeat("b", 201)}); }, false},
  };
  for (const Case& c : cases) {
    // Drops the events of the previous case, so that the log below belongs to this one alone.
    takeLog();
    const size_t before = rows("g_1").size();
    const std::string id = c.send();
    EXPECT_EQ(!id.empty(), c.stored) << c.what;
    EXPECT_EQ(rows("g_1").size(), before + (c.stored ? 1 : 0)) << c.what;
    // The engine was never brought online, so an accepted message logs its change but no send.
    EXPECT_EQ(takeLog(), c.stored ? Log{"changed:g_1"} : Log{}) << c.what;
  }
  // The cases without a conversation are not covered by the row count of g_1, so check that
  // nothing was filed under the empty id.
  EXPECT_TRUE(rows("").empty());
}

TEST_F(ChatEngineCompose, StoreRefusalGivesNoIdNoAnnouncementAndNoSend) {
  goOnline();
  finishSync();
  ASSERT_EQ(engine->sendCard("g_1", v1::CONV_GROUP, {"u7", "Ann", ""}), "id1");
  nextId = 0;  // the same id again: the store refuses the row
  // Removes the frame and events of the first, successful card; otherwise the emptiness checks at
  // the end would see them.
  transport.take();
  takeLog();
  v1::Message message;
  message.set_conv_id("g_1");
  message.set_type(v1::MSG_TEXT);
  message.mutable_text()->set_text("x");
  EXPECT_EQ(engine->sendComposed(message), "");
  EXPECT_EQ(message.client_msg_id(), "id1");  // what was written stays
  // The refused attempt used up an id too. Without this second reset the location would get a
  // fresh one and be stored.
  nextId = 0;
  EXPECT_EQ(engine->sendLocation("g_1", v1::CONV_GROUP, {1, 1, "", ""}), "");
  EXPECT_TRUE(takeLog().empty());
  EXPECT_TRUE(transport.frames.empty());
  EXPECT_EQ(rows("g_1").size(), 1u);
}

TEST_F(ChatEngineCompose, RefusedFrameLeavesTheRowPendingButReturnsItsId) {
  goOnline();
  transport.accepting = false;
  // The returned id means that the row was stored, not that a frame left. An empty id here would
  // wrongly tell the caller that nothing was kept.
  const std::string id = engine->sendNote("g_1", v1::CONV_GROUP, {"s", "T", "", "", 0, 0});
  EXPECT_EQ(id, "id1");
  EXPECT_EQ(row("g_1", id)->status, kMessagePending);
}

TEST(ChatEngineIndexText, ChoosesByContentNotByType) {
  struct Case {
    const char* what;
    v1::Message message;
    std::string expected;
  };
  // Cases that leave expected unset want an empty index text: a voice file name, a link title, a
  // merged title and a call's end reason are not indexed. The size must match the highest index
  // used below.
  std::vector<Case> cases(7);
  cases[0].what = "voice";
  cases[0].message.set_type(v1::MSG_VOICE);
  cases[0].message.mutable_media()->set_name("v.m4a");
  cases[1].what = "link";
  cases[1].message.set_type(v1::MSG_LINK);
  cases[1].message.mutable_link()->set_title("A page");
  cases[2].what = "merged";
  cases[2].message.set_type(v1::MSG_MERGED);
  cases[2].message.mutable_merged()->set_title("Chat record");
  cases[3].what = "no content";
  cases[3].message.set_type(v1::MSG_TEXT);
  cases[4].what = "text type carrying a location";
  // Type and content disagree on purpose: going by the type would look for text and find none,
  // while going by the content gives the place name.
  cases[4].message.set_type(v1::MSG_TEXT);
  cases[4].message.mutable_location()->set_name("Quay");
  cases[4].expected = "Quay";
  cases[5].what = "mentions are not indexed";
  cases[5].message.mutable_text()->set_text("hi");
  cases[5].message.mutable_text()->add_at_users("u2");
  cases[5].expected = "hi";
  cases[6].what = "call";
  cases[6].message.set_type(v1::MSG_CALL);
  cases[6].message.mutable_call()->set_end_reason("busy");
  for (const Case& c : cases) EXPECT_EQ(messageIndexText(c.message), c.expected) << c.what;
}

}  // namespace
}  // namespace pellumo::testing
