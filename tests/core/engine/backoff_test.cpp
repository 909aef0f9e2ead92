/*
 * Checks the delays that Backoff produces, mostly by handing it a constant or counted random
 * source so that the results are exact. Two further tests use the real random source and can
 * therefore only check ranges.
 */
#include "core/engine/backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellumo {
namespace {

std::vector<int64_t> delays(double u, int count) {
  Backoff backoff(Backoff::Options{}, [u] { return u; });
  std::vector<int64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(backoff.next());
  return out;
}

TEST(Backoff, JitterTableAtTheEdgesOfTheRandomSource) {
  struct Case {
    double u;
    std::vector<int64_t> expected;
  };
  // The base doubles from 1000 and is scaled by 0.8 at u = 0 up to nearly 1.2. The seventh base,
  // 64000, is capped at 60000 before scaling, hence 48000 in the first row; the last row shows the
  // result capped again. Fractions are cut: 1199.9996 gives 1199.
  const Case cases[] = {
      {0.0, {800, 1600, 3200, 6400, 12800, 25600, 48000, 48000}},
      {0.5, {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
      {0.999999, {1199, 2399, 4799, 9599, 19199, 38399, 60000, 60000}},
  };
  for (const Case& c : cases) EXPECT_EQ(delays(c.u, 8), c.expected) << c.u;
}

TEST(Backoff, CallsTheSourceOncePerDelayAndResetRestarts) {
  int calls = 0;
  Backoff backoff(Backoff::Options{}, [&calls] {
    ++calls;
    return 0.5;
  });
  EXPECT_EQ(backoff.next(), 1000);
  EXPECT_EQ(backoff.next(), 2000);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(backoff.attempt(), 2);
  backoff.reset();
  EXPECT_EQ(backoff.next(), 1000);
}

TEST(Backoff, DefaultSourceStaysWithinTheJitterBandAndTheCap) {
  Backoff backoff(Backoff::Options{}, {});
  for (int i = 0; i < 40; ++i) {
    const int64_t d = backoff.next();
    EXPECT_LE(d, 60000);
    if (i == 0) {
      EXPECT_GE(d, 800);
      EXPECT_LT(d, 1200);
    }
    // From the seventh delay on the base sits at the cap, so the lowest result is 60000 * 0.8.
    if (i >= 6) {
      EXPECT_GE(d, 48000);
    }
  }
}

TEST(Backoff, UniformJitterIsInTheHalfOpenUnitInterval) {
  double lo = 1.0, hi = 0.0;
  for (int i = 0; i < 10000; ++i) {
    const double u = uniformJitter();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_LT(lo, 0.01);
  EXPECT_GT(hi, 0.99);
}

}  // namespace
}  // namespace pellumo
