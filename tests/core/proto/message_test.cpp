/*
 * Checks the wire form of chat messages and the records nested in them: content members, merged
 * forwards, maps, quotes and operations. Messages are either built through setters and compared
 * with literal hex, or parsed from hex and read back. Together the tests fix field numbers, the
 * rule that a message holds one content member at a time, the fate of unknown fields and enum
 * numbers, and the refusal of text that is not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/proto/message.pb.h"
#include "core/proto/protocol.pb.h"
#include "tests/core/proto/hex.h"

namespace pellumo {
namespace {

using test::fromHex;
using test::toHex;

TEST(Message, EncodesToExactBytes) {
  struct Case {
    const char* name;
    v1::Message message;
    const char* hex;
  };
  v1::Message onlySeq;
  onlySeq.set_seq(1);

  v1::Message text;
  text.set_conv_id("s_1_2");
  text.set_conv_type(v1::CONV_SINGLE);
  text.set_client_msg_id("c");
  text.set_sender_id("1");
  text.set_type(v1::MSG_TEXT);
  text.mutable_text()->set_text("hi");
  text.mutable_text()->add_at_users("all");

  v1::Message defaults;
  defaults.set_type(v1::MSG_UNSPECIFIED);
  defaults.set_conv_type(v1::CONV_UNSPECIFIED);
  defaults.set_edited(false);
  defaults.set_recalled_by("");
  // Touching the text member selects it in the oneof, so it is written as 52 00 even when empty,
  // while the scalar defaults set above vanish.
  defaults.mutable_text();

  v1::Message location;
  location.set_type(v1::MSG_LOCATION);
  // 1.5 is written as a little-endian double, so its significant bytes F8 3F come last.
  location.mutable_location()->set_latitude(1.5);

  // Field numbers from 16 up no longer fit a one-byte tag: quote is field 20 with wire type 2, so
  // 20 * 8 + 2 = 162, written as A2 01.
  v1::Message reply;
  reply.set_seq(9);
  reply.mutable_quote()->set_seq(3);
  reply.set_edited(true);
  reply.set_recalled_by("u");

  v1::Message op;
  op.set_type(v1::MSG_OP);
  op.mutable_op()->set_type(v1::OP_RECALL);
  op.mutable_op()->set_conv_id("g_1");
  op.mutable_op()->add_seqs(5);

  const Case cases[] = {
      {"default message is empty", v1::Message{}, ""},
      {"seq alone", onlySeq, "18 01"},
      {"text with a mention", text,
       "0A 05 73 5F 31 5F 32 10 01 22 01 63 2A 01 31 38 01 52 09 0A 02 68 69 12 03 61 6C 6C"},
      {"defaults vanish, an empty content member stays", defaults, "52 00"},
      {"location is field 8, a double", location, "38 0B 42 09 09 00 00 00 00 00 00 F8 3F"},
      {"fields above 15 take two-byte tags", reply, "18 09 A2 01 02 08 03 B0 01 01 D2 01 01 75"},
      {"operation content is field 18", op, "38 62 92 01 0A 08 01 12 03 67 5F 31 1A 01 05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(c.message.SerializeAsString()), c.hex);
  }
}

// The type and the content member are separate fields, and nothing on the wire forces them to
// agree. Reading text() while it is unset gives an empty default and does not select the member,
// so code must check has_text or content_case to tell the two apart.
TEST(Message, TypeWithoutContentReadsDefaults) {
  v1::Message message;
  ASSERT_TRUE(message.ParseFromString(fromHex("38 01")));
  EXPECT_EQ(message.type(), v1::MSG_TEXT);
  EXPECT_EQ(message.content_case(), v1::Message::CONTENT_NOT_SET);
  EXPECT_FALSE(message.has_text());
  EXPECT_TRUE(message.text().text().empty());
  EXPECT_EQ(message.text().at_users_size(), 0);
}

// Content members share a oneof, so parsing a second one discards the first, whatever their field
// numbers.
TEST(Message, LastContentMemberOnTheWireWins) {
  struct Case {
    const char* name;
    const char* hex;
    v1::Message::ContentCase content;
  };
  const Case cases[] = {
      {"text then media", "52 03 0A 01 61 5A 03 0A 01 66", v1::Message::kMedia},
      {"media then text", "5A 03 0A 01 66 52 03 0A 01 61", v1::Message::kText},
      {"location then op", "42 00 92 01 00", v1::Message::kOp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Message message;
    ASSERT_TRUE(message.ParseFromString(fromHex(c.hex)));
    EXPECT_EQ(message.content_case(), c.content);
  }
  v1::Message message;
  ASSERT_TRUE(message.ParseFromString(fromHex("52 03 0A 01 61 5A 03 0A 01 66")));
  EXPECT_EQ(message.media().file_id(), "f");
  // The dropped text must not come back on writing; only the media member is left.
  EXPECT_EQ(toHex(message.SerializeAsString()), "5A 03 0A 01 66");
}

// Unknown fields are kept at the level where they were found, also inside a content member or a
// nested message, and follow the known fields of that same level.
TEST(Message, UnknownFieldsSurviveAfterKnownOnes) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"field 9 does not exist", "4A 01 78 18 01", "18 01 4A 01 78"},
      {"field 27 varint", "D8 01 05 38 01", "38 01 D8 01 05"},
      {"unknown inside a content member", "52 05 0A 01 61 18 07", "52 05 0A 01 61 18 07"},
      {"unknown inside a nested merged message", "72 07 12 05 18 01 4A 01 78",
       "72 07 12 05 18 01 4A 01 78"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Message message;
    ASSERT_TRUE(message.ParseFromString(fromHex(c.in)));
    EXPECT_EQ(toHex(message.SerializeAsString()), c.out);
  }
}

// 07 and 0C come back as the numbers 7 and 12 and are written again unchanged, so code that
// switches on these enums has to expect values outside its list.
TEST(Message, UnlistedEnumValuesKeepTheirNumbers) {
  v1::Message message;
  ASSERT_TRUE(message.ParseFromString(fromHex("10 07 38 0C")));
  EXPECT_EQ(static_cast<int>(message.conv_type()), 7);
  EXPECT_EQ(static_cast<int>(message.type()), 12);
  EXPECT_EQ(toHex(message.SerializeAsString()), "10 07 38 0C");
}

// Builds a merged message inside a merged message with a text at the bottom, since a forward may
// contain another forward.
TEST(Message, MergedForwardNestsWholeRecords) {
  v1::Message outer;
  outer.set_type(v1::MSG_MERGED);
  v1::MergedContent* merged = outer.mutable_merged();
  merged->set_title("t");
  (*merged->mutable_sender_names())["u"] = "Ann";
  v1::Message* inner = merged->add_messages();
  inner->set_type(v1::MSG_MERGED);
  inner->set_sender_id("u");
  v1::Message* leaf = inner->mutable_merged()->add_messages();
  leaf->set_type(v1::MSG_TEXT);
  leaf->mutable_text()->set_text("x");

  v1::Message got;
  ASSERT_TRUE(got.ParseFromString(outer.SerializeAsString()));
  ASSERT_TRUE(got.has_merged());
  EXPECT_EQ(got.merged().title(), "t");
  EXPECT_EQ(got.merged().sender_names().at("u"), "Ann");
  ASSERT_EQ(got.merged().messages_size(), 1);
  const v1::Message& gotInner = got.merged().messages(0);
  ASSERT_TRUE(gotInner.has_merged());
  ASSERT_EQ(gotInner.merged().messages_size(), 1);
  EXPECT_EQ(gotInner.merged().messages(0).text().text(), "x");
  // Equal sizes show that nothing was lost on the way, including fields not read above.
  EXPECT_EQ(got.ByteSizeLong(), outer.ByteSizeLong());
}

// On the wire a map is a repeated record with the key in field 1 and the value in field 2. The
// order inside an entry does not matter, a missing value reads as empty, and a repeated key keeps
// its later value.
TEST(Message, MapEntriesAreNestedKeyValueRecords) {
  struct Case {
    const char* name;
    const char* hex;
    bool ok;
    std::string value;  // sender_names["u"]
  };
  const Case cases[] = {
      {"one entry", "1A 06 0A 01 75 12 01 41", true, "A"},
      {"same key twice keeps the later value", "1A 06 0A 01 75 12 01 41 1A 06 0A 01 75 12 01 42",
       true, "B"},
      {"entry without value", "1A 03 0A 01 75", true, ""},
      {"value before key", "1A 06 12 01 43 0A 01 75", true, "C"},
      {"key with invalid UTF-8 fails", "1A 06 0A 01 FF 12 01 41", false, ""},
      {"value with invalid UTF-8 fails", "1A 06 0A 01 75 12 01 FF", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::MergedContent merged;
    ASSERT_EQ(merged.ParseFromString(fromHex(c.hex)), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(merged.sender_names_size(), 1);
    EXPECT_EQ(merged.sender_names().at("u"), c.value);
  }

  // The string map in SystemContent has to follow the same layout and the same UTF-8 rule.
  v1::SystemContent system;
  (*system.mutable_args())["n"] = "5";
  EXPECT_EQ(toHex(system.SerializeAsString()), "1A 06 0A 01 6E 12 01 35");
  EXPECT_FALSE(system.ParseFromString(fromHex("1A 06 0A 01 6E 12 01 FF")));
}

// One bad string at any depth must fail the whole message, because a nested record that cannot be
// parsed fails the one around it.
TEST(Message, InvalidUtf8AnywhereFailsTheWholeParse) {
  struct Case {
    const char* name;
    const char* hex;
  };
  // The lengths wrap one another: in 92 01 07 22 05 52 03 0A 01 FF the operation has 7 bytes, its
  // field 4 has 5, the text content 3, and the string is the single byte FF. When editing a case,
  // adjust each length, or it fails for the wrong reason.
  const Case cases[] = {
      {"conv_id", "0A 01 FF"},
      {"sender_id", "2A 02 C3 28"},
      {"recalled_by", "D2 01 01 FF"},
      {"text", "52 03 0A 01 FF"},
      {"mention", "52 03 12 01 FF"},
      {"media name", "5A 03 2A 01 FF"},
      {"media sha256", "5A 03 5A 01 FF"},
      {"card nickname", "62 03 12 01 FF"},
      {"link url", "6A 03 0A 01 FF"},
      {"location address", "42 03 22 01 FF"},
      {"coin greeting", "7A 03 22 01 FF"},
      {"call end reason", "82 01 03 22 01 FF"},
      {"system key", "8A 01 03 12 01 FF"},
      {"note title", "9A 01 03 12 01 FF"},
      {"quote preview", "A2 01 03 1A 01 FF"},
      {"forward author", "AA 01 03 0A 01 FF"},
      {"operation conv_id", "92 01 03 12 01 FF"},
      {"edited text inside an operation", "92 01 07 22 05 52 03 0A 01 FF"},
      {"nested merged message", "72 07 12 05 2A 03 61 62 FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Message message;
    EXPECT_FALSE(message.ParseFromString(fromHex(c.hex)));
  }
}

// The second push starts with a valid message and is refused all the same, so a receiver gets no
// partial result to rely on. C3 28 lacks a continuation byte, while C3 A9 is a complete two-byte
// character.
TEST(PushMsg, OneBadMessageFailsTheWholePush) {
  v1::PushMsg push;
  EXPECT_FALSE(push.ParseFromString(fromHex("0A 04 2A 02 C3 28")));
  EXPECT_FALSE(push.ParseFromString(fromHex("0A 02 18 01 0A 04 2A 02 C3 28")));
  ASSERT_TRUE(push.ParseFromString(fromHex("0A 02 18 01 0A 04 2A 02 C3 A9")));
  ASSERT_EQ(push.messages_size(), 2);
  EXPECT_EQ(push.messages(1).sender_id(), "\xC3\xA9");
}

}  // namespace
}  // namespace pellumo
