// CallAudioIo against a private sound server started by the test: a null sink and a sine source on
// a socket of its own. Skipped where the server program is missing.
#include "desktop/calls/media/call_audio_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

// The server starts before the first test creates the application, so Qt's audio back end finds it
// through PULSE_SERVER when it first connects.
class PrivateSoundServer : public ::testing::Environment {
 public:
  void SetUp() override {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || !dir_.isValid()) return;
    const QString socket = dir_.path() + QStringLiteral("/native");
    qputenv("PULSE_SERVER", QByteArray("unix:") + socket.toUtf8());
    qputenv("PULSE_RUNTIME_PATH", dir_.path().toUtf8());
    qputenv("PULSE_STATE_PATH", dir_.path().toUtf8());
    qputenv("PULSE_COOKIE", (dir_.path() + QStringLiteral("/cookie")).toUtf8());
    const QStringList args = {
        QStringLiteral("-n"),
        QStringLiteral("--daemonize=no"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--disable-shm=yes"),
        QStringLiteral("--system=no"),
        QStringLiteral("--log-level=error"),
        QStringLiteral("-L"),
        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
        QStringLiteral("-L"),
        QStringLiteral("module-null-sink sink_name=speaker rate=48000 channels=1"),
        QStringLiteral("-L"),
        QStringLiteral("module-sine-source source_name=mic rate=48000 frequency=440"),
        QStringLiteral("-L"),
        QStringLiteral("module-always-sink"),
    };
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
    if (!process_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
    running_ = QFileInfo::exists(socket);
  }
  void TearDown() override {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }
  [[nodiscard]] bool running() const { return running_; }

 private:
  QTemporaryDir dir_;
  QProcess process_;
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

}  // namespace
}  // namespace pellumo::desktop
