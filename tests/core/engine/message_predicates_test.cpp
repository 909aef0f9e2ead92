#include "core/engine/message_predicates.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "tests/core/engine/http_client_fake.h"

namespace pellumo {
namespace {

const std::string kSelf = "100";
const std::string kGroup = "g_7";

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
    void SetUp() override {
        const auto dir = testing::scratchDir();
        ASSERT_TRUE(store_.open((dir / "pellumo.db").string())) << store_.lastError();
    }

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
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 5));
    add(3, "200", textBody({}));
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 1));
    add(4, "300", textBody({"all"}));
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 1));
}

TEST_F(HasUnreadMentionTest, OwnRecalledAndNonGroupMessagesDoNotCount) {
    add(1, kSelf, textBody({kSelf.c_str()}));
    add(2, "200", textBody({"all"}), true);
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 2));
    add(1, "200", textBody({kSelf.c_str()}), false, "s_100_200");
    EXPECT_FALSE(hasUnreadMention(store_, "s_100_200", kSelf, 1));
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 0));
}

TEST_F(HasUnreadMentionTest, OnlyTheNewestTwoHundredSequencedRowsAreExamined) {
    add(1, "200", textBody({kSelf.c_str()}));
    addPlain(2, 201);  // 200 newer rows push the mention out of the window
    EXPECT_FALSE(hasUnreadMention(store_, kGroup, kSelf, 1000));
    add(202, "200", textBody({kSelf.c_str()}));
    EXPECT_TRUE(hasUnreadMention(store_, kGroup, kSelf, 1000));
}

TEST_F(HasUnreadMentionTest, PendingRowsAreNotPartOfTheUnreadWindow) {
    add(1, "200", textBody({kSelf.c_str()}));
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

TEST(IsForwardableBody, FollowsKindContentAndDeletion) {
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
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_IMAGE, [](v1::Message& m) { m.mutable_media()->set_url("file://a"); })));
    EXPECT_TRUE(isForwardableBody(body(v1::MSG_IMAGE, [](v1::Message& m) { m.mutable_media()->set_file_id("F"); })));
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_SYSTEM, [](v1::Message& m) { m.mutable_system()->set_text("s"); })));
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_CALL, [](v1::Message& m) { m.mutable_call()->set_video(true); })));
    EXPECT_FALSE(isForwardableBody(body(v1::MSG_TEXT, none)));
    EXPECT_TRUE(isForwardableBody(body(v1::MSG_LOCATION, [](v1::Message& m) { m.mutable_location(); })));
}

}  // namespace
}  // namespace pellumo
