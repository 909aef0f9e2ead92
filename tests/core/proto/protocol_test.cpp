/*
 * Pins the byte form of the v1 messages in both directions. Outgoing messages are filled through
 * their setters, serialised and compared as hex text; incoming ones are parsed from hex written by
 * hand and read through their getters. Further tests feed input that a peer could shape
 * differently: seqs packed or not, an operation type without a name, broken UTF-8 and unknown
 * fields. The tests share no state, and a renumbered or retyped field shows up as a changed byte
 * or a value that no longer arrives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/proto/message.pb.h"
#include "core/proto/protocol.pb.h"
#include "tests/core/proto/hex.h"

namespace pellumo {
namespace {

using test::fromHex;
using test::toHex;

// Used by the encoding table and by the packed/unpacked test, so a change here moves both
// expectations. It encodes as 08 01 for the type, 12 03 67 5F 31 for the three characters of g_1
// and 1A 02 05 07 for the two seqs in one packed record.
v1::MsgOp recallOp() {
  v1::MsgOp op;
  op.set_type(v1::OP_RECALL);
  op.set_conv_id("g_1");
  op.add_seqs(5);
  op.add_seqs(7);
  return op;
}

// Every instantiation has the same signature, so one table can hold parsers for different message
// types. The parsed message is dropped; only whether parsing succeeded comes back.
template <typename M>
bool parses(const std::string& bytes) {
  M message;
  return message.ParseFromString(bytes);
}

TEST(ProtocolMessages, EncodeToExactBytes) {
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    const char* hex;
  };
  const Case cases[] = {
      {"recall with packed seqs", [] { return recallOp().SerializeAsString(); },
       "08 01 12 03 67 5F 31 1A 02 05 07"},
      {"edit carries a text message",
       [] {
         v1::MsgOp op;
         op.set_type(v1::OP_EDIT);
         op.set_conv_id("g_1");
         op.add_seqs(5);
         // The edit is a nested message in field 4: 22 07 announces seven bytes, of which 38 01 is
         // the type and 52 03 0A 01 6E the text message holding "n". The client_op_id, field 5,
         // follows it as 2A 01 6F.
         op.mutable_edit()->set_type(v1::MSG_TEXT);
         op.mutable_edit()->mutable_text()->set_text("n");
         op.set_client_op_id("o");
         return op.SerializeAsString();
       },
       "08 04 12 03 67 5F 31 1A 01 05 22 07 38 01 52 03 0A 01 6E 2A 01 6F"},
      {"seq above 127 inside the packed record",
       [] {
         // 300 needs two varint bytes: the low seven bits, 2C, with the continuation bit give AC,
         // and 300 >> 7 gives 02. The record length is therefore 3, as it counts bytes and not
         // seqs.
         v1::MsgOp op;
         op.add_seqs(300);
         op.add_seqs(1);
         return op.SerializeAsString();
       },
       "1A 03 AC 02 01"},
      {"sync without op_version has no field 3 and never a limit",
       [] {
         v1::SyncReq req;
         v1::ConvSeq* conv = req.add_convs();
         conv->set_conv_id("g_1");
         conv->set_seq(4);
         // Setting a plain scalar to 0 is the same on the wire as leaving it unset, so neither
         // this line nor the next adds a byte. Only the position and 20 01 for include_ops are
         // left.
         req.set_limit(0);
         req.set_op_version(0);
         req.set_include_ops(true);
         return req.SerializeAsString();
       },
       "0A 07 0A 03 67 5F 31 10 04 20 01"},
      {"sync with op_version",
       [] {
         v1::SyncReq req;
         req.set_op_version(300);
         req.set_include_ops(true);
         return req.SerializeAsString();
       },
       "18 AC 02 20 01"},
      {"conversation never seen syncs from 0",
       [] {
         v1::SyncReq req;
         // The seq stays unset and so reads as 0 on the other side; the nested record shrinks to
         // the five bytes of the conv_id.
         req.add_convs()->set_conv_id("g_1");
         req.set_include_ops(true);
         return req.SerializeAsString();
       },
       "0A 05 0A 03 67 5F 31 20 01"},
      {"typing from the client has only field 1",
       [] {
         v1::Typing typing;
         typing.set_conv_id("s_1_2");
         return typing.SerializeAsString();
       },
       "0A 05 73 5F 31 5F 32"},
      {"push acknowledgement",
       [] {
         v1::PushAck ack;
         ack.set_conv_id("g_1");
         ack.set_seq(12);
         return ack.SerializeAsString();
       },
       "0A 03 67 5F 31 10 0C"},
      {"read report",
       [] {
         v1::ReadReport report;
         report.set_conv_id("g_1");
         report.set_read_seq(9);
         return report.SerializeAsString();
       },
       "0A 03 67 5F 31 10 09"},
      {"read members question",
       [] {
         v1::ReadMembersReq req;
         req.set_conv_id("g_1");
         req.set_seq(2);
         return req.SerializeAsString();
       },
       "0A 03 67 5F 31 10 02"},
      {"send request wraps the pending message",
       [] {
         v1::SendMsgReq req;
         req.mutable_message()->set_conv_id("g_1");
         req.mutable_message()->set_type(v1::MSG_TEXT);
         return req.SerializeAsString();
       },
       "0A 07 0A 03 67 5F 31 38 01"},
      {"empty read members answer is zero bytes",
       [] {
         v1::ReadMembersResp resp;
         // Both counts are 0 and both lists are empty, so an empty byte string is a complete and
         // valid answer, not a missing one.
         resp.set_read_count(0);
         resp.set_unread_count(0);
         return resp.SerializeAsString();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(c.encode()), c.hex);
  }
}

// Tag 18 is field 3 as a single varint, tag 1A is field 3 as a length-delimited packed record. A
// parser has to take both and append them in the order they arrive, even when they are mixed or
// split over several records.
TEST(MsgOp, AcceptsSeqsPackedOrUnpacked) {
  struct Case {
    const char* name;
    const char* hex;
  };
  const Case cases[] = {
      {"packed", "08 01 12 03 67 5F 31 1A 02 05 07"},
      {"unpacked", "08 01 12 03 67 5F 31 18 05 18 07"},
      {"mixed", "08 01 12 03 67 5F 31 18 05 1A 01 07"},
      {"two packed records", "08 01 12 03 67 5F 31 1A 01 05 1A 01 07"},
  };
  const std::string canonical = recallOp().SerializeAsString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::MsgOp op;
    ASSERT_TRUE(op.ParseFromString(fromHex(c.hex)));
    EXPECT_EQ(op.type(), v1::OP_RECALL);
    EXPECT_EQ(op.conv_id(), "g_1");
    ASSERT_EQ(op.seqs_size(), 2);
    EXPECT_EQ(op.seqs(0), 5u);
    EXPECT_EQ(op.seqs(1), 7u);
    // Whatever form came in, the packed one goes out, so re-encoding all four inputs gives the
    // same bytes.
    EXPECT_EQ(op.SerializeAsString(), canonical);
  }
}

// Enum fields here are open: 9 has no constant, yet it is kept as a number and written back. Code
// that switches over type() must therefore expect values outside the listed ones.
TEST(MsgOp, UnlistedOperationTypeKeepsItsNumber) {
  v1::MsgOp op;
  ASSERT_TRUE(op.ParseFromString(fromHex("08 09 1A 01 05")));
  EXPECT_EQ(static_cast<int>(op.type()), 9);
  EXPECT_EQ(toHex(op.SerializeAsString()), "08 09 1A 01 05");
}

TEST(ProtocolMessages, ReadServerAnswersAndPushes) {
  {
    v1::SendMsgAck ack;
    // 18 2A is seq 42. 20 E8 07 is the send time: 68 hex is 104, plus 7 * 128 = 896, gives 1000.
    ASSERT_TRUE(ack.ParseFromString(fromHex("0A 01 63 12 03 67 5F 31 18 2A 20 E8 07")));
    EXPECT_EQ(ack.client_msg_id(), "c");
    EXPECT_EQ(ack.conv_id(), "g_1");
    EXPECT_EQ(ack.seq(), 42u);
    EXPECT_EQ(ack.send_time_ms(), 1000);
  }
  {
    v1::SyncResp resp;
    // Field 5 alone: more operations can be waiting while no more messages are, so the two flags
    // must be read separately.
    ASSERT_TRUE(resp.ParseFromString(fromHex("28 01")));
    EXPECT_FALSE(resp.has_more());
    EXPECT_TRUE(resp.ops_has_more());
    // ParseFromString clears the message first, so nothing of the previous answer remains in resp.
    // The operation takes seven bytes, 08 02 1A 01 03 40 05, with its own op_version 5; the
    // answer's op_version 6 is a separate field outside it.
    ASSERT_TRUE(resp.ParseFromString(fromHex("0A 02 18 01 10 01 1A 07 08 02 1A 01 03 40 05 20 06")));
    ASSERT_EQ(resp.messages_size(), 1);
    EXPECT_TRUE(resp.has_more());
    ASSERT_EQ(resp.ops_size(), 1);
    EXPECT_EQ(resp.ops(0).type(), v1::OP_DELETE_SELF);
    EXPECT_EQ(resp.ops(0).op_version(), 5u);
    EXPECT_EQ(resp.op_version(), 6u);
  }
  {
    v1::MsgOpAck ack;
    ASSERT_TRUE(ack.ParseFromString(fromHex("0A 01 6F 10 0B 18 03")));
    EXPECT_EQ(ack.client_op_id(), "o");
    EXPECT_EQ(ack.seq(), 11u);
    EXPECT_EQ(ack.op_version(), 3u);
  }
  {
    v1::ReadNotify notify;
    ASSERT_TRUE(notify.ParseFromString(fromHex("0A 03 67 5F 31 12 01 75 18 09")));
    EXPECT_EQ(notify.user_id(), "u");
    EXPECT_EQ(notify.read_seq(), 9u);
  }
  {
    v1::ReadMembersResp resp;
    ASSERT_TRUE(resp.ParseFromString(fromHex("0A 05 0A 01 75 10 05 12 01 76 18 01 20 01")));
    ASSERT_EQ(resp.read_size(), 1);
    EXPECT_EQ(resp.read(0).user_id(), "u");
    EXPECT_EQ(resp.read(0).read_at_ms(), 5);
    ASSERT_EQ(resp.unread_size(), 1);
    EXPECT_EQ(resp.unread(0), "v");
    EXPECT_EQ(resp.read_count(), 1u);
    EXPECT_EQ(resp.unread_count(), 1u);
    // Empty input parses successfully and resets the message, so the reader from the line above
    // must be gone.
    ASSERT_TRUE(resp.ParseFromString(""));
    EXPECT_EQ(resp.read_size(), 0);
  }
  {
    v1::Presence presence;
    ASSERT_TRUE(presence.ParseFromString(fromHex("0A 01 75 10 01 18 07")));
    EXPECT_EQ(presence.user_id(), "u");
    EXPECT_TRUE(presence.online());
    EXPECT_EQ(presence.last_seen_ms(), 7);
  }
}

TEST(ProtocolMessages, Utf8IsCheckedInStringsOnly) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> parse;
    const char* hex;
    bool ok;
  };
  // FF cannot occur in UTF-8, and C3 opens a two-byte character that 28 does not continue. One
  // such string makes the whole parse fail, even from inside a nested message, while a bytes field
  // takes the same C3 28.
  const Case cases[] = {
      {"notify payload is bytes", parses<v1::Notify>, "0A 01 61 12 02 C3 28", true},
      {"notify type is text", parses<v1::Notify>, "0A 02 C3 28 12 00", false},
      {"typing user", parses<v1::Typing>, "0A 01 61 12 01 FF", false},
      {"unread member id", parses<v1::ReadMembersResp>, "12 01 FF", false},
      {"reader inside the list", parses<v1::ReadMembersResp>, "0A 03 0A 01 FF", false},
      {"sync position conv id", parses<v1::SyncResp>, "1A 03 12 01 FF", false},
      {"sync request conv id", parses<v1::SyncReq>, "0A 03 0A 01 FF", false},
      {"send ack conv id", parses<v1::SendMsgAck>, "12 01 FF", false},
      {"op ack id", parses<v1::MsgOpAck>, "0A 01 FF", false},
      {"read notify user", parses<v1::ReadNotify>, "12 01 FF", false},
      {"presence user", parses<v1::Presence>, "0A 01 FF", false},
      {"message inside a send request", parses<v1::SendMsgReq>, "0A 03 2A 01 FF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.parse(fromHex(c.hex)), c.ok);
  }
  v1::Notify notify;
  ASSERT_TRUE(notify.ParseFromString(fromHex("0A 01 61 12 02 C3 28")));
  EXPECT_EQ(notify.payload(), "\xC3\x28");
}

TEST(ProtocolMessages, UnknownFieldsSurviveReserialisation) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> roundTrip;
    const char* in;
    const char* out;
  };
  // Takes a message only for its type and returns a function that owns a copy of it. The inner
  // lambda is mutable because parsing changes that copy. A failed parse returns a text whose hex
  // matches none of the expected outputs.
  const auto via = [](auto message) {
    return [message](const std::string& bytes) mutable {
      if (!message.ParseFromString(bytes)) return std::string("parse failed");
      return message.SerializeAsString();
    };
  };
  // Unknown fields are written after the known ones, so 78 01 moves behind 10 01 and the output
  // can differ in order from the input. In the pushed message the unknown field 9 sits in the
  // nested message and has to stay there.
  const Case cases[] = {
      {"sync answer field 15", via(v1::SyncResp{}), "78 01 10 01", "10 01 78 01"},
      {"pushed message keeps field 9", via(v1::PushMsg{}), "0A 05 18 01 4A 01 78",
       "0A 05 18 01 4A 01 78"},
      {"notify field 3", via(v1::Notify{}), "1A 01 7B 0A 01 61", "0A 01 61 1A 01 7B"},
      {"op field 9 bytes", via(v1::MsgOp{}), "4A 00 08 02", "08 02 4A 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(c.roundTrip(fromHex(c.in))), c.out);
  }
}

}  // namespace
}  // namespace pellumo
