#include "core/engine/seq_tracker.h"

#include <gtest/gtest.h>

namespace pellumo {
namespace {

using Acks = std::vector<std::pair<std::string, uint64_t>>;

TEST(SeqTracker, RefusesZeroYetListsTheConversation) {
  SeqTracker t;
  EXPECT_FALSE(t.accept("c", 0));
  EXPECT_EQ(t.snapshot(), (std::map<std::string, uint64_t>{{"c", 0}}));
  EXPECT_TRUE(t.takeAcks().empty());
}

TEST(SeqTracker, RefusesRepeats) {
  SeqTracker t;
  EXPECT_TRUE(t.accept("c", 5));
  EXPECT_FALSE(t.accept("c", 5));
  EXPECT_EQ(t.snapshot().at("c"), 5u);
}

TEST(SeqTracker, SeededSequencesCountAsStored) {
  SeqTracker t;
  t.seed({{"c", 100}});
  EXPECT_FALSE(t.accept("c", 100));
  EXPECT_FALSE(t.accept("c", 50));
  EXPECT_TRUE(t.accept("c", 101));
}

TEST(SeqTracker, FloorOpensOlderSequencesUntilCleared) {
  SeqTracker t;
  t.seed({{"c", 100}});
  t.setFloor("c", 40);
  EXPECT_TRUE(t.accept("c", 50));
  EXPECT_FALSE(t.accept("c", 40));
  EXPECT_FALSE(t.accept("c", 50));  // still a repeat
  t.clearFloors();
  EXPECT_FALSE(t.accept("c", 60));
}

TEST(SeqTracker, FloorOnlyGoesDownWhileSet) {
  SeqTracker t;
  t.seed({{"c", 100}});
  t.setFloor("c", 70);
  t.setFloor("c", 40);
  t.setFloor("c", 90);
  EXPECT_TRUE(t.accept("c", 41));
  t.clearFloors();
  t.setFloor("c", 90);  // a new sync starts afresh
  EXPECT_FALSE(t.accept("c", 80));
}

TEST(SeqTracker, MuchOlderThanHighestSeenIsRefused) {
  SeqTracker t;
  EXPECT_TRUE(t.accept("c", 1000));
  EXPECT_FALSE(t.accept("c", 488));
  EXPECT_TRUE(t.accept("c", 489));
}

TEST(SeqTracker, AcksKeepTheHighestPerConversationOnce) {
  SeqTracker t;
  EXPECT_TRUE(t.accept("c", 7));
  EXPECT_TRUE(t.accept("c", 5));
  EXPECT_EQ(t.takeAcks(), (Acks{{"c", 7}}));
  EXPECT_TRUE(t.takeAcks().empty());
}

TEST(SeqTracker, AcksComeInByteWiseConversationOrder) {
  SeqTracker t;
  EXPECT_TRUE(t.accept("s_2_3", 1));
  EXPECT_TRUE(t.accept("g_10", 2));
  EXPECT_TRUE(t.accept("c_7", 3));
  EXPECT_TRUE(t.accept("g_2", 4));
  EXPECT_EQ(t.takeAcks(), (Acks{{"c_7", 3}, {"g_10", 2}, {"g_2", 4}, {"s_2_3", 1}}));
}

TEST(SeqTracker, RecentSetIsPrunedBelowTheWindowOnceFull) {
  SeqTracker t;
  // 512 entries: 1489..2000, highest seen 2000.
  for (uint64_t s = 1489; s <= 2000; ++s) ASSERT_TRUE(t.accept("c", s));
  // The set is full: the next acceptance drops everything below 1744, so an old repeat
  // above the too-old limit is accepted again, while a recent one is still refused.
  EXPECT_TRUE(t.accept("c", 2001));
  EXPECT_TRUE(t.accept("c", 1700));
  EXPECT_FALSE(t.accept("c", 1800));
}

TEST(SeqTracker, SequenceTheStoreCannotHoldChangesNothing) {
  SeqTracker t;
  for (const uint64_t seq : {kMaxStorableSeq + 1, ~uint64_t{0}}) {
    EXPECT_FALSE(t.accept("c", seq));
    t.markSeen("c", seq);
  }
  EXPECT_TRUE(t.snapshot().empty());
  EXPECT_TRUE(t.takeAcks().empty());
  // A negative sequence an older store kept reads back as one of these: it seeds nothing.
  t.seed({{"c", kMaxStorableSeq + 5}});
  EXPECT_EQ(t.snapshot().at("c"), 0u);
  EXPECT_TRUE(t.accept("c", 1));
}

TEST(SeqTracker, FarAheadIsMoreThanTheTooOldWindowBeyondTheHighestSeen) {
  SeqTracker t;
  EXPECT_TRUE(t.accept("c", 100));
  const struct {
    uint64_t seq;
    bool far;
  } cases[] = {{101, false}, {612, false}, {613, true}, {kMaxStorableSeq, true}, {50, false}};
  for (const auto& c : cases) EXPECT_EQ(t.farAhead("c", c.seq), c.far) << c.seq;
  EXPECT_FALSE(t.farAhead("new", 512));
  EXPECT_TRUE(t.farAhead("new", 513));
  EXPECT_EQ(t.snapshot().count("new"), 1u);  // known now, so a sync asks for it
}

}  // namespace
}  // namespace pellumo
