/*
 * Feeds reads of uneven size to takeAudioFrames and checks that it cuts off whole 1920-byte frames
 * while `pending` carries the remainder into the next read.
 */
#include "desktop/calls/media/audio_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellumo::desktop {
namespace {

TEST(AudioFrames, ChunkerHandsOutWholeFramesAndKeepsTheRest) {
  const struct {
    std::vector<int> reads;
    std::vector<int> framesPerRead;
    int left;
  } cases[] = {
      {{3000, 840}, {1, 1}, 0},
      {{3840}, {2}, 0},
      {{1919, 1}, {0, 1}, 0},
      {{100, 100, 100}, {0, 0, 0}, 300},
      {{0}, {0}, 0},
      {{1920 * 5 + 7}, {5}, 7},
  };
  for (const auto& c : cases) {
    QByteArray pending;
    QByteArray all;
    QByteArray out;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      QByteArray read(c.reads[i], '\0');
      // The byte pattern runs on across reads. Its period of 251 does not divide 1920, so a lost
      // or swapped frame changes the bytes. Reads of 3000 and 840 give one frame each: 1080 bytes
      // wait, then 1080 + 840 = 1920.
      for (int k = 0; k < read.size(); ++k) read[k] = char((all.size() + k) % 251);
      all += read;
      const QList<QByteArray> frames = takeAudioFrames(pending, read);
      EXPECT_EQ(frames.size(), c.framesPerRead[i]);
      for (const QByteArray& frame : frames) {
        EXPECT_EQ(frame.size(), kCallAudioFrameBytes);
        out += frame;
      }
      EXPECT_LT(pending.size(), kCallAudioFrameBytes);
    }
    EXPECT_EQ(pending.size(), c.left);
    EXPECT_EQ(out + pending, all);  // nothing lost, nothing reordered
  }
}


}  // namespace
}  // namespace pellumo::desktop
