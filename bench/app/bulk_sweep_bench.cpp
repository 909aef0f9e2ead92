// The bulk sweep's lists (tests/desktop/app/bulk/bulk_lists.h), each served at its length through
// the signed-in controller against the local peer, from the sign-in to the page that shows it
// opened, scrolled and closed: the longest turn of the GUI thread after the one that made the main
// window (goal at most 100 ms) and how far the resident memory grew from before the sign-in (goal
// under 300 MB), against signing in with every list short. A list
// whose mend waits on another branch runs at the sweep's reduced length, which its name says.
#include <benchmark/benchmark.h>

#include <QString>

#include <string>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/bulk/bulk_account.h"
#include "tests/desktop/app/bulk/bulk_lists.h"

namespace pellumo::desktop {

using test::BulkAccount;
using test::BulkList;

// Counters "longest_turn_ms", "longest_turn_cpu_ms", "peak_growth_mb", "rss_mb", "loaded_ms"
// (until the page showed), "entries" and "shown" (1 when the page came).
void runList(benchmark::State& state, const BulkList& list, int entries) {
  bench::benchApplication("bulk_sweep_bench");
  bench::LoadWatch watch;
  bool shown = false;
  for (auto _ : state) {
    BulkAccount account;
    if (!account.ready()) {
      state.SkipWithError("no local peer");
      return;
    }
    if (list.serve) list.serve(account, entries);
    // The turn that makes the main window is the sign-in's (its own row): the longest turn is
    // watched from its end, the memory from before it.
    if (entries > 0) account.entered = [&watch] { watch.restartTurns(); };
    // The peer answers requests and pushes frames on the GUI thread: its time is not the program's.
    account.peer.setWorkHook([&watch](bool begins) { watch.peerWorks(begins); });
    watch.start();
    if (!account.signIn()) {
      watch.stop();
      state.SkipWithError("not signed in");
      return;
    }
    BulkAccount::settle(300);
    if (list.fill) {
      // What filled the chat is not the page's: the watch starts over.
      (void)list.fill(account, entries);
      watch.stop();
      watch.start();
    }
    QWidget* page = list.open ? list.open(account, entries) : account.window();
    // Looking for the page's marker is the harness's work, not the program's.
    shown = page != nullptr && (list.marker.isEmpty() || test::waitShown(page, list.marker, 60000,
                                                                          [&watch](bool begins) { watch.harnessWorks(begins); }));
    watch.loaded();
    if (shown) {
      BulkAccount::settle(300);
      test::scrollThrough(page);
      if (list.close) {
        list.close(account);
      } else {
        account.window()->showChatsTab();
      }
    }
    BulkAccount::settle(300);
    watch.stop();
    account.signOut();
  }
  watch.report(state);
  state.counters["entries"] = entries;
  state.counters["shown"] = shown ? 1 : 0;
}

}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  namespace test = pellumo::desktop::test;
  pellumo::bench::benchApplication("bulk_sweep_bench");
  benchmark::RegisterBenchmark("BM_BulkList/signing in", [](benchmark::State& state) {
    pellumo::desktop::runList(state, test::BulkList(QStringLiteral("signing in")), 0);
  })->Iterations(1)->Unit(benchmark::kMillisecond);
  for (const test::BulkList& list : test::bulkLists()) {
    const int entries = test::sweptEntries(list);
    const std::string name = "BM_BulkList/" + list.name.toStdString() + "/" + std::to_string(entries);
    benchmark::RegisterBenchmark(name.c_str(), [list, entries](benchmark::State& state) {
      pellumo::desktop::runList(state, list, entries);
    })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
