// Poster frames of local videos, offscreen with the GStreamer back-end:
//  - one 640 x 360 MJPEG clip from asking to `ready` (goal <= 150 ms), with the GUI thread's CPU
//    time; the same through the media player alone, the path a failed direct grab falls back to;
//  - 20 such clips asked at once until all are ready (goal <= 3 s), with the frames the thumbnailer
//    then holds in memory (goal <= 64 MB).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "bench/support/bench_app.h"
#include "desktop/viewers/video/video_thumbnailer.h"
#include "tests/support/mjpeg_avi.h"

namespace pellumo::desktop {
namespace {

void startApp() {
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  bench::benchApplication("video_posters_bench");
}

QStringList writeClips(const QString& dir, int count) {
  const QByteArray clip = test::mjpegAviBytes(640, 360, 3);
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    // Each its own bytes, so that no file shares a cache name with another.
    const QString path = dir + QStringLiteral("/clip%1.avi").arg(i);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(clip + QByteArray(i + 1, '\0'));
    paths << path;
  }
  return paths;
}

// Runs the event loop until `ready` fired `count` times or 10 s passed. The loop sleeps between
// events, so the GUI thread's CPU time is the thumbnailer's own.
bool waitReady(VideoThumbnailer& thumbs, QSignalSpy& spy, int count) {
  QEventLoop loop;
  QObject::connect(&thumbs, &VideoPosterService::ready, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  while (spy.count() < count && clock.elapsed() < 10000) {
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return spy.count() >= count;
}

void posterOfOneClip(benchmark::State& state, bool direct) {
  startApp();
  QTemporaryDir dir;
  const QStringList clips = writeClips(dir.path(), 1);
  double guiCpu = 0;
  double firstMs = -1;
  for (auto _ : state) {
    // A fresh instance and no JPEG file: the grab itself.
    QTemporaryDir cache;
    const double cpuBefore = bench::threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    {
      VideoThumbnailer thumbs(cache.path(), nullptr);
      thumbs.setDirectGrabEnabled(direct);
      QSignalSpy ready(&thumbs, &VideoPosterService::ready);
      (void)thumbs.thumbnail(clips.first());
      if (!waitReady(thumbs, ready, 1)) state.SkipWithError("no poster");
      state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
      if (firstMs < 0) firstMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    guiCpu += bench::threadCpuSeconds() - cpuBefore;
  }
  state.counters["gui_cpu_ms"] = guiCpu * 1000.0 / static_cast<double>(state.iterations());
  // The first run of the process also loads the media framework's plugins.
  state.counters["first_ms"] = firstMs;
}

void BM_PosterOfOneClip(benchmark::State& state) { posterOfOneClip(state, true); }
// As in the program, where the thumbnailer exists from sign-in on: the first grab after the
// framework's start-up had half a second.
void BM_PosterOfOneClipAfterStartUp(benchmark::State& state) {
  startApp();
  {
    VideoThumbnailer early(QString(), nullptr);
    QThread::msleep(500);
  }
  posterOfOneClip(state, true);
}
BENCHMARK(BM_PosterOfOneClipAfterStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PosterOfOneClip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PosterOfOneClipThroughPlayer(benchmark::State& state) { posterOfOneClip(state, false); }
BENCHMARK(BM_PosterOfOneClipThroughPlayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PostersOfTwentyClips(benchmark::State& state) {
  startApp();
  QTemporaryDir dir;
  const QStringList clips = writeClips(dir.path(), 20);
  double memoryMb = 0;
  for (auto _ : state) {
    QTemporaryDir cache;
    VideoThumbnailer thumbs(cache.path(), nullptr);
    QSignalSpy ready(&thumbs, &VideoPosterService::ready);
    QElapsedTimer clock;
    clock.start();
    for (const QString& clip : clips) (void)thumbs.thumbnail(clip);
    if (!waitReady(thumbs, ready, clips.size())) state.SkipWithError("posters missing");
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    memoryMb = static_cast<double>(thumbs.memoryBytes()) / (1024.0 * 1024.0);
  }
  state.counters["memory_mb"] = memoryMb;
}
BENCHMARK(BM_PostersOfTwentyClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
