// The conversation list with N rows (500, 5,000 and 50,000), offscreen, with the application style
// sheet: the first build's turn up to the painted list, each later slice of a long list's rows, one
// conversation changing from the sync's updated() signal to the painted list, one wheel step of
// scrolling, and one keystroke of the side-pane search over N conversations (5,000 and 50,000),
// 2,000 friends and 300 groups; and the list alone taking one move. A change is measured on a list
// all made and on one still being made.
// Run with --benchmark_repetitions=10 and read the "_min" lines on a shared machine.
// TMPDIR=/dev/shm takes the store's disk flushes out of the change path.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/main/main_bench_data.h"
#include "bench/main/main_bench_sync.h"
#include "bench/support/wheel_steps.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/preview_map.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"

namespace pellumo::desktop {
namespace {

using bench::convId;
using bench::english;
using bench::SyncFixture;

// The rows as the sync hands them over: their ids distinct.
RowList syntheticRows(int count) { return RowList::distinct(bench::syntheticRows(count, true)); }

void applyTheme() {
  static ThemeController* controller = [] {
    auto* c = new ThemeController;
    c->apply();
    return c;
  }();
  (void)controller;
}

// A shown side pane with the list in it, 340 x 760 like the main window's.
struct Pane {
  QWidget widget;
  ConversationList* list;
  Pane() {
    applyTheme();
    list = new ConversationList(&widget, &english());
    auto* column = new QVBoxLayout(&widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list, 1);
    widget.resize(340, 760);
    widget.show();
    QCoreApplication::processEvents();
  }
  void paint() {
    QCoreApplication::processEvents();
    list->viewport()->repaint();
  }
  // Turns of the event loop until a long list's last slice of rows is made.
  void finishRows() {
    while (list->pendingRowCount() > 0) QCoreApplication::processEvents();
    paint();
  }
};

// The measured parts, each a function of its own so that a profiler can count it alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect=<name>).
[[gnu::noinline]] void scrollAndPaint(Pane& pane, QScrollBar* bar, int to) {
  bar->setValue(to);
  pane.paint();
}

[[gnu::noinline]] void changeAndPaint(SyncFixture& fixture, Pane& pane) {
  fixture.oneConversationChanges();
  pane.paint();
}

// Without the turn that makes the next slice of rows.
[[gnu::noinline]] void changeWhileMadeAndPaint(SyncFixture& fixture, Pane& pane) {
  fixture.oneConversationChanges();
  QCoreApplication::sendPostedEvents();
  pane.list->viewport()->repaint();
}

// The first turn of a new list and the paint that follows it, before the turns that make the rest
// of a long list (BM_LaterSlice).
[[gnu::noinline]] void firstTurnAndPaint(Pane& pane, const RowList& items) {
  pane.list->setItems(items, false);
  pane.list->doItemsLayout();
  QCoreApplication::sendPostedEvents();
  pane.list->viewport()->repaint();
}

[[gnu::noinline]] void setAndPaint(Pane& pane, const RowList& items) {
  pane.list->setItems(items, false);
  pane.paint();
}

// One turn of the event loop that makes the next slice of a long list's rows, and the paint after it.
[[gnu::noinline]] void sliceAndPaint(Pane& pane) {
  QCoreApplication::processEvents();
  pane.list->viewport()->repaint();
}

[[gnu::noinline]] void typeAndPaint(SidePaneSearch* search, QWidget& pane, const QString& text) {
  search->setSearchText(text);
  QCoreApplication::processEvents();
  pane.repaint();
}

void BM_FirstBuild(benchmark::State& state) {
  const RowList items = syntheticRows(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto pane = std::make_unique<Pane>();
    state.ResumeTiming();
    firstTurnAndPaint(*pane, items);
    state.PauseTiming();
    pane.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

// The turns after the first build that make the rest of a long list a slice each, up to the
// painted list; the list is made anew (in the other order) once all its rows are made.
void BM_LaterSlice(benchmark::State& state) {
  Pane pane;
  const QList<ConversationItem> plain = bench::syntheticRows(int(state.range(0)), true);
  const RowList orders[] = {RowList::distinct(plain), RowList::distinct(QList<ConversationItem>(plain.rbegin(), plain.rend()))};
  int order = 0;
  int slices = 0;
  int rows = 0;
  for (auto _ : state) {
    if (pane.list->pendingRowCount() == 0) {
      state.PauseTiming();
      order = 1 - order;
      pane.list->setItems(orders[order], false);
      pane.list->viewport()->repaint();
      state.ResumeTiming();
    }
    const int before = pane.list->count();
    sliceAndPaint(pane);
    rows += pane.list->count() - before;
    ++slices;
  }
  state.counters["rows_per_slice"] = slices > 0 ? double(rows) / slices : 0.0;
  state.counters["built_rows"] = pane.list->builtRowCount();
}

void BM_ScrollStep(benchmark::State& state) {
  Pane pane;
  pane.list->setItems(syntheticRows(int(state.range(0))), false);
  pane.paint();
  QScrollBar* bar = pane.list->verticalScrollBar();
  ::pellumo::bench::WheelSteps steps(bar);
  for (auto _ : state) scrollAndPaint(pane, bar, steps.next());
  state.counters["step_px"] = steps.pixels();
}

void BM_OneConversationChanges(benchmark::State& state) {
  SyncFixture fixture(int(state.range(0)));
  Pane pane;
  int updates = 0;
  QObject::connect(&fixture.sync(), &ConversationSync::updated, pane.list, [&] {
    ++updates;
    pane.list->setItems(fixture.sync().rows(), false);
  });
  pane.list->setItems(fixture.sync().rows(), false);
  pane.list->selectConversation(convId(7));
  pane.finishRows();
  for (auto _ : state) changeAndPaint(fixture, pane);
  state.counters["updates"] = updates;
  state.counters["built_rows"] = pane.list->builtRowCount();
}

// The same change arriving while a long list is still being made a slice of rows per turn (its
// first list, or one that changed wholesale): the list stays in that state, as no turn of the event
// loop makes its next slice, and each change is measured up to the painted list.
void BM_OneConversationChangesWhileMade(benchmark::State& state) {
  SyncFixture fixture(int(state.range(0)));
  Pane pane;
  int updates = 0;
  QObject::connect(&fixture.sync(), &ConversationSync::updated, pane.list, [&] {
    ++updates;
    pane.list->setItems(fixture.sync().rows(), false);
  });
  pane.list->setItems(fixture.sync().rows(), false);
  pane.list->selectConversation(convId(7));
  pane.list->doItemsLayout();
  QCoreApplication::sendPostedEvents();
  pane.widget.repaint();
  int pending = 0;
  for (auto _ : state) {
    changeWhileMadeAndPaint(fixture, pane);
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (pane.list->pendingRowCount() > 0) ++pending;
    state.ResumeTiming();
  }
  state.counters["updates"] = updates;
  state.counters["pending_after"] = benchmark::Counter(pending, benchmark::Counter::kAvgIterations);
  state.counters["made_rows"] = pane.list->count();
}

// The list's share of that path: new rows in which one conversation changed and moved to the top,
// made from the shown ones by that edit as the sync makes them.
void BM_OneRowMovesToTop(benchmark::State& state) {
  Pane pane;
  RowList rows = syntheticRows(int(state.range(0)));
  pane.list->setItems(rows, false);
  pane.list->selectConversation(convId(7));
  pane.paint();
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int from = 50 + (k++ * 37) % (int(rows.size()) - 50);
    ConversationItem moved = rows.at(from);
    moved.preview = QStringLiteral("new message %1").arg(k);
    moved.unread += 1;
    rows = rows.edited({from}, {{0, moved}});
    state.ResumeTiming();
    setAndPaint(pane, rows);
  }
  state.counters["built_rows"] = pane.list->builtRowCount();
}

// The list's own cost of one change it finds by comparing the rows (lists that come without the
// edits that made them, as a folder's do): two prepared lists that differ by one conversation moved
// to the top with a new preview, set in turn.
void BM_ListAloneOneMove(benchmark::State& state) {
  Pane pane;
  const QList<ConversationItem> plain = bench::syntheticRows(int(state.range(0)), true);
  QList<ConversationItem> movedPlain = plain;
  ConversationItem top = movedPlain.takeAt(int(movedPlain.size()) / 2 + 1);
  top.preview = QStringLiteral("new message");
  top.unread += 1;
  movedPlain.prepend(top);
  const RowList rows = RowList::distinct(plain);
  const RowList moved = RowList::distinct(movedPlain);
  pane.list->setItems(rows, false);
  pane.list->selectConversation(convId(7));
  pane.paint();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    setAndPaint(pane, flip ? moved : rows);
  }
  state.counters["built_rows"] = pane.list->builtRowCount();
}

pellumo::ContactBook friends(int count) {
  pellumo::ContactBook book;
  for (int i = 0; i < count; ++i) {
    pellumo::ContactEntry entry;
    entry.friendId = std::to_string(1000 + i);
    const std::string number = std::to_string(i);
    entry.nickname = std::string("Friend ").append(number);
    entry.pinyin = std::string("friend").append(number);
    entry.pinyinAbbr = std::string("f").append(number);
    book.friends[entry.friendId] = entry;
  }
  return book;
}

void BM_SearchKeystroke(benchmark::State& state) {
  applyTheme();
  QWidget pane;
  auto* list = new ConversationList(&pane, &english());
  const RowList rows = syntheticRows(int(state.range(0)));
  SidePaneSearch* search = nullptr;
  SidePaneSearchHooks hooks;
  // As the main window refills the list on each keystroke.
  hooks.applyConversationFilter = [&] {
    const QString q = search->query();
    list->setItems(q.isEmpty() ? rows : search->conversationMatches(rows), !q.isEmpty());
  };
  search = new SidePaneSearch(&pane, &english(), hooks);
  auto* column = new QVBoxLayout(&pane);
  auto* top = new QHBoxLayout;
  search->placeTopBar(top);
  column->addLayout(top);
  search->placeHistory(column);
  column->addWidget(list, 1);
  search->placeSections(column);
  search->setConversationList(list);
  search->setSelfUserId(QStringLiteral("100"));
  list->setItems(rows, false);
  search->setConversationRows(rows);
  search->setContacts(friends(2000));
  QList<QPair<QString, QString>> groups;
  for (int i = 0; i < 300; ++i) groups.append({QStringLiteral("g_9%1").arg(i), QStringLiteral("Group %1 of friends").arg(i)});
  search->setSearchGroups(groups);
  pane.resize(340, 900);
  pane.show();
  search->openSearch();
  QCoreApplication::processEvents();
  // Typing "fri", then one more letter and back: every keystroke is a new query.
  const QString queries[] = {QStringLiteral("fri"), QStringLiteral("frie"), QStringLiteral("1"), QStringLiteral("12")};
  int k = 0;
  for (auto _ : state) typeAndPaint(search, pane, queries[k++ % 4]);
  state.counters["list_rows"] = list->count();
}

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_FirstBuild)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_OneConversationChanges)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_OneConversationChangesWhileMade)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_OneRowMovesToTop)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ListAloneOneMove)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_LaterSlice)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ScrollStep)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SearchKeystroke)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
  QCoreApplication::setApplicationName(QStringLiteral("TessavoBench"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
