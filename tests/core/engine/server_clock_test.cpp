/*
 * Drives a clock mostly through injected time sources, so that the estimate of the server's time
 * can be worked out by hand. update takes the server time, the send time and the receive time. An
 * accepted sample sets the offset to the server time minus the middle of the round trip, and now
 * adds that offset to the local clock. A refused sample leaves the offset and the best round trip
 * as they were.
 */
#include "core/engine/server_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pellumo {
namespace {

TEST(ServerClock, FreshClockFollowsTheLocalClock) {
  long long local = 5000;
  ServerClock clock([&local] { return local; });
  EXPECT_EQ(clock.now(), 5000);
  // INT64_MAX means no sample yet, so the first plausible round trip counts as the shorter one.
  EXPECT_EQ(clock.bestRttMs.load(), INT64_MAX);
  EXPECT_EQ(clock.offsetMs.load(), 0);
  local = 6000;
  EXPECT_EQ(clock.localNow(), 6000);
}

TEST(ServerClock, DefaultLocalClockIsTheSystemClockInMs) {
  ServerClock clock;
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const long long value = clock.localNow();
  EXPECT_GE(value, before);
  EXPECT_LT(value - before, 60000);
}

TEST(ServerClock, FirstSampleSetsOffsetFromHalfTheRoundTrip) {
  long long local = 10000;
  ServerClock clock([&local] { return local; });
  // The middle of the trip is 1000 + 200 / 2 = 1100, so the offset is 1500 - 1100 = 400.
  EXPECT_TRUE(clock.update(1500, 1000, 1200));
  EXPECT_EQ(clock.offsetMs.load(), 400);
  EXPECT_EQ(clock.bestRttMs.load(), 200);
  EXPECT_EQ(clock.now(), 10400);
}

TEST(ServerClock, SlowerSamplesNeedAClearDrift) {
  ServerClock clock([] { return 0LL; });
  ASSERT_TRUE(clock.update(1500, 1000, 1200));  // offset 400, rtt 200
  // rtt 300: offset must move by more than 2300.
  EXPECT_FALSE(clock.update(1150 + 400 + 2000, 1000, 1300));
  EXPECT_EQ(clock.offsetMs.load(), 400);
  EXPECT_FALSE(clock.update(1150 + 400 + 2300, 1000, 1300));
  // The middle is 1150, so this sample offers 2701, a move of 2301 from 400; a move of exactly
  // 2300 was still refused. Taking it raises the best round trip to 300, so that value is not a
  // plain minimum.
  EXPECT_TRUE(clock.update(1150 + 400 + 2301, 1000, 1300));
  EXPECT_EQ(clock.offsetMs.load(), 2701);
  EXPECT_EQ(clock.bestRttMs.load(), 300);
  EXPECT_TRUE(clock.update(5050, 10000, 10100));  // rtt 100 wins whatever the offset
  EXPECT_EQ(clock.offsetMs.load(), -5000);
}

TEST(ServerClock, OddRoundTripRoundsTheHalfDown) {
  ServerClock clock([] { return 0LL; });
  ASSERT_TRUE(clock.update(2000, 1000, 1201));
  EXPECT_EQ(clock.offsetMs.load(), 900);
}

TEST(ServerClock, RefusesImplausibleSamples) {
  // A time this large is refused in either direction; the last check shows that one less is still
  // accepted.
  const int64_t big = 1000000000000000LL;
  struct Case {
    int64_t server, sent, recv;
  };
  for (const Case& c : {Case{0, 1000, 1200}, Case{-5, 1000, 1200}, Case{1500, 1200, 1000},
                        Case{big, 1000, 1200}, Case{1500, -big, 1200}, Case{1500, 1000, big}}) {
    ServerClock clock([] { return 0LL; });
    EXPECT_FALSE(clock.update(c.server, c.sent, c.recv)) << c.server << " " << c.sent << " " << c.recv;
    EXPECT_EQ(clock.offsetMs.load(), 0);
    EXPECT_EQ(clock.bestRttMs.load(), INT64_MAX);
  }
  ServerClock clock([] { return 0LL; });
  EXPECT_TRUE(clock.update(big - 1, -(big - 1), -(big - 1) + 10));
}

TEST(ServerClock, NegativeLocalTimesAreAcceptedWithAPositiveServerTime) {
  ServerClock clock([] { return 0LL; });
  EXPECT_TRUE(clock.update(100, -300, -100));
  EXPECT_EQ(clock.offsetMs.load(), 300);
}

}  // namespace
}  // namespace pellumo
