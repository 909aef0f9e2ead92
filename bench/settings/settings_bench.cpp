// The settings window's storage section and the Me area's build, offscreen:
//  - showing the storage figures with 50,000 files in the data folder: the time the GUI thread is
//    held by the call (goal: at most 16 ms) and counter "arrive_ms", until the figures show
//    (goal: at most 2 s);
//  - building the Me area: the language names of the first build against a later one in the same
//    process (counter "later_share": later / first, goal at most 0.1);
//  - the block list with 500 unnamed users on the local peer, shown in a 560 x 600 scroll area: the
//    time from the reload until every row in view shows its name (goal at most 50 ms; counter
//    "names_in_view_ms"), the look-ups sent meanwhile ("lookups"), the GUI thread's CPU time until
//    then, peer included ("gui_cpu_ms"), and when every row is there ("all_rows_ms"; row widgets
//    made in all: "rows", goal at most 1,000);
//  - the announcements dialog with 20 rows and one 10 KB detail with links (goal at most 5 ms);
//  - 10,000 announcements answering a list that asked for 20, the first with a body of 4 MB: from
//    the reload until the open dialog shows its rows, the longest GUI-thread turn (goal at most
//    100 ms; counter "longest_turn_ms") and the resident memory ("rss_mb", goal under 600); then
//    one change of the list until the dialog is painted again (goal at most 16.7 ms; "change_ms").

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "bench/support/gui_turns.h"
#include "desktop/host/api_client.h"
#include "desktop/settings/announcements.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/settings/pages/block_list.h"
#include "tests/support/test_peer.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"

