/*
 * Compares parseViewingField with protobuf's own parser over hand-built wire bytes, both well
 * formed and broken. The small helpers write tags, lengths and values, which the cases join into
 * frames. Each case is parsed at once as the reference, then read with the payload as a view into
 * the input. Both ways must agree on the verdict, and after the payload is put back, on the
 * serialized bytes.
 */
#include "core/engine/viewed_field.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/proto/frame.pb.h"

namespace pellumo {
namespace {

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300000 becomes
// E0 A7 12.
std::string varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(char((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(char(value));
  return out;
}

// The wire type sits in the low three bits: field 5 with type 2 gives 5 * 8 + 2 = 42, or 2A, the
// byte that the long-written tags below stretch.
std::string tag(int field, int wireType) { return varint(uint64_t(field) * 8 + uint64_t(wireType)); }

std::string lengthDelimited(int field, const std::string& bytes) { return tag(field, 2) + varint(bytes.size()) + bytes; }

std::string number(int field, uint64_t value) { return tag(field, 0) + varint(value); }

constexpr int kPayload = v1::Frame::kPayloadFieldNumber;

// Whatever the bytes, the frame read with its payload viewed is the frame read at once: the same
// fields (unknown ones too), the same payload, and the same verdict when it does not parse.
TEST(ViewedField, ReadsAsParsingAtOnceWithThePayloadViewedInPlace) {
  const std::string payload(300000, 'p');
  const std::string head = number(1, 7) + number(2, 41) + number(3, 5) + lengthDelimited(4, "msg");
  struct Case {
    const char* what;
    bool parses;
    std::string bytes;
  };
  // Byte strings holding a zero are built with an explicit length, or they would end at it. In the
  // case past two gigabytes the five bytes mean 2^32 + 1; cut to 32 bits that is 1, which the
  // single "a" would satisfy, so a reader that narrows the length too early would wrongly accept
  // it.
  const Case cases[] = {
      {"empty", true, ""},
      {"every field", true, head + lengthDelimited(kPayload, payload)},
      {"the payload first", true, lengthDelimited(kPayload, payload) + head},
      {"no payload", true, head},
      {"an empty payload", true, head + lengthDelimited(kPayload, "")},
      {"the payload twice, the later kept, fields between them merged in order", true,
       number(2, 1) + lengthDelimited(kPayload, "first") + number(2, 9) + lengthDelimited(kPayload, payload) + number(3, 8)},
      {"unknown fields of every wire type kept", true,
       head + number(20, 3) + tag(21, 1) + std::string(8, 'x') + tag(22, 5) + std::string(4, 'y') +
           lengthDelimited(23, "z") + lengthDelimited(kPayload, payload)},
      {"a payload number of another wire type is an unknown field", true, head + number(kPayload, 4)},
      {"a group holding a field of the payload's number, skipped whole", true,
       head + tag(30, 3) + lengthDelimited(kPayload, "inside") + tag(30, 4) + lengthDelimited(kPayload, payload)},
      {"the payload's tag written long", true, head + std::string("\xaa\x80\x00", 3) + varint(payload.size()) + payload},
      {"the payload's length written long", true, head + tag(kPayload, 2) + std::string("\x85\x80\x80\x00", 4) + "abcde"},
      {"the payload's tag longer than five bytes", false, head + std::string("\xaa\x80\x80\x80\x80\x00", 6) + varint(1) + "a"},
      {"the payload's length longer than five bytes", false,
       head + tag(kPayload, 2) + std::string("\x81\x80\x80\x80\x80\x00", 6) + "a"},
      {"the payload's length past two gigabytes, cut to a small one", false,
       head + tag(kPayload, 2) + std::string("\x81\x80\x80\x80\x10", 5) + "a"},
      {"the payload cut short", false, head + tag(kPayload, 2) + varint(10) + "abc"},
      {"the payload's length cut", false, head + tag(kPayload, 2) + std::string("\x80", 1)},
      {"the text field not UTF-8", false, number(1, 7) + lengthDelimited(4, "\xff") + lengthDelimited(kPayload, payload)},
      {"the text field not UTF-8 after the payload", false, lengthDelimited(kPayload, payload) + lengthDelimited(4, "\xc3")},
      {"a group end with no start", false, head + tag(30, 4) + lengthDelimited(kPayload, payload)},
      {"a group never ended", false, head + tag(30, 3) + lengthDelimited(kPayload, payload)},
      {"a tag of field 0", false, head + std::string(1, '\0') + lengthDelimited(kPayload, payload)},
      {"a wire type that does not exist", false, head + tag(24, 6) + lengthDelimited(kPayload, payload)},
      {"cut inside a varint", false, head + lengthDelimited(kPayload, payload) + std::string("\x10\x80", 2)},
  };
  for (const Case& c : cases) {
    v1::Frame atOnce;
    const bool parsed = atOnce.ParseFromString(c.bytes);
    // Checks the table itself against protobuf first, so a wrong expectation is not blamed on the
    // function under test.
    ASSERT_EQ(parsed, c.parses) << c.what;
    v1::Frame frame;
    frame.set_seq(99);  // what was there before is not kept
    // Cases without a payload must replace this with an empty view.
    std::string_view field = "stale";
    const bool viewed = parseViewingField(c.bytes, kPayload, frame, field);
    ASSERT_EQ(viewed, parsed) << c.what;
    // After a refusal only the verdict is compared; what frame and field then hold is left open.
    if (!parsed) continue;
    EXPECT_EQ(field, atOnce.payload()) << c.what;
    // An empty view may point anywhere, so only a non-empty one has to lie within the input. A
    // copy of the payload would fall outside these bounds.
    if (!field.empty()) {
      EXPECT_GE(field.data(), c.bytes.data()) << c.what;
      EXPECT_LE(field.data() + field.size(), c.bytes.data() + c.bytes.size()) << c.what;
    }
    EXPECT_TRUE(frame.payload().empty()) << c.what;
    // With the payload back in place, equal bytes show that the other fields match too, including
    // the unknown ones, which protobuf writes out again.
    frame.set_payload(std::string(field));
    EXPECT_EQ(frame.SerializeAsString(), atOnce.SerializeAsString()) << c.what;
  }
}

}  // namespace
}  // namespace pellumo
