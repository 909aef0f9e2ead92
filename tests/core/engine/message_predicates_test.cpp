/*
 * Checks the yes-or-no questions asked about stored messages: whether a group has an unread
 * mention, whether a single row mentions the user, and whether a body may be forwarded. The unread
 * tests write rows into a real MessageStore and let hasUnreadMention look at the newest ones. The
 * messageMentions tests need no store and compare its answer with mentionsReadWhole, a plain full
 * parse. The forwarding tests build small bodies by type and content.
 */
#include "core/engine/message_predicates.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "tests/core/engine/http_client_fake.h"

namespace pellumo {
namespace {

const std::string kSelf = "100";
const std::string kGroup = "g_7";

// With no users it gives a plain text without mentions. The string "all" stands for everyone in
// the group.
std::string textBody(std::initializer_list<const char*> atUsers) {
    v1::Message m;
    m.set_type(v1::MSG_TEXT);
    m.mutable_text()->set_text("hello");
    for (const char* user : atUsers) {
        m.mutable_text()->add_at_users(user);
    }
    return m.SerializeAsString();
}

class HasUnreadMentionTest : public ::testing::Test {
protected:
    // Each test opens a store of its own. If that fails, the fatal assertion in SetUp keeps the
    // test body from running.
    void SetUp() override {
        const auto dir = testing::scratchDir();
        ASSERT_TRUE(store_.open((dir / "pellumo.db").string())) << store_.lastError();
    }

    // Client id and time follow from the sequence: 5 gives "c5" and 1005, so a higher sequence is
    // also later. A failed ASSERT here returns only from this helper, not from the test that
    // called it.
    void add(uint64_t seq, const std::string& sender, const std::string& body, bool recalled = false,
             const std::string& conv = kGroup) {
        StoredMessage row;
        row.convId = conv;
        row.seq = seq;
        row.clientMsgId = "c" + std::to_string(seq);
        row.senderId = sender;
        row.type = v1::MSG_TEXT;
        row.sendTimeMs = static_cast<int64_t>(1000 + seq);
        row.body = body;
        row.status = kMessageStored;
        row.recalled = recalled;
        ASSERT_TRUE(store_.upsert(row)) << store_.lastError();
    }

    // Both ends are included, so addPlain(2, 201) writes 200 rows.
    void addPlain(uint64_t from, uint64_t to) {
        for (uint64_t s = from; s <= to; ++s) {
            add(s, "200", textBody({}));
        }
    }

    MessageStore store_;
};

TEST_F(HasUnreadMentionTest, MentionOfSelfOrAllInTheUnreadWindowCounts) {
    add(1, "200", textBody({"300"}));
    add(2, "200", textBody({kSelf.c_str()}));
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 1));
    // An unread count larger than the number of stored rows is allowed and simply covers them all.
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 5));
    // With one unread message the window now holds only row 3, so the mention in row 2 no longer
    // counts.
    add(3, "200", textBody({}));
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 1));
    add(4, "300", textBody({"all"}));
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 1));
}

TEST_F(HasUnreadMentionTest, OwnRecalledAndNonGroupMessagesDoNotCount) {
    add(1, kSelf, textBody({kSelf.c_str()}));
    add(2, "200", textBody({"all"}), true);
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 2));
    // The same mention of self that counts in a group does not count in this conversation, which
    // is not a group.
    add(1, "200", textBody({kSelf.c_str()}), false, "s_100_200");
    EXPECT_FALSE(hasUnreadMention(store_, "s_100_200", kSelf, 1));
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 0));
}

TEST_F(HasUnreadMentionTest, OnlyTheNewestTwoHundredSequencedRowsAreExamined) {
    // Rows 2 to 201 are exactly the 200 newest, so the mention in row 1 falls just outside,
    // although 1000 are said to be unread.
    add(1, "200", textBody({kSelf.c_str()}));
    addPlain(2, 201);  // 200 newer rows push the mention out of the window
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 1000));
    add(202, "200", textBody({kSelf.c_str()}));
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 1000));
}

TEST_F(HasUnreadMentionTest, PendingRowsAreNotPartOfTheUnreadWindow) {
    add(1, "200", textBody({kSelf.c_str()}));
    // Has no sequence and the latest time. If it took a place in the window, a count of 1 would
    // cover only this row and miss the mention in row 1.
    StoredMessage pending;
    pending.convId = kGroup;
    pending.clientMsgId = "p1";
    pending.senderId = kSelf;
    pending.type = v1::MSG_TEXT;
    pending.sendTimeMs = 5000;
    pending.body = textBody({});
    ASSERT_TRUE(store_.insertPending(pending)) << store_.lastError();
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 1));
}

// What a whole read of the body finds: the reference the mention check, which reads only the
// text's mentions, must agree with.
bool mentionsReadWhole(const std::string& body, const std::string& selfId) {
    v1::Message message;
    // Text shares a oneof with the other contents, so when several appear in the bytes only the
    // last one remains and the mentions of a replaced text are gone.
    if (!message.ParseFromString(body) || message.content_case() != v1::Message::kText) {
        return false;
    }
    for (const std::string& user : message.text().at_users()) {
        if (user == selfId || user == "all") {
            return true;
        }
    }
    return false;
}

// Sent by someone other than kSelf and not recalled, so the type and the body alone decide the
// answer.
StoredMessage textRow(const std::string& body, int32_t type = v1::MSG_TEXT) {
    StoredMessage row;
    row.seq = 1;
    row.senderId = "200";
    row.type = type;
    row.body = body;
    return row;
}

