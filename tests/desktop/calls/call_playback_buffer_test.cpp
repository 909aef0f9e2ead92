#include "desktop/calls/media/call_playback_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellumo::desktop {
namespace {

// Whole 16-bit samples numbered from `first`, so that order and losses show.
QByteArray samples(int first, int count) {
  QByteArray pcm(count * 2, Qt::Uninitialized);
  auto* out = reinterpret_cast<qint16*>(pcm.data());
  for (int i = 0; i < count; ++i) out[i] = qint16(first + i);
  return pcm;
}

TEST(CallPlaybackBuffer, KeepsOrderAndDropsTheOldestBeyondItsBound) {
  const struct {
    const char* name;
    std::vector<int> pushes;  // sample counts, numbered on from each other
    int capacitySamples;
    int firstKept;
    int keptSamples;
  } cases[] = {
      {"within the bound", {100, 100}, 300, 1, 200},
      {"exactly full", {150, 150}, 300, 1, 300},
      {"one over", {150, 151}, 300, 2, 300},
      {"many frames behind", {100, 100, 100, 100, 100}, 300, 201, 300},
      {"one chunk larger than the bound", {1000}, 300, 701, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallPlaybackBuffer buffer(c.capacitySamples * 2);
    int next = 1;
    for (int count : c.pushes) {
      buffer.push(samples(next, count));
      next += count;
      EXPECT_LE(buffer.queued(), buffer.capacity());
    }
    ASSERT_EQ(buffer.queued(), c.keptSamples * 2);
    EXPECT_EQ(buffer.read(buffer.queued()), samples(c.firstKept, c.keptSamples));
    EXPECT_EQ(buffer.queued(), 0);
  }
}

TEST(CallPlaybackBuffer, ADrainedQueueReadsAsSilenceSoTheSpeakerKeepsGoing) {
  CallPlaybackBuffer buffer(1920 * 12);
  EXPECT_GE(buffer.bytesAvailable(), 1920);
  EXPECT_EQ(buffer.read(8), QByteArray(8, '\0'));

  // What waits comes first, the rest of the read is silence, and a later frame plays at once.
  buffer.push(samples(1, 3));
  EXPECT_EQ(buffer.read(10), samples(1, 3) + QByteArray(4, '\0'));
  EXPECT_EQ(buffer.read(4), QByteArray(4, '\0'));
  buffer.push(samples(7, 2));
  EXPECT_EQ(buffer.read(4), samples(7, 2));
  EXPECT_GE(buffer.bytesAvailable(), 1920);

  // Reads and pushes keep to whole samples: an odd byte is neither read nor queued.
  EXPECT_EQ(buffer.read(5).size(), 4);
  buffer.push(samples(9, 1) + QByteArray(1, 'x'));
  EXPECT_EQ(buffer.queued(), 2);
}

}  // namespace
}  // namespace pellumo::desktop
