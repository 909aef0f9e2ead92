// What the bulk-list benchmarks watch while something loads: the longest turn of the GUI thread (a
// 5 ms ticker's longest gap, and its CPU time, less what the test peer did on the same thread) and
// the process's resident memory from /proc.
#pragma once

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "bench/support/bench_app.h"
#include "tests/support/peak_memory.h"

namespace pellumo::bench {

// Kilobytes of a /proc/self/status line ("VmRSS:", "VmHWM:"), read by the tests' reader.
inline long long statusKb(const char* key) { return desktop::test::statusKb(key); }

// Starts the peak resident memory (VmHWM) again from the present one.
inline void resetPeakMemory() { (void)desktop::test::resetPeakResident(); }

// Ticks every 5 ms on the GUI thread while it runs: the longest gap between two ticks is the
// longest time the thread was busy, and the thread's CPU time in that gap leaves out the load of
// the rest of the machine.
class GuiTurns {
 public:
  GuiTurns() {
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
  }

  void start() {
    longestMs_ = 0;
    longestCpuMs_ = 0;
    gap_.start();
    cpuAtTick_ = threadCpuSeconds();
    ticker_.start();
  }
  void stop() { ticker_.stop(); }
  // The test peer on the same thread begins work of its own (true) or ends it (false): the turn so
  // far ends at its start, and the next one starts at its end.
  void peerWorks(bool begins) {
    if (!ticker_.isActive()) return;
    if (begins) {
      tick();
      return;
    }
    gap_.restart();
    cpuAtTick_ = threadCpuSeconds();
  }

  [[nodiscard]] double longestMs() const { return longestMs_; }
  [[nodiscard]] double longestCpuMs() const { return longestCpuMs_; }

 private:
  void tick() {
    longestMs_ = std::max(longestMs_, double(gap_.nsecsElapsed()) / 1e6);
    gap_.restart();
    const double cpu = threadCpuSeconds();
    longestCpuMs_ = std::max(longestCpuMs_, (cpu - cpuAtTick_) * 1e3);
    cpuAtTick_ = cpu;
  }

  QTimer ticker_;
  QElapsedTimer gap_;
  double longestMs_ = 0;
  double longestCpuMs_ = 0;
  double cpuAtTick_ = 0;
};

// One bulk load watched: the time until the load returned, the longest GUI-thread turn until the
// watch stops, the resident memory then and how far its peak grew.
class LoadWatch {
 public:
  // Starts the peak memory again from the present one, the clock and the ticker.
  void start() {
    resetPeakMemory();
    beforeKb_ = statusKb("VmRSS:");
    timer_.start();
    turns_.start();
  }
  // Forgets the turns so far and keeps watching, memory still counted from start(): what came
  // before (the sign-in's own turn) is not the load's.
  void restartTurns() {
    turns_.stop();
    turns_.start();
  }
  // The test peer's own work on the GUI thread begins or ends: not the program's turns.
  void peerWorks(bool begins) { turns_.peerWorks(begins); }
  // The harness's own checks on the GUI thread (looking for what the page shows) begin or end:
  // not the program's turns either.
  void harnessWorks(bool begins) { turns_.peerWorks(begins); }
  // The load returned (what follows it still counts for the longest turn).
  void loaded() { loadedMs_ = double(timer_.nsecsElapsed()) / 1e6; }
  void stop() {
    turns_.stop();
    residentKb_ = statusKb("VmRSS:");
    growthKb_ = statusKb("VmHWM:") - beforeKb_;
  }

  // The counters "loaded_ms", "longest_turn_ms", "longest_turn_cpu_ms", "rss_mb" and "peak_growth_mb".
  void report(benchmark::State& state) const {
    state.counters["loaded_ms"] = loadedMs_;
    state.counters["longest_turn_ms"] = turns_.longestMs();
    state.counters["longest_turn_cpu_ms"] = turns_.longestCpuMs();
    state.counters["rss_mb"] = double(residentKb_) / 1024.0;
    state.counters["peak_growth_mb"] = double(growthKb_) / 1024.0;
  }

 private:
  GuiTurns turns_;
  QElapsedTimer timer_;
  double loadedMs_ = 0;
  long long beforeKb_ = 0;
  long long residentKb_ = 0;
  long long growthKb_ = 0;
};

}  // namespace pellumo::bench
