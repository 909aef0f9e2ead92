#include "core/engine/seq_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Ids that sort between the seeded ones, so that every merge puts new conversations among them.
std::string nthId(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "s_%05d", n);
  return id;
}

TEST(SeqTracker, ConversationsMetAfterTheSeedKeepTheirStateThroughMerges) {
  SeqTracker t;
  std::map<std::string, uint64_t> seeded;
  for (int n = 0; n < 4000; n += 2) seeded.emplace(nthId(n), 10);
  t.seed(seeded);
  for (int n = 0; n < 4000; n += 2) t.setFloor(nthId(n), 4);
  // Many more than one merge's worth of new conversations, each with a taken sequence.
  for (int n = 1; n < 6000; n += 2) ASSERT_TRUE(t.accept(nthId(n), 5)) << n;
  std::map<std::string, uint64_t> expected = seeded;
  for (int n = 1; n < 6000; n += 2) expected.emplace(nthId(n), 5);
  EXPECT_EQ(t.snapshot(), expected);
  for (const auto& [convId, seq] : expected) EXPECT_EQ(t.seen(convId), seq) << convId;
  EXPECT_EQ(t.seen(nthId(6001)), std::nullopt);
  for (int n = 0; n < 4000; n += 2) {
    EXPECT_FALSE(t.accept(nthId(n), 4)) << n;
    EXPECT_TRUE(t.accept(nthId(n), 6)) << n;  // its floor came through the merges
    EXPECT_TRUE(t.accept(nthId(n), 11)) << n;
  }
  for (int n = 1; n < 6000; n += 2) EXPECT_FALSE(t.accept(nthId(n), 5)) << n;  // so did its recent set
  t.clearFloors();
  for (int n = 0; n < 4000; n += 2) EXPECT_FALSE(t.accept(nthId(n), 7)) << n;
  const Acks acks = t.takeAcks();
  ASSERT_EQ(acks.size(), expected.size());
  EXPECT_TRUE(std::is_sorted(acks.begin(), acks.end()));
}

TEST(SeqTracker, SeedOverKnownConversationsKeepsTheHigherSequence) {
  SeqTracker t;
  EXPECT_TRUE(t.accept("c", 200));
  t.seed({{"c", 100}, {"d", 50}, {"e", kMaxStorableSeq + 1}});
  EXPECT_EQ(t.snapshot(), (std::map<std::string, uint64_t>{{"c", 200}, {"d", 50}, {"e", 0}}));
  EXPECT_FALSE(t.accept("c", 100));
  EXPECT_TRUE(t.accept("c", 101));
  EXPECT_FALSE(t.accept("d", 50));
  EXPECT_TRUE(t.accept("e", 1));
}

// Known are the seeded conversations and those met since, also through a floor alone.
TEST(SeqTracker, SeenIsTheHighestSeenOfAKnownConversationOnly) {
  SeqTracker t;
  t.seed({{"c", 100}});
  EXPECT_TRUE(t.accept("d", 3));
  t.setFloor("f", 0);
  EXPECT_EQ(t.seen("c"), 100u);
  EXPECT_EQ(t.seen("d"), 3u);
  EXPECT_EQ(t.seen("f"), 0u);
  EXPECT_EQ(t.seen("x"), std::nullopt);
  t.reset();
  EXPECT_EQ(t.seen("c"), std::nullopt);
}

TEST(SeqTracker, ResetForgetsSeededAndMetConversations) {
  SeqTracker t;
  t.seed({{"c", 100}});
  EXPECT_TRUE(t.accept("d", 3));
  t.reset();
  EXPECT_TRUE(t.snapshot().empty());
  EXPECT_TRUE(t.takeAcks().empty());
  EXPECT_TRUE(t.accept("c", 3));
  t.seed({{"c", 100}});
  EXPECT_EQ(t.snapshot().at("c"), 100u);
}

// The held point stands below the first sequence not yet taken, whatever came above it; one that
// came late moves it over those taken after it.
TEST(SeqTracker, HeldPointStopsBeforeTheFirstMissingSequence) {
  SeqTracker t;
  t.seed({{"c", 3}});
  const struct {
    uint64_t taken;
    uint64_t heldUpTo;
    uint64_t seen;
  } steps[] = {{4, 4, 4}, {7, 4, 7}, {8, 4, 8}, {6, 4, 8}, {5, 8, 8}, {9, 9, 9}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.taken);
    ASSERT_TRUE(t.accept("c", step.taken));
    ASSERT_TRUE(t.held("c"));
    EXPECT_EQ(t.held("c")->upTo, step.heldUpTo);
    EXPECT_EQ(t.held("c")->seen, step.seen);
  }
  EXPECT_EQ(t.snapshot().at("c"), 9u);
  EXPECT_EQ(t.heldPoints().at("c"), 9u);
  EXPECT_FALSE(t.held("unknown"));
  // A conversation first met past its start misses what came before.
  ASSERT_TRUE(t.accept("d", 5));
  EXPECT_EQ(t.held("d")->upTo, 0u);
}

// A sync fills the gap as far as its answer reached, never past what was seen; a gap noted before
// a restart lowers the held point of the seeded store again.
TEST(SeqTracker, SettleAndLowerMoveOnlyTheHeldPoint) {
  SeqTracker t;
  t.seed({{"c", 3}});
  ASSERT_TRUE(t.accept("c", 9));
  ASSERT_TRUE(t.accept("c", 10));
  t.settle("c", 6);
  EXPECT_EQ(t.held("c")->upTo, 6u);
  t.settle("c", 8);  // 9 and 10 were taken: the point moves over them
  EXPECT_EQ(t.held("c")->upTo, 10u);
  t.settle("c", 50);
  EXPECT_EQ(t.held("c")->upTo, 10u);
  t.settle("c", 2);
  EXPECT_EQ(t.held("c")->upTo, 10u);

  SeqTracker restarted;
  restarted.seed({{"c", 10}});
  restarted.lowerHeld("c", 3);
  EXPECT_EQ(restarted.held("c")->upTo, 3u);
  EXPECT_EQ(restarted.held("c")->seen, 10u);
  EXPECT_FALSE(restarted.accept("c", 9)) << "stored already";
  restarted.lowerHeld("c", 7);
  EXPECT_EQ(restarted.held("c")->upTo, 3u);
  restarted.markSeen("c", kMaxStorableSeq + 1);
  EXPECT_EQ(restarted.held("c")->upTo, 3u) << "a sequence the store cannot hold moves nothing";
  restarted.settle("c", kMaxStorableSeq + 1);
  EXPECT_EQ(restarted.held("c")->upTo, 10u) << "never past what was seen";
}

}  // namespace
}  // namespace pellumo
