// The group call mixer and the redundant-audio reader.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/calls/media/rtc/audio_mix.h"

namespace pellumo::desktop {
namespace {

// Two bytes per sample in the machine's own byte order.
QByteArray samples(const std::vector<int16_t>& values) {
  return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 2));
}

// The default of 960 samples makes a full frame of 1920 bytes.
QByteArray frameOf(int16_t value, int count = 960) { return samples(std::vector<int16_t>(size_t(count), value)); }

TEST(AudioMix, ASourceJoinsAtItsSecondFrameAndLeavesWhenEmpty) {
  AudioMix mix;
  mix.queue(1, frameOf(1));
  EXPECT_FALSE(mix.mixing(1));
  EXPECT_TRUE(mix.mix().isEmpty()) << "one frame is queued, not mixed";
  mix.queue(1, frameOf(2));
  EXPECT_TRUE(mix.mixing(1));
  EXPECT_EQ(mix.mix(), frameOf(1)) << "the oldest frame first";
  EXPECT_EQ(mix.mix(), frameOf(2));
  EXPECT_TRUE(mix.mix().isEmpty());
  EXPECT_FALSE(mix.mixing(1));
  mix.queue(1, frameOf(3));
  EXPECT_TRUE(mix.mix().isEmpty()) << "back in only after two new frames";
  mix.queue(1, QByteArray());
  // The empty frame is not queued, so only frame 3 counts towards the two needed to join again.
  EXPECT_EQ(mix.queued(1), 1);
}

TEST(AudioMix, KeepsTheSixNewestFrames) {
  AudioMix mix;
  for (int16_t i = 1; i <= 8; ++i) mix.queue(4, frameOf(i));
  EXPECT_EQ(mix.queued(4), 6);
  // Of eight frames, 1 and 2 were pushed out, so 3 is now the oldest.
  EXPECT_EQ(mix.mix(), frameOf(3));
}

TEST(AudioMix, OneSourcePassesUnchangedAndSeveralAddWithClipping) {
  AudioMix single;
  single.queue(1, frameOf(5, 100));
  single.queue(1, frameOf(5, 100));
  EXPECT_EQ(single.mix(), frameOf(5, 100)) << "even when not 1920 bytes";

  AudioMix mix;
  const QByteArray longFrame = samples({30000, -30000, 7, 7});
  const QByteArray shortFrame = samples({10000, -10000});
  // Two rounds, because a source is mixed only from its second frame on.
  for (int i = 0; i < 2; ++i) {
    mix.queue(1, longFrame);
    mix.queue(2, shortFrame);
  }
  // 30000 + 10000 = 40000 is clipped to 32767, and the negative pair to -32768. The shorter frame
  // adds nothing past its end, so the 7s stay.
  EXPECT_EQ(mix.mix(), samples({32767, -32768, 7, 7}));
  mix.drop(2);
  EXPECT_FALSE(mix.mixing(2));
  EXPECT_EQ(mix.mix(), longFrame);
  // Frames that were already on their way for a dropped source do not bring its queue back.
  mix.queue(2, shortFrame);
  mix.queue(2, shortFrame);
  EXPECT_EQ(mix.queued(2), 0);
  // Source 1 still counts although its queue has just run empty.
  EXPECT_EQ(mix.sources(), 1);
  mix.reset();
  mix.queue(2, shortFrame);
  EXPECT_EQ(mix.queued(2), 1) << "a new call starts afresh";
}

TEST(RedPrimaryPayload, FindsThePrimaryBlockOrNothing) {
  struct Case {
    QByteArray payload;
    QByteArray expected;
  };
  QByteArray oneRedundant = QByteArray::fromHex("ef00000a") + QByteArray::fromHex("6f") + QByteArray(10, 'r') +
                            QByteArray("primary");
  // Besides the two good payloads, the rows cover a header cut short, a redundant block longer
  // than the data, a primary header with nothing behind it, and no bytes at all; each of these
  // gives an empty result.
  const Case cases[] = {
      {oneRedundant, QByteArray("primary")},
      {QByteArray::fromHex("6f") + QByteArray("only"), QByteArray("only")},
      {QByteArray::fromHex("ef00"), {}},
      {QByteArray::fromHex("ef0003ff6f") + QByteArray("short"), {}},
      {QByteArray::fromHex("6f"), {}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(redPrimaryPayload(c.payload), c.expected) << c.payload.toHex().toStdString();
  // The primary data starts after 4 header bytes, 1 primary header byte and 10 redundant bytes,
  // which makes 15.
  EXPECT_EQ(redPrimaryPayload(oneRedundant), oneRedundant.mid(15));
}

}  // namespace
}  // namespace pellumo::desktop
