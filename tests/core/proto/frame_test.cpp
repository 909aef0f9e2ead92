/*
 * Checks how a Frame, the envelope around a payload, is written to and read from protobuf bytes,
 * including values the schema does not list. Written frames are compared with literal hex, and
 * received hex is either parsed field by field or must be refused. The tests also cover unknown
 * fields, which have to pass through a frame unharmed, and the small heartbeat request.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/proto/frame.pb.h"
#include "tests/core/proto/hex.h"

namespace pellumo {
namespace {

using test::fromHex;
using test::toHex;

// A zero seq or an empty payload is the proto3 default and adds no bytes, so callers can leave the
// payload out.
v1::Frame makeFrame(v1::Cmd cmd, std::uint64_t seq, const std::string& payload = {}) {
  v1::Frame frame;
  frame.set_cmd(cmd);
  frame.set_seq(seq);
  frame.set_payload(payload);
  return frame;
}

// Varints hold seven bits per byte, lowest first: code 3001 is B9 17, or 57 + 23 * 128, and seq
// 2^32 + 1 ends in 10, which is 16 shifted left by 28 bits.
TEST(Frame, EncodesToExactBytes) {
  struct Case {
    const char* name;
    v1::Frame frame;
    const char* hex;
  };
  v1::Frame answer = makeFrame(v1::CMD_SEND_MSG, 7);
  answer.set_code(3001);
  answer.set_msg("x");
  // A negative int32 is sign-extended to 64 bits on the wire, hence ten bytes for -1.
  v1::Frame failed = makeFrame(v1::CMD_SYNC, 3);
  failed.set_code(-1);
  v1::Frame unlisted;
  unlisted.set_cmd(static_cast<v1::Cmd>(99));

  const Case cases[] = {
      {"heartbeat is cmd and seq only", makeFrame(v1::CMD_HEARTBEAT, 5), "08 01 10 05"},
      {"payload follows seq", makeFrame(v1::CMD_AUTH, 1, "ab"), "08 02 10 01 2A 02 61 62"},
      {"seq above 2^32 keeps every bit", makeFrame(v1::CMD_SEND_MSG, (std::uint64_t{1} << 32) + 1),
       "08 0A 10 81 80 80 80 10"},
      {"largest seq", makeFrame(v1::CMD_SEND_MSG, UINT64_MAX),
       "08 0A 10 FF FF FF FF FF FF FF FF FF 01"},
      {"answer with code and text", answer, "08 0A 10 07 18 B9 17 22 01 78"},
      {"negative code is ten bytes", failed, "08 0D 10 03 18 FF FF FF FF FF FF FF FF FF 01"},
      {"unlisted cmd is written as its number", unlisted, "08 63"},
      {"empty frame is empty", v1::Frame{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(c.frame.SerializeAsString()), c.hex);
  }
}

// A refused input is checked for its parse result only. The string field msg must be valid UTF-8,
// while payload is a bytes field and takes C3 28 as it is.
TEST(Frame, ParsesReceivedBytes) {
  struct Case {
    const char* name;
    const char* hex;
    bool ok;
    int cmd;
    std::uint64_t seq;
    int code;
    std::string payload;
  };
  // The malformed cases break off or contradict themselves: 10 is the tag of seq without a value,
  // 2A 05 61 announces five bytes and brings one, and 0C closes a group that was never opened.
  const Case cases[] = {
      {"empty message is a push with cmd 0", "", true, 0, 0, 0, ""},
      {"push of messages", "08 0B 2A 02 0A 00", true, 11, 0, 0, fromHex("0A 00")},
      {"answer keeps its seq and code", "08 0A 10 07 18 B9 17 22 01 78", true, 10, 7, 3001, ""},
      {"unlisted cmd parses as its number", "08 63 10 01", true, 99, 1, 0, ""},
      {"seq above 2^32", "10 81 80 80 80 10", true, 0, (std::uint64_t{1} << 32) + 1, 0, ""},
      {"payload need not be UTF-8", "08 0B 2A 02 C3 28", true, 11, 0, 0, fromHex("C3 28")},
      {"defaults written explicitly", "08 00 10 00 18 00 22 00 2A 00", true, 0, 0, 0, ""},
      {"later scalar wins", "08 01 08 02", true, 2, 0, 0, ""},
      {"msg with invalid UTF-8 fails", "08 0B 22 02 C3 28", false, 0, 0, 0, ""},
      {"msg with overlong encoding fails", "22 02 C0 80", false, 0, 0, 0, ""},
      {"msg with surrogate fails", "22 03 ED A0 80", false, 0, 0, 0, ""},
      {"msg with four-byte character parses", "22 04 F0 9F 98 80", true, 0, 0, 0, ""},
      {"truncated varint fails", "10", false, 0, 0, 0, ""},
      {"truncated payload fails", "2A 05 61", false, 0, 0, 0, ""},
      {"field number 0 fails", "00 01", false, 0, 0, 0, ""},
      {"stray end-group fails", "0C", false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Frame frame;
    ASSERT_EQ(frame.ParseFromString(fromHex(c.hex)), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(static_cast<int>(frame.cmd()), c.cmd);
    EXPECT_EQ(frame.seq(), c.seq);
    EXPECT_EQ(frame.code(), c.code);
    EXPECT_EQ(frame.payload(), c.payload);
  }
}

// Fields the schema does not know are kept as raw bytes and written after the known ones, so data
// from a newer peer is not lost, though its position may change.
TEST(Frame, UnknownFieldsSurviveAndFollowKnownOnes) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // In the last case 0D is field 1 with a fixed32 wire type. cmd is a varint, so the value is kept
  // as an unknown field and not read into cmd.
  const Case cases[] = {
      {"varint field 6", "08 0B 30 01", "08 0B 30 01"},
      {"unknown before known is moved after", "32 01 7A 08 0B", "08 0B 32 01 7A"},
      {"fixed64 and fixed32", "49 01 02 03 04 05 06 07 08 55 01 02 03 04 10 02",
       "10 02 49 01 02 03 04 05 06 07 08 55 01 02 03 04"},
      {"known field with a foreign wire type is kept raw", "0D 01 00 00 00 10 01",
       "10 01 0D 01 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Frame frame;
    ASSERT_TRUE(frame.ParseFromString(fromHex(c.in)));
    EXPECT_EQ(toHex(frame.SerializeAsString()), c.out);
  }
}

// The payload contains a zero byte and FF, and the seq exceeds 32 bits, so text handling or a
// narrower integer along the way would show.
TEST(Frame, ReparsingSerialisedFrameGivesSameFields) {
  const v1::Frame sent = makeFrame(v1::CMD_MSG_OP, 123456789012345ULL, fromHex("08 01 00 FF"));
  v1::Frame got;
  ASSERT_TRUE(got.ParseFromString(sent.SerializeAsString()));
  EXPECT_EQ(got.cmd(), v1::CMD_MSG_OP);
  EXPECT_EQ(got.seq(), 123456789012345ULL);
  EXPECT_EQ(got.payload(), fromHex("08 01 00 FF"));
  EXPECT_EQ(got.code(), 0);
  EXPECT_TRUE(got.msg().empty());
}

TEST(HeartbeatReq, EmptyPayloadIsUnspecifiedState) {
  v1::HeartbeatReq req;
  ASSERT_TRUE(req.ParseFromString(""));
  EXPECT_EQ(req.app_state(), v1::APP_STATE_UNSPECIFIED);
  EXPECT_EQ(req.SerializeAsString(), "");

  req.set_app_state(v1::APP_STATE_BACKGROUND);
  EXPECT_EQ(toHex(req.SerializeAsString()), "08 02");
  // ParseFromString clears the message first, so the background state set above is replaced, and
  // the number 7 is kept as received.
  ASSERT_TRUE(req.ParseFromString(fromHex("08 07")));
  EXPECT_EQ(static_cast<int>(req.app_state()), 7);
}

}  // namespace
}  // namespace pellumo
