/*
 * Drives the message sound with a clock moved by hand and checks when play() reports a sound, what
 * the sound switch changes and what the effect and its wave hold. The fixture owns the time: a
 * NotifySound gets a callback that reads `now`, so a test crosses the one-second window by adding
 * milliseconds instead of sleeping. Each test calls drain() after its last sound, while the
 * NotifySound still exists.
 */
#include "desktop/ui/notify_sound.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSettings>
#include <QSoundEffect>

#include "desktop/ui/notify_preferences.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

class NotifySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    QSettings().remove(QStringLiteral("notify"));
  }
  void TearDown() override { QSettings().remove(QStringLiteral("notify")); }

  // Qt 6.4 deadlocks at exit when a sample is still being decoded: let each load finish.
  static void drain(const NotifySound& sound) {
    QSoundEffect* effect = sound.effect();
    // The effect is null until a sound has been played, and then no load is under way.
    if (effect == nullptr) return;
    testing::TestPeer::waitFor([effect] {
      return effect->status() == QSoundEffect::Ready || effect->status() == QSoundEffect::Error;
    });
  }

  // Milliseconds. The callback captures the fixture and reads this at each call, so a later change
  // reaches sounds that already exist.
  std::int64_t now = 5000;
  NotifySound::Clock clock() {
    return [this] { return now; };
  }
};

// The window is open at its end: after a sound at 5000, a request at 5999 is refused and one at
// 6000 plays.
TEST_F(NotifySoundTest, PlaysAtMostOncePerSecond) {
  struct Case {
    std::int64_t gap;
    bool second;
  } cases[] = {{0, false}, {999, false}, {1000, true}, {60000, true}};
  for (const Case& c : cases) {
    NotifySound sound(nullptr, clock());
    now = 5000;
    EXPECT_TRUE(sound.play());
    now += c.gap;
    EXPECT_EQ(sound.play(), c.second) << c.gap;
    drain(sound);
  }
}

// Sound at 5000, refusal at 5600, sound at 6000. Had the refusal restarted the window, the last
// request would come 400 ms into it and fail.
TEST_F(NotifySoundTest, WindowCountsFromTheLastSoundNotTheLastRequest) {
  NotifySound sound(nullptr, clock());
  EXPECT_TRUE(sound.play());
  now += 600;
  EXPECT_FALSE(sound.play());
  now += 400;  // 1000 ms after the sound, 400 after the refused request
  EXPECT_TRUE(sound.play());
  drain(sound);
}

// The refused request at 6500 must leave no trace: counted from it, the one at 6600 would be only
// 100 ms later and would be refused.
TEST_F(NotifySoundTest, SwitchedOffNeitherSoundsNorRestartsTheWindow) {
  NotifySound sound(nullptr, clock());
  EXPECT_TRUE(sound.play());
  setMessageSoundEnabled(false);
  now += 1500;
  EXPECT_FALSE(sound.play());
  setMessageSoundEnabled(true);
  now += 100;  // 1600 ms after the last sound
  EXPECT_TRUE(sound.play());
  drain(sound);
}

TEST_F(NotifySoundTest, EffectIsCreatedOnTheFirstSoundFromTheBuiltInWave) {
  NotifySound sound(nullptr, clock());
  EXPECT_EQ(sound.effect(), nullptr);
  setMessageSoundEnabled(false);
  EXPECT_FALSE(sound.play());
  EXPECT_EQ(sound.effect(), nullptr);
  setMessageSoundEnabled(true);
  ASSERT_TRUE(sound.play());
  ASSERT_NE(sound.effect(), nullptr);
  drain(sound);
  // drain() also returns on Error, so the status has to be checked apart.
  EXPECT_EQ(sound.effect()->status(), QSoundEffect::Ready);  // the built-in wave decodes
  EXPECT_EQ(sound.effect()->parent(), &sound);
  EXPECT_EQ(sound.effect()->source(), QUrl("qrc:/app/notify.wav"));
  // Without any audio device Qt reports the idle sink's volume instead of the effect's.
  if (!QMediaDevices::audioOutputs().isEmpty()) {
    EXPECT_NEAR(sound.effect()->volume(), 0.6, 1e-6);
  }

  QFile wav(":/app/notify.wav");
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  const QByteArray data = wav.readAll();
  // The reads below reach byte 43, the last of a 44-byte header.
  ASSERT_GE(data.size(), 44);
  EXPECT_EQ(data.left(4), "RIFF");
  EXPECT_EQ(data.mid(8, 4), "WAVE");
  // Little-endian whatever the host. The quint8 casts keep a byte above 0x7F from turning negative
  // where char is signed.
  auto u16 = [&data](int at) { return quint8(data[at]) | (quint8(data[at + 1]) << 8); };
  auto u32 = [&](int at) { return quint32(u16(at)) | (quint32(u16(at + 2)) << 16); };
  EXPECT_EQ(u16(20), 1);        // PCM
  EXPECT_EQ(u16(22), 1);        // mono
  EXPECT_EQ(u32(24), 44100u);   // sample rate
  EXPECT_EQ(u16(34), 16);       // bits per sample
  // Byte 40 holds the size of the sample data, at two bytes a sample: 0.34 s is 0.34 * 44100 * 2 =
  // 29988 bytes.
  EXPECT_NEAR(u32(40) / 2.0 / 44100.0, 0.34, 0.005);  // duration
}

}  // namespace
}  // namespace pellumo::desktop