TEST(MessageMentions, ReadsTheTextsMentionsAsAWholeReadWould) {
    // The name equals the user's own id, so a check that merely looked for those characters would
    // wrongly report a mention.
    v1::Message location;
    location.mutable_location()->set_name(kSelf);
    v1::Message mentionsSelf;
    mentionsSelf.mutable_text()->set_text(std::string(1 << 20, 'x'));
    mentionsSelf.mutable_text()->add_at_users("300");
    mentionsSelf.mutable_text()->add_at_users(kSelf);
    // The quote lies outside the oneof and survives when a location replaces the text. Its sender
    // is self, and that must not count as a mention.
    mentionsSelf.mutable_quote()->set_sender_id(kSelf);
    const std::string self = mentionsSelf.SerializeAsString();
    const std::string plain = textBody({"300"});
    const std::string all = textBody({"all"});
    // A field the message does not know (number 500, a varint) and an at_user longer than its part.
    const std::string unknown = std::string("\xa0\x1f\x01", 3);
    // Tag 0x52 is field 10, length-delimited, the text content. The length is a single byte, so
    // inner must stay below 128 bytes; an at_user "100" makes five bytes and gives 0x52 0x05 and
    // then those five.
    const auto textField = [](const std::string& inner) { return "\x52" + std::string(1, char(inner.size())) + inner; };
    // The first at_user is a complete mention of self, but the second claims five bytes where two
    // are left. The whole body is then unreadable, so the mention already found must not count.
    const std::string badUser = textField(std::string("\x12\x03", 2) + kSelf + std::string("\x12\x05", 2) + "ab");
    struct Case {
        const char* name;
        std::string body;
    };
    // Serialized messages placed one after the other parse as one message: two texts merge and
    // their at_users add up, while a different content replaces the earlier one.
    const std::vector<Case> cases = {
        {"a mention of self past a long text", self},
        {"none", plain},
        {"all", all},
        {"a text read twice merges", plain + all},
        {"a location after the text replaces it", self + location.SerializeAsString()},
        {"a text after a location replaces it", location.SerializeAsString() + all},
        {"an unknown field", unknown + self + unknown},
        {"cut short", self.substr(0, self.size() - 2)},
        {"a mention of all cut short", all.substr(0, all.size() - 1)},
        {"a mention of self in a part read whole", textField(std::string("\x12\x03", 2) + kSelf)},
        {"an at_user past its part", badUser},
        {"not a message", "\xff\xfe"},
        {"a location only", location.SerializeAsString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageMentions(textRow(c.body), kSelf), mentionsReadWhole(c.body, kSelf)) << c.name;
    }
    // Fixed answers for three cases, so that the check and its reference cannot pass by being
    // wrong in the same way.
    EXPECT_TRUE(messageMentions(textRow(self), kSelf));
    EXPECT_TRUE(messageMentions(textRow(plain + all), kSelf));
    EXPECT_FALSE(messageMentions(textRow(self + location.SerializeAsString()), kSelf));
}

// Only a text row can mention: the body of a row of another kind is not looked into, whatever it
// holds; nor one of the user's own or a recalled one.
TEST(MessageMentions, OnlyAnUnrecalledTextRowOfOthersIsLookedInto) {
    // One body that does mention self serves all the rows, so each refusal below comes from the
    // type, the sender or the recall alone.
    const std::string body = textBody({kSelf.c_str()});
    EXPECT_TRUE(messageMentions(textRow(body), kSelf));
    for (const int32_t type : {int32_t(v1::MSG_IMAGE), int32_t(v1::MSG_SYSTEM), int32_t(v1::MSG_MERGED)}) {
        EXPECT_FALSE(messageMentions(textRow(body, type), kSelf)) << type;
    }
    StoredMessage own = textRow(body);
    own.senderId = kSelf;
    StoredMessage recalled = textRow(body);
    recalled.recalled = true;
    EXPECT_FALSE(messageMentions(own, kSelf));
    EXPECT_FALSE(messageMentions(recalled, kSelf));
}

TEST(IsForwardableBody, FollowsKindContentAndDeletion) {
    // Sets the type first and then lets fill add the content or flags, so a case can also leave
    // the content out.
    const auto body = [](v1::MsgType type, auto fill) {
        v1::Message m;
        m.set_type(type);
        fill(m);
        return m.SerializeAsString();
    };
    const auto none = [](v1::Message&) {};
    EXPECT_FALSE(isForwardableBody(""));
    EXPECT_FALSE(isForwardableBody("\xFF\xFF"));
    EXPECT_TRUE(isForwardableBody(body(v1::MSG_TEXT, [](v1::Message& m) { m.mutable_text()->set_text("x"); })));
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_TEXT, [](v1::Message& m) {
        m.mutable_text()->set_text("x");
        m.set_deleted(true);
    })));
    EXPECT_TRUE(isForwardableBody(body(v1::MSG_CARD, [](v1::Message& m) { m.mutable_card()->set_user_id("9"); })));
    // A url alone is not enough for media; with a file id the image can be forwarded.
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_IMAGE, [](v1::Message& m) { m.mutable_media()->set_url("file://a"); })));
    EXPECT_TRUE(isForwardableBody(body(v1::MSG_IMAGE, [](v1::Message& m) { m.mutable_media()->set_file_id("F"); })));
    // System and call messages are refused for their kind, even with their content filled in.
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_SYSTEM, [](v1::Message& m) { m.mutable_system()->set_text("s"); })));
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_CALL, [](v1::Message& m) { m.mutable_call()->set_video(true); })));
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_TEXT, none)));
    // mutable_location() alone selects the content, so a location with no fields set still counts
    // as present, unlike the text message above that has no content.
    EXPECT_TRUE(isForwardableBody(body(v1::MSG_LOCATION, [](v1::Message& m) { m.mutable_location(); })));
}

}  // namespace
}  // namespace pellumo
