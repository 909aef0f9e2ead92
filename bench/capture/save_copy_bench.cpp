// "Save as" of a received file of 1 GiB, offscreen, the dialog answered at once:
//  - as a viewer saves it: the copy on a worker, with the longest GUI-thread turn from the click until
//    the window is told "saved" (goal <= 16.7 ms), and the time until then;
//  - for reference, the same copy made in one GUI-thread turn, as saving did before.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <optional>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "desktop/capture/capture_save.h"
#include "desktop/host/file_copy.h"

namespace pellumo::desktop {
namespace {

constexpr qint64 kFileBytes = qint64(1) << 30;

QTemporaryDir& scratch() {
  static QTemporaryDir dir(qEnvironmentVariable("PELLUMO_BENCH_TMP", QDir::tempPath()) +
                           QStringLiteral("/pellumo-save-copy-XXXXXX"));
  return dir;
}

// Pseudo-random bytes, written a mebibyte at a time.
const QString& receivedFile() {
  static const QString path = [] {
    const QString file = QDir(scratch().path()).filePath(QStringLiteral("received.bin"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return QString();
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < kFileBytes; written += block.size()) {
      for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(block.data() + i, &x, 8);
      }
      if (out.write(block) != block.size()) return QString();
    }
    return file;
  }();
  return path;
}

QString targetPath() { return QDir(scratch().path()).filePath(QStringLiteral("saved.bin")); }

// The application made and the received file written; false (the run told why) without room for it.
bool readyToSave(benchmark::State& state) {
  bench::benchApplication("pellumo_save_copy_bench");
  if (!receivedFile().isEmpty()) return true;
  state.SkipWithError("no room for the 1 GiB file");
  return false;
}

void BM_SaveAsOfAReceivedFile(benchmark::State& state) {
  if (!readyToSave(state)) return;
  const QString target = targetPath();
  setSavePathDialog([target](QWidget*, const QString&, const QString&, const QString&) { return target; });
  QWidget window;
  bench::GuiTurns turns;
  double longestMs = 0;
  double longestCpuMs = 0;
  int saved = 1;
  for (auto _ : state) {
    QFile::remove(target);
    std::optional<bool> told;
    QElapsedTimer clock;
    turns.start();
    clock.start();
    (void)saveFileCopyAs(&window, QStringLiteral("Save as"), receivedFile(), QStringLiteral("received.bin"),
                         [&told](bool ok) { told = ok; });
    const bool ended = bench::runEventsUntil([&told] { return told.has_value(); }, 600'000);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    turns.stop();
    longestMs = std::max(longestMs, turns.longestMs());
    longestCpuMs = std::max(longestCpuMs, turns.longestCpuMs());
    if (!ended || !*told || QFileInfo(target).size() != kFileBytes) saved = 0;
  }
  setSavePathDialog({});
  QFile::remove(target);
  state.counters["longest_turn_ms"] = longestMs;
  state.counters["longest_turn_cpu_ms"] = longestCpuMs;
  state.counters["saved"] = saved;
}
BENCHMARK(BM_SaveAsOfAReceivedFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The copy in one turn: the whole of it is the GUI thread's longest turn.
void BM_SaveAsCopyOnTheGuiThread(benchmark::State& state) {
  if (!readyToSave(state)) return;
  const QString target = targetPath();
  int saved = 1;
  for (auto _ : state) {
    QFile::remove(target);
    if (!copyFileReplacing(receivedFile(), target)) saved = 0;
  }
  QFile::remove(target);
  state.counters["saved"] = saved;
}
BENCHMARK(BM_SaveAsCopyOnTheGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
