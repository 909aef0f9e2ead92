// The settings window's storage section and the Me area's build, offscreen:
//  - showing the storage figures with 50,000 files in the data folder: the time the GUI thread is
//    held by the call (goal: at most 16 ms) and counter "arrive_ms", until the figures show
//    (goal: at most 2 s);
//  - building the Me area: the language names of the first build against a later one in the same
//    process (counter "later_share": later / first, goal at most 0.1);
//  - the block list with 500 unnamed users on the local peer, shown in a 560 x 600 scroll area: the
//    time from the reload until every row in view shows its name (goal at most 50 ms; counter
//    "names_in_view_ms"), the look-ups sent meanwhile ("lookups"), the GUI thread's CPU time until
//    then, peer included ("gui_cpu_ms"), and the widgets made for the rows ("rows", goal 0);
//  - the announcements dialog with 20 rows and one 10 KB detail with links (goal at most 5 ms);
//  - 10,000 announcements answering a list that asked for 20, the first with a body of 4 MB: from
//    the reload until the open dialog shows its rows, the longest GUI-thread turn (goal at most
//    100 ms; counter "longest_turn_ms") and the resident memory ("rss_mb", goal under 600); then
//    one change of the list until the dialog is painted again (goal at most 16.7 ms; "change_ms");
//  - the Me area's lists at 100,000 entries each (signed-in devices, authorised apps, blocked users
//    without names, trusted devices), each page shown at the main window's size: from the load until
//    the rows in view are painted, then 40 wheel steps of the list and the page closed, the longest
//    GUI-thread turn (goal at most 100 ms; "longest_turn_ms"), how far the peak resident memory grew
//    ("peak_growth_mb", goal under 300), the widgets the rows made ("widgets_made", goal 0), the
//    rows painted ("rows_painted") and one wheel step of the list, painted ("scroll_step_ms", goal
//    at most 16.7 ms).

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
#include <functional>
#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "desktop/host/api_client.h"
#include "desktop/settings/announcements.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/directory/my_devices.h"
#include "desktop/security/device_lock.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/settings/pages/block_list.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "desktop/ui/action_row_list.h"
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
  int widgetsMade = 0;
  double namedMs = 0;
  double rowsMs = 0;
  double guiCpuMs = 0;
  int lookups = 0;
  for (auto _ : state) {
    // The privacy pane's scroll area at the main window's size.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* list = new BlockList(api, english());
    area.setWidget(list);
    area.resize(560, 600);
    area.show();
    QCoreApplication::processEvents();
    const qsizetype widgets = area.findChildren<QWidget*>().size();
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
    // Until every row painted shows its name.
    const QString unnamed = english().tr(QStringLiteral("contacts.unnamed"));
    ActionRowList* rows = list->list();
    testing::TestPeer::waitFor([&] {
      if (rows->lastRowShown() < 0) return false;
      if (rowsMs == 0) rowsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
      for (int row = rows->firstRowShown(); row <= rows->lastRowShown(); ++row) {
        if (rows->model()->index(row, 0).data().toString() == unnamed) return false;
      }
      return true;
    }, 20000);
    namedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    guiCpuMs = (bench::threadCpuSeconds() - cpuBefore) * 1000.0;
    lookups = served;
    widgetsMade = int(area.findChildren<QWidget*>().size() - widgets);
  }
  state.counters["rows"] = widgetsMade;
  state.counters["rows_shown_ms"] = rowsMs;
  state.counters["names_in_view_ms"] = namedMs;
  state.counters["gui_cpu_ms"] = guiCpuMs;
  state.counters["lookups"] = lookups;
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

// ---- The Me area's lists at any length ----

constexpr QSize kPageSize(1000, 700);

// One list page over the local peer: made, shown at the main window's size, loaded, painted,
// scrolled and closed under one watch.
struct BulkList {
  int count = 0;
  testing::TestPeer peer;
  std::unique_ptr<ApiClient> api;
  bench::LoadWatch watch;
  qsizetype widgetsBefore = 0;
  double scrollStepMs = 0;
  int widgetsMade = 0;
  int rowsPainted = 0;
  int rows = 0;

  explicit BulkList(int n) : count(n) {
    bench::benchApplication("settings-bench");
    (void)english();
    if (!peer.start()) qFatal("the test peer did not start");
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 60000);
  }

  // `page` shown; `load` starts the load; `list` is the page's list once the page exists; `close`
  // leaves the page (by default it hides). The watch stops once the page is closed: what is torn
  // down after that is the benchmark's own.
  void run(QWidget& page, const std::function<void()>& load, const std::function<ActionRowList*()>& list,
           const std::function<void()>& close = {}) {
    page.resize(kPageSize);
    page.show();
    QCoreApplication::processEvents();
    watch.start();
    // A load only asks; the rows come with the answer (a section that loads as it is made is made here).
    load();
    widgetsBefore = page.findChildren<QWidget*>().size();
    ActionRowList* rowsView = nullptr;
    testing::TestPeer::waitFor([&] {
      rowsView = list();
      return rowsView != nullptr && rowsView->model() != nullptr && rowsView->model()->rowCount() >= count &&
             rowsView->isVisible() && rowsView->lastRowShown() >= 0;
    }, 120000);
    watch.loaded();
    if (rowsView != nullptr) {
      rows = rowsView->model()->rowCount();
      rowsPainted = rowsView->lastRowShown() - rowsView->firstRowShown() + 1;
      widgetsMade = int(page.findChildren<QWidget*>().size() - widgetsBefore);
      // Wheel steps down the list, each painted.
      scrollStepMs = bench::paintedStepMs(rowsView, 40);
    }
    if (close) {
      close();
    } else {
      page.hide();
    }
    testing::TestPeer::waitFor([] { return false; }, 100);
    watch.stop();
  }

  void report(benchmark::State& state) {
    watch.report(state);
    state.counters["rows"] = rows;
    state.counters["rows_painted"] = rowsPainted;
    state.counters["widgets_made"] = widgetsMade;
    state.counters["scroll_step_ms"] = scrollStepMs;
  }
};

