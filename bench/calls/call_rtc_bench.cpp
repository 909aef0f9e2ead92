// The WebRTC media on 127.0.0.1: set-up and ICE restart until both sides are connected, the GUI
// thread's share of stop and restart, camera image normalising and the group call mixer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "desktop/calls/media/call_video_source.h"
#include "desktop/calls/media/rtc/audio_mix.h"
#include "desktop/calls/media/rtc/call_media_rtc.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "tests/desktop/calls/rtc_fakes.h"

namespace {

using namespace pellumo::desktop;
using pellumo::desktop::test::FakeAudioIo;

// Made on the first call and kept in a static, so later calls get the same application. The
// argument count and array are static because QApplication holds references to them for as long as
// it lives, and the object is never deleted.
QApplication& app() {
  static int argc = 1;
  static char name[] = "pellumo_calls_rtc_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    // Qt picks its platform plugin while the application is constructed, so the variable has to be
    // set before the next line.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *application;
}

// Spins the event loop until done() holds or more than ms milliseconds have passed. The condition
// is tested before the clock, so one that already holds returns true without handling events.
// processEvents() does not sleep when nothing is pending, which keeps added delay out of the
// measured times.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Two media ends joined back to back: what one signals is passed straight to the other, with no
// server between. The lambdas capture this, so a Pair must stay where it was constructed.
struct Pair {
  std::unique_ptr<CallMediaRtc> a;
  std::unique_ptr<CallMediaRtc> b;
  int connectedA = 0;
  int connectedB = 0;

  Pair() {
    a = std::make_unique<CallMediaRtc>(nullptr, new FakeAudioIo(600));
    b = std::make_unique<CallMediaRtc>(nullptr, new FakeAudioIo(1500));
    QObject::connect(a.get(), &CallMedia::localDescription, [this](const QString& type, const QString& sdp) {
      // Descriptions of other types are dropped here, as they are on the way back, so offers
      // travel from a to b and answers from b to a.
      if (type == QLatin1String("offer")) b->acceptOffer(sdp);
    });
    QObject::connect(b.get(), &CallMedia::localDescription, [this](const QString& type, const QString& sdp) {
      if (type == QLatin1String("answer")) a->applyAnswer(sdp);
    });
    QObject::connect(a.get(), &CallMedia::localCandidate,
                     [this](const QString& c, const QString& mid, int i) { b->addRemoteCandidate(c, mid, i); });
    QObject::connect(b.get(), &CallMedia::localCandidate,
                     [this](const QString& c, const QString& mid, int i) { a->addRemoteCandidate(c, mid, i); });
    QObject::connect(a.get(), &CallMedia::connected, [this] { ++connectedA; });
    QObject::connect(b.get(), &CallMedia::connected, [this] { ++connectedB; });
  }

  // The counters add up over the pair's life and are not reset, so times is a running total: 1
  // after the first set-up, 2 after one restart. It gives up after 10 seconds.
  bool connect(int times) {
    return waitFor([&] { return connectedA >= times && connectedB >= times; }, 10000);
  }

