// Unread anchors and counts from a page of stored messages.
#include <gtest/gtest.h>

#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"
#include "desktop/chat/items/unread_marks.h"

namespace pellumo::desktop {
namespace {

const std::string kSelf = "100";

StoredMessage row(uint64_t seq, const std::string& sender, std::vector<std::string> atUsers = {},
                  int type = v1::MSG_TEXT) {
  StoredMessage message;
  message.seq = seq;
  message.senderId = sender;
  message.type = type;
  v1::Message body;
  body.set_type(static_cast<v1::MsgType>(type));
  body.mutable_text()->set_text("x");
  for (const std::string& user : atUsers) body.mutable_text()->add_at_users(user);
  message.body = body.SerializeAsString();
  return message;
}

TEST(UnreadMarks, EmptyInputsGiveNoMarks) {
  EXPECT_EQ(unreadMarksByCount({}, kSelf, 5, true), UnreadMarks{});
  EXPECT_EQ(unreadMarksBySeq({}, kSelf, 0, true), UnreadMarks{});
  EXPECT_EQ(unreadMarksByCount({row(10, "200")}, kSelf, 0, true), UnreadMarks{});
}

TEST(UnreadMarks, ByCountSkipsPendingAndOwnRowsButCountsTheirPositions) {
  const std::vector<StoredMessage> list = {row(10, "200"), row(11, "200"), row(0, kSelf)};
  EXPECT_EQ(unreadMarksByCount(list, kSelf, 2, false), (UnreadMarks{10, 3, 0}));
  const std::vector<StoredMessage> withOwn = {row(10, "200"), row(11, kSelf), row(12, "200")};
  EXPECT_EQ(unreadMarksByCount(withOwn, kSelf, 2, false), (UnreadMarks{10, 3, 0}));
  EXPECT_EQ(unreadMarksByCount(withOwn, kSelf, 1, false), (UnreadMarks{12, 1, 0}));
  // More unread than messages of others: the oldest one of them.
  EXPECT_EQ(unreadMarksByCount(withOwn, kSelf, 5, false), (UnreadMarks{10, 3, 0}));
}

TEST(UnreadMarks, MentionsAreFoundInGroupsOnly) {
  const std::vector<StoredMessage> list = {row(20, "200", {"all"}), row(21, "200"), row(22, "300", {kSelf})};
  struct Case {
    uint64_t readSeq;
    bool group;
    UnreadMarks marks;
  };
  for (const Case& c : {Case{19, true, {20, 3, 20}}, Case{20, true, {21, 2, 22}}, Case{19, false, {20, 3, 0}},
                        Case{22, true, {0, 0, 0}}}) {
    EXPECT_EQ(unreadMarksBySeq(list, kSelf, c.readSeq, c.group), c.marks) << c.readSeq << c.group;
  }
  // By count the oldest mentioning message reached wins.
  EXPECT_EQ(unreadMarksByCount(list, kSelf, 3, true), (UnreadMarks{20, 3, 20}));
  EXPECT_EQ(unreadMarksByCount(list, kSelf, 1, true), (UnreadMarks{22, 1, 22}));
}

TEST(UnreadMarks, OnlyUnrecalledTextFromOthersMentions) {
  StoredMessage recalled = row(1, "200", {kSelf});
  recalled.recalled = true;
  StoredMessage broken = row(2, "200");
  broken.body = "\xff\xfe";
  StoredMessage nonText = row(3, "200");
  v1::Message location;
  location.mutable_location()->set_name(kSelf);
  nonText.body = location.SerializeAsString();
  EXPECT_FALSE(mentionsUser(recalled, kSelf));
  EXPECT_FALSE(mentionsUser(row(4, kSelf, {"all"}), kSelf));
  EXPECT_FALSE(mentionsUser(broken, kSelf));
  EXPECT_FALSE(mentionsUser(nonText, kSelf));
  EXPECT_FALSE(mentionsUser(row(5, "200", {"1000", "10"}), kSelf));
  EXPECT_TRUE(mentionsUser(row(6, "200", {"300", kSelf}), kSelf));
  EXPECT_TRUE(mentionsUser(row(7, "200", {"all"}), kSelf));
}

TEST(UnreadMarks, CountLeavesOutSystemNoticesAndDuplicates) {
  const std::vector<StoredMessage> list = {row(5, "200"), row(6, "0", {}, v1::MSG_SYSTEM), row(7, "200"),
                                           row(7, "200"), row(8, kSelf), row(0, "200")};
  EXPECT_EQ(countUnreadFromOthers(list, kSelf, 5), 1u);
  EXPECT_EQ(countUnreadFromOthers(list, kSelf, 0), 2u);
  const std::vector<StoredMessage> onlyNotice = {row(6, "0", {}, v1::MSG_SYSTEM)};
  EXPECT_EQ(countUnreadFromOthers(onlyNotice, kSelf, 5), 0u);
  EXPECT_EQ(unreadMarksBySeq(onlyNotice, kSelf, 5, false).firstUnreadSeq, 6u);
}

TEST(UnreadMarks, CountAndGapRules) {
  const struct {
    uint64_t server, local, shown;
  } counts[] = {{99, 500, 99}, {100, 150, 150}, {100, 80, 100}, {0, 7, 0}};
  for (const auto& c : counts) EXPECT_EQ(pickUnreadCount(c.server, c.local), c.shown) << c.server << "/" << c.local;
  const struct {
    uint64_t read, oldest;
    bool gap;
  } gaps[] = {{5, 7, true}, {5, 6, false}, {0, 1, false}, {0, 2, true}, {9, 0, false}, {UINT64_MAX, UINT64_MAX, false}};
  for (const auto& c : gaps) EXPECT_EQ(hasSeqGap(c.read, c.oldest), c.gap) << c.read << "/" << c.oldest;
}

}  // namespace
}  // namespace pellumo::desktop
