// The audio devices of calls and voice messages against a private sound server started by the test:
// a null speaker and a microphone hearing a tone, on a socket of its own. Skipped where the server
// program is missing.
#include "desktop/calls/media/call_audio_io.h"

#include "desktop/calls/media/audio_frames.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "desktop/chat/composer/qt_voice_capture.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_server.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;
using test::SoundServer;

// The server starts before the first test creates the application, so Qt's audio back end finds it
// through PULSE_SERVER when it first connects.
class PrivateSoundServer : public ::testing::Environment {
 public:
  void SetUp() override {
    running_ = server_.start(SoundServer::sineMicrophone(440));
    if (!running_) return;
    for (const auto& [name, value] : server_.environment()) qputenv(name.constData(), value);
  }
  void TearDown() override { server_.stop(); }
  [[nodiscard]] bool running() const { return running_; }
  // The server ends and, a moment later, comes back on the same socket, as after a crash.
  void stop() { server_.stop(); }
  bool startAgain() { return server_.start(SoundServer::sineMicrophone(440)); }

 private:
  SoundServer server_;
  bool running_ = false;
};

PrivateSoundServer* server = nullptr;

[[maybe_unused]] const bool registered = [] {
  server = new PrivateSoundServer;
  ::testing::AddGlobalTestEnvironment(server);
  return true;
}();

TEST(CallAudioIoDevice, CapturesTheToneInWholeFrames) {
  if (!server->running()) GTEST_SKIP() << "no pulseaudio on this machine";
  test::qtApp();
  CallAudioIo io;
  QList<QByteArray> frames;
  QObject::connect(&io, &CallAudioIo::frameCaptured, [&](const QByteArray& pcm) { frames.append(pcm); });
  ASSERT_TRUE(io.start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.size() >= 10; }, 8000));
  for (const QByteArray& frame : frames) ASSERT_EQ(frame.size(), 1920);

  // A 440 Hz tone: crossings of zero about 2 x 440 x 0.02 = 17.6 per frame, and real amplitude.
  const QByteArray& frame = frames.back();
  const auto* samples = reinterpret_cast<const qint16*>(frame.constData());
  int crossings = 0;
  int peak = 0;
  for (int i = 1; i < 960; ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(int(samples[i])));
  }
  EXPECT_GE(crossings, 14);
  EXPECT_LE(crossings, 21);
  EXPECT_GT(peak, 1000);

  // Playback takes a frame while the speaker has room, and never blocks.
  io.play(frame);
  io.stop();
  const int captured = int(frames.size());
  TestPeer::waitFor([] { return false; }, 200);
  EXPECT_EQ(frames.size(), captured);  // nothing after stop
  io.stop();                           // harmless twice
  EXPECT_TRUE(io.start());             // reopens
  io.stop();
}

// What the speaker plays meanwhile, read from its monitor as 16-bit samples.
class SpeakerRecorder {
 public:
  SpeakerRecorder() {
    recorder_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder_.start(QStringLiteral("parec"), {"--device=speaker.monitor", "--raw", "--format=s16le", "--rate=48000",
                                              "--channels=1", "--latency-msec=20"});
  }
  ~SpeakerRecorder() {
    recorder_.terminate();
    recorder_.waitForFinished(3000);
  }
  SpeakerRecorder(const SpeakerRecorder&) = delete;
  SpeakerRecorder& operator=(const SpeakerRecorder&) = delete;

  // Until the recorder hears the speaker (its silence included).
  bool connected() {
    return TestPeer::waitFor([&] {
      take();
      return recorded_.size() >= 9600;
    }, 8000);
  }
  // Blocks of 20 ms at least this loud in what was recorded since the last call.
  int loudBlocks(int ms) {
    recorded_.clear();
    TestPeer::waitFor([&] {
      take();
      return false;
    }, ms);
    std::vector<qint16> samples(size_t(recorded_.size()) / 2);
    std::memcpy(samples.data(), recorded_.constData(), samples.size() * 2);
    int loud = 0;
    for (size_t start = 0; start + 960 <= samples.size(); start += 960) {
      double energy = 0;
      for (size_t i = start; i < start + 960; ++i) energy += double(samples[i]) * samples[i];
      if (std::sqrt(energy / 960) >= 1000) ++loud;
    }
    return loud;
  }

 private:
  void take() { recorded_ += recorder_.readAllStandardOutput(); }
  QProcess recorder_;
  QByteArray recorded_;
};

// Twelve frames of a 660 Hz tone, as a burst from the network brings them.
void playBurst(CallAudioIo& io) {
  for (int frame = 0; frame < int(kCallAudioPlaybackQueueBytes / kCallAudioFrameBytes); ++frame) {
    QByteArray pcm(kCallAudioFrameBytes, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < 960; ++i)
      samples[i] = qint16(8000 * std::sin(2 * std::numbers::pi * 660 * (frame * 960 + i) / 48000.0));
    io.play(pcm);
  }
}