QByteArray devicesJson(int count) {
  QByteArray list = R"({"devices":[{"device_id":"d0","platform":4,"model":"Desk","current":true,"last_active_ms":0})";
  list.reserve(count * 90);
  for (int i = 1; i < count; ++i) {
    list += R"(,{"device_id":"d)" + QByteArray::number(i) + R"(","platform":2,"model":"Phone )" + QByteArray::number(i) +
            R"(","last_active_ms":)" + QByteArray::number(1700000000000LL - i * 60000LL) + "}";
  }
  return list + "]}";
}

void BM_DevicesBulk(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkList bulk(count);
  bulk.peer.route("GET", "/v1/users/me/devices", testing::PeerResponse::envelope(0, devicesJson(count)));
  for (auto _ : state) {
    MyDevices devices(*bulk.api, nullptr);
    {
      MeDetail detail(nullptr, &devices, english());
      bulk.run(detail, [&detail] { detail.showSection(2); }, [&detail] { return detail.deviceList(); },
               [&detail] { detail.showSection(0); });
    }
    devices.reset();
    testing::TestPeer::waitFor([] { return false; }, 100);
  }
  bulk.report(state);
}
BENCHMARK(BM_DevicesBulk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AuthorisedAppsBulk(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkList bulk(count);
  QByteArray list = R"({"grants":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += R"({"client_id":"app)" + QByteArray::number(i) + R"(","name":"App )" + QByteArray::number(i) +
            R"(","authorized_ms":)" + QByteArray::number(1700000000000LL - i * 60000LL) + "}";
  }
  bulk.peer.route("GET", "/v1/oauth/grants", testing::PeerResponse::envelope(0, list + "]}"));
  OAuthClient client(*bulk.api);
  for (auto _ : state) {
    {
      QScrollArea area;
      area.setWidgetResizable(true);
      auto* section = new OAuthGrantsSection(client, english());
      area.setWidget(section);
      bulk.run(area, [section] { section->reload(); }, [section] { return section->list(); });
    }
    testing::TestPeer::waitFor([] { return false; }, 100);
  }
  bulk.report(state);
}
BENCHMARK(BM_AuthorisedAppsBulk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BlockedUsersBulk(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkList bulk(count);
  QByteArray ids = R"({"user_ids":[)";
  for (int i = 0; i < count; ++i) ids += (i ? ",\"" : "\"") + QByteArray::number(30000000 + i) + '"';
  bulk.peer.route("GET", "/v1/blocks", testing::PeerResponse::envelope(0, ids + "]}"));
  int lookups = 0;
  bulk.peer.setHandler([&lookups](const testing::PeerRequest& request) {
    ++lookups;
    return testing::PeerResponse::envelope(0, R"({"nickname":"User )" + request.path.mid(10) + "\"}");
  });
  for (auto _ : state) {
    {
      QScrollArea area;
      area.setWidgetResizable(true);
      auto* list = new BlockList(*bulk.api, english());
      area.setWidget(list);
      bulk.run(area, [list] { list->reload(); }, [list] { return list->list(); });
      testing::TestPeer::waitFor([] { return false; }, 200);
    }
    testing::TestPeer::waitFor([] { return false; }, 100);
  }
  bulk.report(state);
  state.counters["lookups"] = lookups;
}
BENCHMARK(BM_BlockedUsersBulk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TrustedDevicesBulk(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkList bulk(count);
  QByteArray list = R"({"enabled":true,"devices":[{"device_id":"d0","platform":4,"model":"PC","current":true})";
  for (int i = 1; i < count; ++i)
    list += R"(,{"device_id":"d)" + QByteArray::number(i) + R"(","platform":1,"model":"Phone )" + QByteArray::number(i) + "\"}";
  bulk.peer.route("GET", "/v1/users/me/device-lock", testing::PeerResponse::envelope(0, list + "]}"));
  for (auto _ : state) {
    {
      QScrollArea area;
      area.setWidgetResizable(true);
      DeviceLockSection* section = nullptr;
      // The section loads as it is made.
      bulk.run(area, [&] {
        section = new DeviceLockSection(*bulk.api, english());
        area.setWidget(section);
      }, [&section] { return section != nullptr ? section->list() : nullptr; });
    }
    testing::TestPeer::waitFor([] { return false; }, 100);
  }
  bulk.report(state);
}
BENCHMARK(BM_TrustedDevicesBulk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);


}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