namespace pellumo::desktop {
namespace {

constexpr int kFiles = 50000;

using ::pellumo::bench::english;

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

void BM_BlockListUnnamedUsers(benchmark::State& state) {
  bench::benchApplication("settings-bench");
  constexpr int kUsers = 500;
  testing::TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  QByteArray ids;
  for (int i = 0; i < kUsers; ++i) ids += (i ? ",\"" : "\"") + QByteArray::number(30000 + i) + '"';
  ApiClient api(QUrl(peer.httpUrl()), 15000);
  int rows = 0;
  double namedMs = 0;
  double rowsMs = 0;
  double guiCpuMs = 0;
  int lookups = 0;
  double allRowsMs = 0;
  for (auto _ : state) {
    // The privacy pane's scroll area at the main window's size.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* list = new BlockList(api, english());
    area.setWidget(list);
    area.resize(560, 600);
    area.show();
    QCoreApplication::processEvents();
    int served = 0;
    peer.setHandler([ids, &served](const testing::PeerRequest& request) {
      if (request.path == "/v1/blocks") return testing::PeerResponse::envelope(0, R"({"user_ids":[)" + ids + "]}");
      ++served;
      return testing::PeerResponse::envelope(0, R"({"nickname":"User )" + request.path.mid(10) + "\"}");
    });
    rowsMs = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = bench::threadCpuSeconds();
    list->reload();
    // Until every row in view shows its name.
    const QString unnamed = english().tr(QStringLiteral("contacts.unnamed"));
    QList<QPointer<QLabel>> inView;
    bool laidOut = false;
    testing::TestPeer::waitFor([&] {
      if (list->rowsBuilt() == 0) return false;
      if (rowsMs == 0) rowsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
      // Once the rows are laid out in the scroll area, the names in view are known.
      if (!laidOut) {
        // The first rows (more than a screen of them) are in place once their batch shows, laid out
        // at its full height.
        const auto* button = list->findChild<QPushButton*>();
        const QWidget* batch = button ? button->parentWidget()->parentWidget() : nullptr;
        if (!batch || !batch->isVisible() || batch->height() < batch->sizeHint().height()) return false;
        laidOut = true;
        const QRect view(QPoint(0, area.verticalScrollBar()->value()), area.viewport()->size());
        for (QLabel* label : batch->findChildren<QLabel*>()) {
          if (view.intersects(QRect(label->mapTo(list, QPoint()), label->size()))) inView.append(label);
        }
      }
      for (const QPointer<QLabel>& label : std::as_const(inView)) {
        if (label && label->text() == unnamed) return false;
      }
      return true;
    }, 20000);
    namedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    guiCpuMs = (bench::threadCpuSeconds() - cpuBefore) * 1000.0;
    lookups = served;
    testing::TestPeer::waitFor([&] { return !list->buildingRows(); }, 20000);
    allRowsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    rows = list->rowsBuilt();
  }
  state.counters["rows"] = rows;
  state.counters["rows_shown_ms"] = rowsMs;
  state.counters["names_in_view_ms"] = namedMs;
  state.counters["gui_cpu_ms"] = guiCpuMs;
  state.counters["lookups"] = lookups;
  state.counters["all_rows_ms"] = allRowsMs;
}
BENCHMARK(BM_BlockListUnnamedUsers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnnouncementsRowsAndDetail(benchmark::State& state) {
  bench::benchApplication("settings-bench");
  testing::TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  QString content;
  while (content.size() < 10 * 1024)
    content += QStringLiteral("Line of news <with> marks & a link https://pellumo.com/n/%1?a=1&b=2 here.\n").arg(content.size());
  QJsonArray items;
  for (int i = 0; i < 20; ++i)
    items.append(QJsonObject{{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("title"), QStringLiteral("Title %1").arg(i)},
                             {QStringLiteral("content"), content}, {QStringLiteral("published_ms"), 1700000000000.0 + i}});
  const QByteArray list = QJsonDocument(QJsonObject{{QStringLiteral("announcements"), items}}).toJson(QJsonDocument::Compact);
  peer.setHandler([list](const testing::PeerRequest& request) {
    if (request.path == "/v1/announcements") return testing::PeerResponse::envelope(0, list);
    testing::PeerResponse slow = testing::PeerResponse::envelope(1003);
    slow.delayMs = 10000;
    return slow;
  });
  ApiClient api(QUrl(peer.httpUrl()), 15000);
  Announcements service(api, QStringLiteral("en"), 0, {});
  service.load();
  testing::TestPeer::waitFor([&] { return service.isLoaded(); });
  for (auto _ : state) {
    AnnouncementsDialog dialog(service, english());
    dialog.openDetail(0);
    benchmark::DoNotOptimize(dialog.contentHtml().size());
  }
}
BENCHMARK(BM_AnnouncementsRowsAndDetail)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AnnouncementsBulk(benchmark::State& state) {
  bench::benchApplication("settings-bench");
  testing::TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  const int count = int(state.range(0));
  QJsonArray items;
  for (int i = 0; i < count; ++i)
    items.append(QJsonObject{{QStringLiteral("id"), QString::number(i + 1)},
                             {QStringLiteral("title"), QStringLiteral("Release notes %1").arg(i + 1)},
                             {QStringLiteral("content"), i == 0 ? QString(4 << 20, u'x') : QStringLiteral("Body")},
                             {QStringLiteral("published_ms"), 1700000000000.0 - i}});
  const QByteArray list = QJsonDocument(QJsonObject{{QStringLiteral("announcements"), items}}).toJson(QJsonDocument::Compact);
  peer.route("GET", "/v1/announcements", testing::PeerResponse::envelope(0, list));
  ApiClient api(QUrl(peer.httpUrl()), 30000);
  bench::GuiTurns turns;
  double loadedMs = 0;
  double changeMs = 0;
  long long residentKb = 0;
  int rows = 0;
  for (auto _ : state) {
    Announcements service(api, QStringLiteral("en"), 0, {});
    AnnouncementsDialog dialog(service, english());
    dialog.resize(520, 600);
    dialog.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    turns.start();
    testing::TestPeer::waitFor([&] { return service.isLoaded(); }, 60000);
    dialog.repaint();
    loadedMs = double(timer.nsecsElapsed()) / 1e6;
    testing::TestPeer::waitFor([] { return false; }, 200);
    turns.stop();
    rows = int(dialog.rowTexts().size());
    residentKb = bench::statusKb("VmRSS:");
    // One change of the list, as a push reload brings it.
    constexpr int kChanges = 50;
    timer.restart();
    for (int i = 0; i < kChanges; ++i) {
      emit service.changed();
      dialog.repaint();
    }
    changeMs = double(timer.nsecsElapsed()) / 1e6 / kChanges;
  }
  state.counters["rows"] = rows;
  state.counters["loaded_ms"] = loadedMs;
  state.counters["longest_turn_ms"] = turns.longestMs();
  state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs();
  state.counters["rss_mb"] = double(residentKb) / 1024.0;
  state.counters["change_ms"] = changeMs;
}
BENCHMARK(BM_AnnouncementsBulk)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
