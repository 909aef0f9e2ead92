#include "core/engine/part_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/proto/protocol.pb.h"

namespace pellumo {
namespace {

v1::Message longText(uint64_t seq, size_t bytes) {
  v1::Message message;
  message.set_conv_id("g_1");
  message.set_seq(seq);
  message.set_client_msg_id("c" + std::to_string(seq));
  message.set_type(v1::MSG_TEXT);
  message.mutable_text()->set_text(std::string(bytes, char('a' + seq % 26)));
  return message;
}

// An answer of `count` messages of `bytes` each, operations after them and its single fields
// written twice, the later ones to be kept.
std::string answerOf(int count, size_t bytes) {
  v1::SyncResp first;
  first.set_has_more(false);
  first.set_op_version(3);
  v1::SyncResp answer;
  for (int i = 0; i < count; ++i) *answer.add_messages() = longText(uint64_t(i + 1), bytes);
  for (int i = 0; i < 3; ++i) {
    v1::MsgOp* op = answer.add_ops();
    op->set_conv_id("g_1");
    op->set_type(v1::OP_DELETE_SELF);
    op->add_seqs(uint64_t(i + 1));
  }
  answer.set_has_more(true);
  answer.set_op_version(9);
  return first.SerializeAsString() + answer.SerializeAsString();
}

struct Read {
  PartReader::Step last = PartReader::Step::more;
  int steps = 0;
};

Read readAll(const std::string& payload, v1::SyncResp& into) {
  PartReader reader;
  Read read;
  while (read.last == PartReader::Step::more && read.steps < 1000) {
    read.last = reader.next(payload, into);
    ++read.steps;
  }
  return read;
}

// Read a part at a time, an answer ends as read at once, in as many steps as its parts.
TEST(PartReader, ReadsAPayloadInPartsToWhatReadingItAtOnceGives) {
  struct Case {
    const char* what;
    int count;
    size_t bytes;
    int steps;
  };
  const Case cases[] = {
      {"small", 10, 100, 1},
      {"just one part", 1, PartReader::kPartBytes - 200, 1},
      {"some parts", 40, 100000, 4},
      {"messages longer than a part, one part each", 2, PartReader::kPartBytes + 10, 3},
  };
  for (const Case& c : cases) {
    const std::string payload = answerOf(c.count, c.bytes);
    v1::SyncResp atOnce;
    ASSERT_TRUE(atOnce.ParseFromString(payload)) << c.what;
    v1::SyncResp inParts;
    const Read read = readAll(payload, inParts);
    EXPECT_EQ(read.last, PartReader::Step::done) << c.what;
    EXPECT_EQ(read.steps, c.steps) << c.what;
    EXPECT_EQ(inParts.SerializeAsString(), atOnce.SerializeAsString()) << c.what;
    EXPECT_TRUE(inParts.has_more()) << c.what;
    EXPECT_EQ(inParts.op_version(), 9u) << c.what;
    EXPECT_EQ(inParts.messages_size(), c.count) << c.what;
  }
}

// A payload that does not parse fails, wherever the fault lies: cut short in the first part or a
// later one, a field's inside broken, or a tag that names no field.
TEST(PartReader, FailsWhereReadingAtOnceFails) {
  const std::string whole = answerOf(40, 100000);
  ASSERT_GT(whole.size(), 3 * PartReader::kPartBytes);
  // A message's text, well past the first part, made invalid UTF-8 (a string field must hold UTF-8).
  std::string broken = whole;
  const size_t text = broken.find(std::string(1000, 'z'), 2 * PartReader::kPartBytes);
  ASSERT_NE(text, std::string::npos);
  broken[text] = '\xff';
  struct Case {
    const char* what;
    std::string payload;
  };
  const Case cases[] = {
      {"cut in the first part", whole.substr(0, PartReader::kPartBytes / 2)},
      {"cut in a later part", whole.substr(0, whole.size() - 7)},
      {"a field broken inside", broken},
      {"a tag of field 0 at the end", whole + std::string(1, '\0')},
      {"small and unreadable", std::string("\xff\x01")},
  };
  for (const Case& c : cases) {
    v1::SyncResp atOnce;
    EXPECT_FALSE(atOnce.ParseFromString(c.payload)) << c.what;
    v1::SyncResp inParts;
    EXPECT_EQ(readAll(c.payload, inParts).last, PartReader::Step::failed) << c.what;
  }
}

}  // namespace
}  // namespace pellumo
