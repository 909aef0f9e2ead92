// The app lock, offscreen:
//  - one passcode derivation at the production cost, against one salted SHA-256 of the PIN (the
//    ratio is the offline cost of trying every PIN; goal at least 10^5);
//  - the sixth digit to the lock screen gone (correct) or its error shown (wrong): goal 250 ms,
//    of which at most 5 ms on the GUI thread (counter "gui_cpu_ms"; the derivation runs on a
//    worker, so the lock screen keeps painting);
//  - AppLock construction, noteActive and cooldownSeconds: goal at most 1 % of one derivation.

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "bench/support/bench_app.h"
#include "desktop/host/credential_store.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

const QString kUser = QStringLiteral("u_1");
const QString kPin = QStringLiteral("482913");
const QString kSalt = QStringLiteral("6f1c7a52-3b0e-4e8e-9d6c-0c2f8e1b7a44");

struct Fixture {
  Fixture() : store(QStringLiteral("com.pellumo.bench"), dir.filePath(QStringLiteral("cred")), true),
              settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat) {
    AppLock lock(store, kUser, &settings, false);
    (void)lock.setPasscode(kPin);
  }
  QTemporaryDir dir;
  CredentialStore store;
  QSettings settings;
};

void BM_SaltedSha256OfPin(benchmark::State& state) {
  for (auto _ : state) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(kSalt.toUtf8());
    hash.addData(kPin.toUtf8());
    benchmark::DoNotOptimize(hash.result().toHex());
  }
}
BENCHMARK(BM_SaltedSha256OfPin)->Unit(benchmark::kMicrosecond);

void BM_PasscodeDerivation(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hashPasscode(kPin, kSalt));
}
BENCHMARK(BM_PasscodeDerivation)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SixthDigitToAnswer(benchmark::State& state) {
  bench::benchApplication("security-bench");
  Fixture f;
  I18n i18n;
  QWidget window;
  window.resize(800, 600);
  AppLock lock(f.store, kUser, &f.settings, true);
  auto* overlay = new AppLockOverlay(&lock, i18n, &window);
  QObject::connect(&lock, &AppLock::lockedChanged, overlay, [overlay](bool locked) {
    if (!locked) overlay->hide();
  });
  const bool correct = state.range(0) != 0;
  double guiCpuSeconds = 0;
  double heldMs = 0;
  double longestHeldMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.settings.remove(AppLock::settingsKey(kUser, QStringLiteral("failures")));
    lock.lockNow();
    overlay->showLocked(false);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    const double cpuBefore = bench::threadCpuSeconds();
    QElapsedTimer held;
    held.start();
    overlay->enterPin(correct ? kPin : QStringLiteral("000000"));
    const double digitMs = static_cast<double>(held.nsecsElapsed()) / 1e6;
    // The GUI thread sleeps in its event loop until the answer is posted to it.
    while (overlay->checking()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    guiCpuSeconds += bench::threadCpuSeconds() - cpuBefore;
    heldMs += digitMs;
    longestHeldMs = std::max(longestHeldMs, digitMs);
  }
  const double runs = static_cast<double>(state.iterations());
  // GUI-thread CPU from the sixth digit to the answer shown, and the sixth digit's own turn of the
  // event loop (the longest time the lock screen could not paint).
  state.counters["gui_cpu_ms"] = guiCpuSeconds * 1000.0 / runs;
  state.counters["digit_ms"] = heldMs / runs;
  state.counters["longest_digit_ms"] = longestHeldMs;
}
BENCHMARK(BM_SixthDigitToAnswer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Construction(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    AppLock lock(f.store, kUser, &f.settings, true);
    benchmark::DoNotOptimize(lock.isLocked());
  }
}
BENCHMARK(BM_Construction)->Unit(benchmark::kMicrosecond);

void BM_NoteActiveAndCooldown(benchmark::State& state) {
  Fixture f;
  AppLock lock(f.store, kUser, &f.settings, false);
  qint64 now = 1'000;
  const qint64 wall = QDateTime::currentMSecsSinceEpoch();
  for (auto _ : state) {
    lock.noteInactive(now);
    lock.noteActive(now + 1);
    benchmark::DoNotOptimize(lock.cooldownSeconds(wall));
    now += 2;
  }
}
BENCHMARK(BM_NoteActiveAndCooldown)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
