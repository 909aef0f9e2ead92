// What the bulk-list benchmarks watch while something loads: the longest turn of the GUI thread (a
// 5 ms ticker's longest gap, and its CPU time) and the process's resident memory from /proc.
#pragma once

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
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longestMs_ = std::max(longestMs_, double(gap_.nsecsElapsed()) / 1e6);
      gap_.restart();
      const double cpu = threadCpuSeconds();
      longestCpuMs_ = std::max(longestCpuMs_, (cpu - cpuAtTick_) * 1e3);
      cpuAtTick_ = cpu;
    });
  }

  void start() {
    longestMs_ = 0;
    longestCpuMs_ = 0;
    gap_.start();
    cpuAtTick_ = threadCpuSeconds();
    ticker_.start();
  }
  void stop() { ticker_.stop(); }

  [[nodiscard]] double longestMs() const { return longestMs_; }
  [[nodiscard]] double longestCpuMs() const { return longestCpuMs_; }

 private:
  QTimer ticker_;
  QElapsedTimer gap_;
  double longestMs_ = 0;
  double longestCpuMs_ = 0;
  double cpuAtTick_ = 0;
};

}  // namespace pellumo::bench
