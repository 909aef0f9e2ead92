/*
 * Checks how read positions and typing notices leave the engine. A raised position is saved at
 * once and reported when online; offline it waits for the next authentication, where only the
 * latest one per conversation goes out. Typing notices are never deferred, only throttled.
 */
#include "tests/core/engine/engine_fixture.h"

namespace pellumo::testing {
namespace {

using Reports = std::vector<std::pair<std::string, uint64_t>>;

class ChatEngineReads : public EngineFixture {
 protected:
  // Collects the reports in sending order since the frames were last taken. Frames survive a
  // reconnect, so expectations there include the earlier reports.
  Reports reports() {
    Reports out;
    for (const SentFrame& f : transport.of(v1::CMD_READ_REPORT)) {
      const auto r = f.as<v1::ReadReport>();
      out.emplace_back(r.conv_id(), r.read_seq());
    }
    return out;
  }
};

TEST_F(ChatEngineReads, ZeroDoesNothingEvenWhenForced) {
  goOnline();
  engine->markRead("g_1", 0, true);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(store->readSeq("g_1", "u1"), 0u);
}

TEST_F(ChatEngineReads, OnlyARaisedPositionIsSavedAndReportedUnlessForced) {
  goOnline();
  engine->markRead("g_1", 80, false);
  engine->markRead("g_1", 50, false);
  EXPECT_EQ(reports(), (Reports{{"g_1", 80}}));
  engine->markRead("g_1", 50, true);
  // Forcing repeats the report but never lowers the position: asked for 50, the engine sends the
  // saved 80 again.
  EXPECT_EQ(reports(), (Reports{{"g_1", 80}, {"g_1", 80}}));
  EXPECT_EQ(store->readSeq("g_1", "u1"), 80u);
}

TEST_F(ChatEngineReads, OfflineMarksWaitAndGoOutOncePerConversationInIdOrder) {
  makeEngine();
  engine->markRead("s_1_2", 10, false);
  engine->markRead("s_1_2", 20, false);
  engine->markRead("g_9", 3, false);
  EXPECT_TRUE(transport.frames.empty());
  EXPECT_EQ(store->readSeq("s_1_2", "u1"), 20u);
  goOnline();
  // The mark at 10 is superseded by 20, and g_9 comes first although it was marked last.
  EXPECT_EQ(reports(), (Reports{{"g_9", 3}, {"s_1_2", 20}}));
  reconnect();
  EXPECT_EQ(reports().size(), 2u);  // nothing left to flush
}

TEST_F(ChatEngineReads, OnlineMarkReplacesTheDeferredOne) {
  makeEngine();
  engine->markRead("g_1", 10, false);
  engine->start();
  engine->onTransportOpened();
  // Online only after the answer; a mark in between is still deferred.
  engine->markRead("g_1", 12, false);
  answerAuth(0);
  EXPECT_EQ(reports(), (Reports{{"g_1", 12}}));
  engine->onTransportClosed();
  engine->markRead("g_2", 5, false);
  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  engine->markRead("g_2", 6, false);
  EXPECT_EQ(reports(), (Reports{{"g_1", 12}, {"g_2", 5}, {"g_2", 6}}));
}

TEST_F(ChatEngineReads, RefusedReportIsNotKept) {
  goOnline();
  transport.accepting = false;
  engine->markRead("g_1", 5, false);
  transport.accepting = true;
  reconnect();
  // A report the transport turns down is dropped, not deferred, so the reconnect has nothing to
  // send.
  EXPECT_TRUE(reports().empty());
}

TEST_F(ChatEngineReads, TypingAtMostEveryThreeSecondsAndOnlyOnline) {
  makeEngine();
  engine->sendTyping("g_1");  // offline: nothing sent, nothing remembered
  goOnline();
  engine->sendTyping("g_1");
  ASSERT_EQ(transport.of(v1::CMD_TYPING).size(), 1u);
  const auto typing = transport.last(v1::CMD_TYPING).as<v1::Typing>();
  EXPECT_EQ(typing.conv_id(), "g_1");
  EXPECT_TRUE(typing.user_id().empty());
  // One millisecond short of the interval stays silent, and the step to exactly 3000 sends again.
  // The interval is kept per conversation, so g_2 is not held back by g_1.
  localMs += 2999;
  engine->sendTyping("g_1");
  EXPECT_EQ(transport.of(v1::CMD_TYPING).size(), 1u);
  engine->sendTyping("g_2");
  EXPECT_EQ(transport.of(v1::CMD_TYPING).size(), 2u);
  localMs += 1;
  engine->sendTyping("g_1");
  EXPECT_EQ(transport.of(v1::CMD_TYPING).size(), 3u);
  localMs -= 10000;  // a clock that went back also keeps quiet
  engine->sendTyping("g_1");
  EXPECT_EQ(transport.of(v1::CMD_TYPING).size(), 3u);
}

}  // namespace
}  // namespace pellumo::testing