// Frames from the network come in bursts: a burst as long as the speaker's queue plays whole and
// at once, heard on the speaker's monitor.
TEST(CallAudioIoDevice, ABurstOfReceivedFramesPlaysWhole) {
  if (!server->running()) GTEST_SKIP() << "no pulseaudio on this machine";
  if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) GTEST_SKIP() << "parec is not installed";
  test::qtApp();
  CallAudioIo io;
  ASSERT_TRUE(io.start());
  // The recorder takes a moment to connect; the burst comes once it hears the speaker.
  SpeakerRecorder speaker;
  ASSERT_TRUE(speaker.connected());
  playBurst(io);
  // The speaker plays nothing else, so every loud 20 ms block is the burst's.
  const int loud = speaker.loudBlocks(1200);
  io.stop();
  constexpr int kFrames = int(kCallAudioPlaybackQueueBytes / kCallAudioFrameBytes);
  EXPECT_GE(loud, kFrames - 1) << "of " << kFrames << " frames";
  EXPECT_LE(loud, kFrames + 1);
}

// A call on a machine without a usable microphone: nothing is captured, and what the peer says
// still plays.
TEST(CallAudioIoDevice, WithoutAMicrophoneTheSpeakerStillPlays) {
  if (!server->running()) GTEST_SKIP() << "no pulseaudio on this machine";
  if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) GTEST_SKIP() << "parec is not installed";
  test::qtApp();
  class NoMicrophone : public CallAudioIo {
   protected:
    Capture openCapture() override { return {}; }
  } io;
  int frames = 0;
  QObject::connect(&io, &CallAudioIo::frameCaptured, [&frames] { ++frames; });
  EXPECT_FALSE(io.start());
  EXPECT_FALSE(io.hasMicrophone());
  EXPECT_TRUE(io.hasSpeaker());
  SpeakerRecorder speaker;
  ASSERT_TRUE(speaker.connected());
  playBurst(io);
  EXPECT_GE(speaker.loudBlocks(1200), 10) << "of the burst's 12 frames";
  EXPECT_EQ(frames, 0);
  io.stop();
}

// The sound server goes away during a call and comes back: the microphone says it went and came
// back, capture goes on, and the speaker plays again, without a new start.
TEST(CallAudioIoDevice, ASoundServerThatRestartsIsUsedAgainOnceItIsBack) {
  if (!server->running()) GTEST_SKIP() << "no pulseaudio on this machine";
  if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) GTEST_SKIP() << "parec is not installed";
  test::qtApp();
  CallAudioIo io;
  int frames = 0;
  QList<bool> changes;
  QObject::connect(&io, &CallAudioIo::frameCaptured, [&frames] { ++frames; });
  QObject::connect(&io, &CallAudioIo::microphoneChanged, [&changes](bool available) { changes.append(available); });
  ASSERT_TRUE(io.start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames >= 10; }, 8000));

  server->stop();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !changes.isEmpty(); }, 8000));
  EXPECT_EQ(changes, QList<bool>{false});
  EXPECT_FALSE(io.hasMicrophone());
  EXPECT_FALSE(io.hasSpeaker());
  ASSERT_TRUE(server->startAgain());

  ASSERT_TRUE(TestPeer::waitFor([&] { return io.hasMicrophone() && io.hasSpeaker(); }, 15000));
  EXPECT_EQ(changes, (QList<bool>{false, true}));
  const int before = frames;
  EXPECT_TRUE(TestPeer::waitFor([&] { return frames >= before + 10; }, 8000)) << "capture goes on";
  SpeakerRecorder speaker;
  ASSERT_TRUE(speaker.connected());
  playBurst(io);
  EXPECT_GE(speaker.loudBlocks(1200), 10) << "the speaker plays again";
  io.stop();
}

// Counts the deliveries of events posted to it: one delivered while an object is deleted means the
// deletion ran the event loop.
class PostedEventProbe : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) ++delivered;
    return QObject::event(event);
  }
  int delivered = 0;
};

struct RunningDeviceCase {
  const char* name;
  // Starts the device inside `owner`; false when it did not start.
  std::function<bool(QObject* owner, const QString& folder)> start;
};

// Qt's PulseAudio source and sink, and a recorder that is recording, run the event loop inside their
// destructors: their owner's deletion must not destroy them there and then, but leave them to a
// deletion of their own, outside any other.
TEST(AudioDevicesOfCallsAndVoiceMessages, DeletingTheOwnerOfARunningDeviceRunsNoEventLoop) {
  if (!server->running()) GTEST_SKIP() << "no pulseaudio on this machine";
  test::qtApp();
  const std::vector<RunningDeviceCase> cases = {
      {"call microphone and speaker",
       [](QObject* owner, const QString&) {
         auto* io = new CallAudioIo(owner);
         return io->start();
       }},
      {"voice message recorder",
       [](QObject* owner, const QString& folder) {
         auto* capture = new QtVoiceCapture(owner);
         bool started = false;
         QObject::connect(capture, &VoiceCaptureBackend::recordingStarted, [&started] { started = true; });
         capture->record(folder + QStringLiteral("/voice"), VoiceFormat::OggOpus);
         return TestPeer::waitFor([&] { return started; }, 8000);
       }},
  };
  for (const RunningDeviceCase& row : cases) {
    SCOPED_TRACE(row.name);
    QTemporaryDir folder;
    auto owner = std::make_unique<QObject>();
    ASSERT_TRUE(row.start(owner.get(), folder.path()));
    TestPeer::waitFor([] { return false; }, 200);

    PostedEventProbe probe;
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    owner.reset();
    EXPECT_EQ(probe.delivered, 0);
    // The device goes on the next turns of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestPeer::waitFor([] { return false; }, 200);
    EXPECT_EQ(probe.delivered, 1);
  }
}

}  // namespace
}  // namespace pellumo::desktop
