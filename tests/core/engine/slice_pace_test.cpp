#include "core/engine/slice_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellumo {
namespace {

struct Slice {
  size_t count;
  int64_t tookMs;
  size_t next;  // the messages the next slice may take
};

// Each case starts from a fresh pace and notes its slices in order.
TEST(SlicePace, TheNextSliceFollowsTheMeasuredCostWithinItsBounds) {
  struct Case {
    const char* what;
    std::vector<Slice> slices;
  };
  const Case cases[] = {
      {"within the aim it stays at the most", {{1000, 20, 1000}, {1000, 50, 1000}}},
      {"twice the aim halves it", {{1000, 100, 500}}},
      {"in proportion to the rate", {{1000, 80, 625}, {625, 125, 250}}},
      {"never below the least", {{1000, 5000, 100}, {100, 5000, 100}}},
      {"never above what the last allowed, however many one entry brought", {{1000, 100, 500}, {2000, 60, 500}}},
      {"grows back at most doubling", {{1000, 1000, 100}, {100, 10, 200}, {200, 0, 400}, {400, 1, 800}, {800, 1, 1000}}},
      {"a clock set back counts as quick", {{1000, 1000, 100}, {100, -60000, 200}}},
      {"a short slice at a frame's end measures its own rate", {{1000, 100, 500}, {10, 60, 100}}},
      {"an empty slice counts as one entry", {{0, 100, 100}}},
  };
  for (const Case& c : cases) {
    SlicePace pace;
    EXPECT_EQ(pace.messages(), SlicePace::kMostMessages) << c.what;
    for (const Slice& slice : c.slices) {
      pace.noteSlice(slice.count, slice.tookMs);
      EXPECT_EQ(pace.messages(), slice.next) << c.what << ": " << slice.count << " in " << slice.tookMs << " ms";
    }
  }
}

// The bytes a slice may take shrink and grow with its messages, from the most down to a tenth.
TEST(SlicePace, TheBytesFollowTheMessages) {
  SlicePace pace;
  EXPECT_EQ(pace.bytes(), SlicePace::kMostBytes);
  pace.noteSlice(1000, 100);
  EXPECT_EQ(pace.bytes(), SlicePace::kMostBytes / 2);
  pace.noteSlice(1000, 100000);
  EXPECT_EQ(pace.bytes(), SlicePace::kMostBytes / 10);
}

}  // namespace
}  // namespace pellumo
