/*
 * Checks what a message contributes to search and how a received message becomes a stored row.
 * messageIndexText picks one string by content, with the type deciding for media, and the length
 * limit of boundedSearchText shows in its result too. toStoredMessage copies the message's fields
 * into a row together with body bytes passed separately.
 */
#include "core/engine/message_index_text.h"

#include <gtest/gtest.h>

#include "core/engine/message_rows.h"

namespace pellumo {
namespace {

TEST(MessageIndexText, PicksTheSearchableTextOfEachContent) {
  struct Case {
    const char* what;
    v1::Message message;
    std::string expected;
  };
  // A case that sets no expected string expects no searchable text: the image, the location
  // without a name and the system message.
  std::vector<Case> cases(9);
  cases[0].what = "text";
  cases[0].message.mutable_text()->set_text("hello");
  cases[0].message.mutable_text()->add_at_users("u2");
  cases[0].expected = "hello";
  cases[1].what = "file";
  cases[1].message.set_type(v1::MSG_FILE);
  cases[1].message.mutable_media()->set_name("report.pdf");
  cases[1].expected = "report.pdf";
  // The same media content as the file case, but the type is image, so its name is not indexed.
  cases[2].what = "image";
  cases[2].message.set_type(v1::MSG_IMAGE);
  cases[2].message.mutable_media()->set_name("a.jpg");
  cases[3].what = "location";
  cases[3].message.mutable_location()->set_name("Harbour");
  cases[3].message.mutable_location()->set_address("Quay 1");
  cases[3].expected = "Harbour";
  cases[4].what = "location without name";
  cases[4].message.mutable_location()->set_address("Quay 1");
  cases[5].what = "card";
  cases[5].message.mutable_card()->set_nickname("Ann");
  cases[5].expected = "Ann";
  cases[6].what = "note";
  cases[6].message.mutable_note()->set_title("Plans");
  cases[6].expected = "Plans";
  cases[7].what = "system";
  cases[7].message.mutable_system()->set_text("joined");
  // Without media there is no file name to take, so the text content is used despite the type.
  cases[8].what = "file type without media";
  cases[8].message.set_type(v1::MSG_FILE);
  cases[8].message.mutable_text()->set_text("odd");
  cases[8].expected = "odd";
  for (const Case& c : cases) EXPECT_EQ(messageIndexText(c.message), c.expected) << c.what;
}

TEST(MessageIndexText, KeepsTheStartOfAHugeTextWithoutCuttingACharacter) {
  const std::size_t bound = kSearchTextMaxBytes;
  // One byte short of the bound, so a three-byte character after it has room for only its first
  // byte and must go entirely, leaving bound - 1.
  const std::string ascii(bound - 1, 'a');
  struct Case {
    const char* what;
    std::string text;
    std::size_t kept;
  };
  // Sixteen stray continuation bytes are more than a UTF-8 character can have, so the cut must not
  // walk back over all of them: that case keeps the full bound.
  const std::vector<Case> cases = {
      {"short", "hello", 5},
      {"exactly the bound", std::string(bound, 'a'), bound},
      {"a megabyte", std::string(1 << 20, 'a'), bound},
      {"a three-byte character across the bound", ascii + "\xE4\xBD\xA0" + "tail", bound - 1},
      {"a four-byte character across the bound", std::string(bound - 2, 'a') + "\xF0\x9F\xA6\x84", bound - 2},
      {"a character ending at the bound", std::string(bound - 3, 'a') + "\xE4\xBD\xA0" + "tail", bound},
      {"stray continuation bytes", std::string(bound - 8, 'a') + std::string(16, '\x80'), bound},
  };
  for (const Case& c : cases) {
    const std::string kept = boundedSearchText(c.text);
    EXPECT_EQ(kept.size(), c.kept) << c.what;
    EXPECT_EQ(kept, c.text.substr(0, c.kept)) << c.what;
  }
  v1::Message huge;
  huge.mutable_text()->set_text(std::string(1 << 20, 'b'));
  EXPECT_EQ(messageIndexText(huge).size(), bound);
}

TEST(MessageRows, ReceivedMessageBecomesAStoredRowWithItsOwnBytes) {
  v1::Message m;
  m.set_conv_id("g_1");
  m.set_seq(9);
  m.set_client_msg_id("cm");
  m.set_sender_id("u2");
  m.set_send_time_ms(123);
  m.set_type(v1::MSG_TEXT);
  m.mutable_text()->set_text("hi");
  m.set_recalled(true);
  m.set_recalled_by("u3");
  m.set_edited(true);
  // The body is stored as handed in. These bytes are no serialized form of m, which shows the row
  // does not serialize the message again.
  const StoredMessage row = toStoredMessage(m, "raw-bytes");
  EXPECT_EQ(row.convId, "g_1");
  EXPECT_EQ(row.seq, 9u);
  EXPECT_EQ(row.clientMsgId, "cm");
  EXPECT_EQ(row.senderId, "u2");
  EXPECT_EQ(row.type, 1);
  EXPECT_EQ(row.sendTimeMs, 123);
  EXPECT_EQ(row.body, "raw-bytes");
  EXPECT_EQ(row.text, "hi");
  EXPECT_EQ(row.status, kMessageStored);
  EXPECT_TRUE(row.recalled);
  EXPECT_EQ(row.recalledBy, "u3");
  EXPECT_TRUE(row.edited);
  EXPECT_EQ(row.failCode, 0);
}

}  // namespace
}  // namespace pellumo