  // Both sides started and A's offer out; true once both are connected.
  bool call(bool video) {
    a->start({}, video);
    b->start({}, video);
    // Both ends are started before this, as the offer it leads to is handed directly to b.
    a->createOffer();
    return connect(1);
  }
};

void BM_CallSetupToConnected(benchmark::State& state) {
  app();
  RtcPeer::setTestLoopbackOnly(true);
  for (auto _ : state) {
    Pair pair;
    // The clock starts once the pair is built, and the pair is destroyed after the time is stored,
    // so neither is part of the result.
    QElapsedTimer timer;
    timer.start();
    if (!pair.call(false)) {
      state.SkipWithError("no connection");
      return;
    }
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
  }
}
// Sorts a copy and takes the element at 95 % of the last index, rounded down. Twelve values give
// 11 * 0.95 = 10.45, so index 10, the second largest. The list must not be empty.
double p95(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[size_t(double(sorted.size() - 1) * 0.95)];
}

// One iteration in each of 12 repetitions makes every sample a single set-up. More iterations
// would be averaged before p95 sees them.
BENCHMARK(BM_CallSetupToConnected)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(12)
    ->ComputeStatistics("p95", p95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_RestartIceToConnected(benchmark::State& state) {
  app();
  RtcPeer::setTestLoopbackOnly(true);
  Pair pair;
  if (!pair.call(false)) {
    state.SkipWithError("no connection");
    return;
  }
  // call() has already brought both counters to 1, so the first restart waits for 2.
  int round = 1;
  double guiMs = 0;
  for (auto _ : state) {
    ++round;
    QElapsedTimer timer;
    timer.start();
    pair.a->restartIce();
    // Read before the wait, so it holds the restartIce() call alone. The same timer runs on to the
    // reconnection.
    guiMs = std::max(guiMs, double(timer.nsecsElapsed()) / 1e6);
    if (!pair.connect(round)) {
      state.SkipWithError("no reconnection");
      return;
    }
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["restartIce_gui_ms_max"] = guiMs;
}
BENCHMARK(BM_RestartIceToConnected)
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(4)
    ->ComputeStatistics("p95", p95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_StopOnGuiThread(benchmark::State& state) {
  app();
  RtcPeer::setTestLoopbackOnly(true);
  for (auto _ : state) {
    // Connecting can take up to 10 seconds and is kept off the clock.
    state.PauseTiming();
    Pair pair;
    if (!pair.call(true)) {
      state.SkipWithError("no connection");
      return;
    }
    state.ResumeTiming();
    pair.a->stop();
    state.PauseTiming();
    pair.b->stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StopOnGuiThread)->Iterations(8)->Unit(benchmark::kMillisecond);

// Making a peer connection and its first track, on the calling thread.
void BM_PeerCreation(benchmark::State& state) {
  app();
  double createMs = 0;
  double trackMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto peer = RtcPeer::create({}, {});
    createMs += double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    RtcTrackInit init{"audio", "OPUS", 111, 48000, 1234, "pellumo", "s", "t", false};
    auto track = peer->addTrack(init);
    trackMs += double(timer.nsecsElapsed()) / 1e6;
    // Closing falls outside both counters but inside the benchmark's own time, so the two do not
    // add up to it.
    peer->close();
  }
  state.counters["create_ms"] = createMs / double(state.iterations());
  state.counters["add_track_ms"] = trackMs / double(state.iterations());
}
BENCHMARK(BM_PeerCreation)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_NormaliseCameraImage720p(benchmark::State& state) {
  QImage image(1280, 720, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  for (auto _ : state) benchmark::DoNotOptimize(normaliseCameraImage(image));
}
BENCHMARK(BM_NormaliseCameraImage720p)->Unit(benchmark::kMillisecond);

void BM_MixAudioFrame(benchmark::State& state) {
  const int sources = int(state.range(0));
  std::vector<QByteArray> frames;
  for (int s = 0; s < sources; ++s) {
    QByteArray frame(1920, Qt::Uninitialized);
    auto* samples = reinterpret_cast<int16_t*>(frame.data());
    // The step s + 3 gives each source its own ramp between -2000 and 1999: sample 10 is -1970 for
    // source 0 and -1960 for source 1. Even 16 of them added up stay within -32000 to 31984,
    // inside the 16-bit range.
    for (int i = 0; i < 960; ++i) samples[i] = int16_t((i * (s + 3)) % 4000 - 2000);
    frames.push_back(frame);
  }
  AudioMix mix;
  // Two frames are queued ahead for each source, and every iteration queues one more before
  // mixing, so the first mix() comes after three.
  for (int s = 0; s < sources; ++s) {
    mix.queue(s, frames[size_t(s)]);
    mix.queue(s, frames[size_t(s)]);
  }
  for (auto _ : state) {
    for (int s = 0; s < sources; ++s) mix.queue(s, frames[size_t(s)]);
    benchmark::DoNotOptimize(mix.mix());
  }
}
BENCHMARK(BM_MixAudioFrame)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

// This main() makes no Qt application, which is why the benchmarks that need one call app() first.
BENCHMARK_MAIN();
