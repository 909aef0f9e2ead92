// The settings window's storage section and the Me area's build, offscreen:
//  - showing the storage figures with 50,000 files in the data folder: the time the GUI thread is
//    held by the call (goal: at most 16 ms) and counter "arrive_ms", until the figures show
//    (goal: at most 2 s);
//  - building the Me area: the language names of the first build against a later one in the same
//    process (counter "later_share": later / first, goal at most 0.1).

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "bench/support/bench_app.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"

namespace pellumo::desktop {
namespace {

constexpr int kFiles = 50000;

const I18n& english() {
  static const I18n tables = [] {
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return tables;
}

// A data folder of 50,000 small files in 100 folders, made once per process.
const QString& bigDataFolder() {
  static QTemporaryDir dir;
  static const bool made = [] {
    for (int folder = 0; folder < 100; ++folder) {
      const QString path = dir.filePath(QStringLiteral("files/f%1").arg(folder));
      QDir().mkpath(path);
      for (int file = 0; file < kFiles / 100; ++file) {
        QFile out(path + QStringLiteral("/%1_x.bin").arg(file));
        if (out.open(QIODevice::WriteOnly)) out.write("0123456789", 10);
      }
    }
    return true;
  }();
  (void)made;
  static const QString path = dir.path();
  return path;
}

void BM_StorageFiguresWithManyFiles(benchmark::State& state) {
  bench::benchApplication("settings-bench");
  const QString data = bigDataFolder();
  double arriveMs = 0;
  for (auto _ : state) {
    StorageSection section(english());
    QSignalSpy shown(&section, &StorageSection::usageShown);
    QElapsedTimer arrive;
    arrive.start();
    const auto start = std::chrono::steady_clock::now();
    section.setLocations(StorageLocations{data, QString()}, nullptr);
    const auto held = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(held).count());
    while (shown.isEmpty() && arrive.elapsed() < 10000) shown.wait(50);
    arriveMs = static_cast<double>(arrive.elapsed());
  }
  state.counters["arrive_ms"] = arriveMs;
}
BENCHMARK(BM_StorageFiguresWithManyFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MeAreaLanguageNames(benchmark::State& state) {
  bench::benchApplication("settings-bench");
  QElapsedTimer timer;
  // The first build of the process fills the names; the benchmark measures the later ones.
  timer.start();
  for (const QString& code : supportedLanguages()) benchmark::DoNotOptimize(languageDisplayName(code));
  const double firstMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  double laterMs = 0;
  for (auto _ : state) {
    timer.restart();
    for (const QString& code : supportedLanguages()) benchmark::DoNotOptimize(languageDisplayName(code));
    laterMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    auto detail = std::make_unique<MeDetail>(nullptr, nullptr, english());
    benchmark::DoNotOptimize(detail.get());
  }
  state.counters["first_names_ms"] = firstMs;
  state.counters["later_names_ms"] = laterMs;
  state.counters["later_share"] = firstMs > 0 ? laterMs / firstMs : 0;
}
BENCHMARK(BM_MeAreaLanguageNames)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
