// The main window with N conversations (500, 5,000 and 50,000) and three folders, offscreen, with the
// application style sheet: one conversation changing, from MainWindow::setConversations (list
// rows, chats badge, search rows, folder counts, titles of open chats) to the painted window.
// The same from the sync's side, as the controller wires it: a delta pass in which one conversation
// (or a few) gets a new message, ConversationSync::updated(), items(), setConversations and the
// painted list. Run with --benchmark_repetitions=10 and read the "_min" lines on a shared machine.
// TMPDIR=/dev/shm takes the store's disk flushes out of the pass.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/main/main_bench_data.h"
#include "bench/main/main_bench_sync.h"
#include "bench/support/gui_turns.h"
#include "core/store/message_store.h"
#include "desktop/host/api_client.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/snapshot_storage.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using bench::conversationJson;
using bench::convId;
using bench::english;
using bench::SyncFixture;



const QByteArray kFolders =
    R"({"folders":[{"id":"f1","name":"Groups","sort":1,"rules":{"include_types":["group"]}},)"
    R"({"id":"f2","name":"People","sort":2,"rules":{"include_types":["single"],"exclude_read":true}},)"
    R"({"id":"f3","name":"Channels","sort":3,"rules":{"include_types":["channel"]}}]})";

// The application's theme, applied once per process.
void applyTheme() {
  static ThemeController* theme = [] {
    auto* controller = new ThemeController;
    controller->apply();
    return controller;
  }();
  (void)theme;
}

// The measured parts, each a function of its own so that a profiler can count it alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect=<name>).
[[gnu::noinline]] void setAndRepaint(MainWindow& window, const RowList& rows) {
  window.setConversations(rows);
  window.repaint();
}

void BM_OneConversationChanges(benchmark::State& state) {
  applyTheme();
  const int count = static_cast<int>(state.range(0));
  pellumo::testing::TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no local peer");
    return;
  }
  peer.route("GET", "/v1/folders", pellumo::testing::PeerResponse::envelope(0, kFolders));
  ApiClient api(QUrl(peer.httpUrl()), 15000);
  ConvFolders folders(api);
  MainWindow window(&english());
  window.setFolders(&folders);
  folders.load();
  pellumo::testing::TestPeer::waitFor([&] { return folders.folders().size() == 3; });
  // In the sync's order: the archived after the rest.
  QList<ConversationItem> plain = bench::syntheticRows(count, false);
  std::stable_partition(plain.begin(), plain.end(), [](const ConversationItem& row) { return !row.archived; });
  RowList rows = RowList::distinct(plain);
  window.setConversations(rows);
  window.resize(900, 760);
  window.show();
  QCoreApplication::processEvents();
  window.showConversation(rows.at(5).id);
  window.repaint();

  int round = 0;
  for (auto _ : state) {
    // The conversation at the middle gets a new message: its unread count and preview change
    // in place (the order stays), as most pushes do; the rows come as the sync makes them.
    ConversationItem changed = rows.at(count / 2);
    changed.unread += 1;
    changed.preview = QStringLiteral("new message %1").arg(++round);
    rows = rows.edited({count / 2}, {{count / 2, changed}});
    setAndRepaint(window, rows);
  }
  state.SetLabel(QStringLiteral("%1 rows").arg(count).toStdString());
}

// A shown main window with three folders, fed by the sync as the controller feeds it.
class SyncedWindow {
 public:
  explicit SyncedWindow(int count) : sync_(count), api_(nullptr) {
    applyTheme();
    if (!peer_.start()) return;
    peer_.route("GET", "/v1/folders", pellumo::testing::PeerResponse::envelope(0, kFolders));
    api_ = std::make_unique<ApiClient>(QUrl(peer_.httpUrl()), 15000);
    folders_ = std::make_unique<ConvFolders>(*api_);
    window_ = std::make_unique<MainWindow>(&english());
    window_->setFolders(folders_.get());
    folders_->load();
    pellumo::testing::TestPeer::waitFor([&] { return folders_->folders().size() == 3; });
    QObject::connect(&sync_.sync(), &ConversationSync::updated, window_.get(), [this] {
      ++updates_;
      window_->setConversations(sync_.sync().rows());
    });
    window_->setConversations(sync_.sync().rows());
    window_->resize(900, 760);
    window_->show();
    QCoreApplication::processEvents();
    window_->showConversation(convId(5));
    window_->repaint();
  }
  // Turns of the event loop until the list's last slice of rows is made.
  void finishRows() {
    while (window_->conversationList()->pendingRowCount() > 0) QCoreApplication::processEvents();
    paint();
  }
  // The list made again from the sync's rows, as a first list or a wholesale change makes it: its
  // first slice now, laid out and painted, the rest in later turns.
  void remakeRows() {
    window_->setConversations(RowList());
    window_->setConversations(sync_.sync().rows());
    window_->showConversation(convId(5));
    window_->conversationList()->doItemsLayout();
    QCoreApplication::sendPostedEvents();
    window_->repaint();
  }
  [[nodiscard]] bool rowsPending() const { return window_->conversationList()->pendingRowCount() > 0; }
  ~SyncedWindow() {
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  [[nodiscard]] bool ready() const { return window_ != nullptr && folders_->folders().size() == 3; }
  // What changed on screen painted: the folder bar and badge as posted, the list at once.
  void paint() {
    QCoreApplication::processEvents();
    paintList();
  }
  void paintList() { window_->conversationList()->viewport()->repaint(); }
  SyncFixture& sync() { return sync_; }
  [[nodiscard]] int updates() const { return updates_; }
  [[nodiscard]] int builtRows() const { return window_->conversationList()->builtRowCount(); }

 private:
  SyncFixture sync_;
  pellumo::testing::TestPeer peer_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ConvFolders> folders_;
  std::unique_ptr<MainWindow> window_;
  int updates_ = 0;
};

// A delta pass in which `changed` conversations get a new message, from the sync's signal to the
// painted list.
[[gnu::noinline]] void passAndPaint(SyncedWindow& window, int changed) {
  if (changed == 1)
    window.sync().oneConversationChanges();
  else
    window.sync().someConversationsChange(changed);
  window.paint();
}

void runSynced(benchmark::State& state, int changed) {
  SyncedWindow window(int(state.range(0)));
  if (!window.ready()) {
    state.SkipWithError("no local peer");
    return;
  }
  window.finishRows();
  for (auto _ : state) passAndPaint(window, changed);
  state.counters["updates"] = window.updates();
  state.counters["built_rows"] = window.builtRows();
}

// Without the turn that makes the list's next slice of rows.
[[gnu::noinline]] void passWhileMadeAndPaint(SyncedWindow& window, int changed) {
  window.sync().someConversationsChange(changed);
  QCoreApplication::sendPostedEvents();
  window.paintList();
}

// The same pass arriving while the list is still being made a slice of rows per turn (a first
// list, or one that changed wholesale): the list stays in that state, as no turn of the event loop
// makes its next slice, and each pass is measured up to the painted list.
void runSyncedWhileMade(benchmark::State& state, int changed) {
  SyncedWindow window(int(state.range(0)));
  if (!window.ready()) {
    state.SkipWithError("no local peer");
    return;
  }
  window.remakeRows();
  int pending = 0;
  for (auto _ : state) {
    passWhileMadeAndPaint(window, changed);
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window.rowsPending()) ++pending;
    state.ResumeTiming();
  }
  state.counters["updates"] = window.updates();
  state.counters["pending_after"] = benchmark::Counter(pending, benchmark::Counter::kAvgIterations);
}

// One conversation gets a new message and moves to the top.
void BM_SyncOneConversationChanges(benchmark::State& state) {
  runSynced(state, 1);
}

// A sync pass in which five conversations spread over the list get a new message each.
void BM_SyncPassFiveChanged(benchmark::State& state) {
  runSynced(state, 5);
}

// The same while the list is still being made.
void BM_SyncPassFiveChangedWhileMade(benchmark::State& state) {
  runSyncedWhileMade(state, 5);
}


// A list the service sends in bulk: 200,000 conversations in pages of 10,000, as a first pass
// fetches them through the peer, into the sync (its snapshot in a real store) and the shown window.
constexpr int kBulkPage = 10000;

class BulkWindow {
 public:
  explicit BulkWindow(int count) : count_(count) {
    applyTheme();
    // Every page made before the watch starts: the peer answers on this thread.
    for (int first = 0; first < count; first += kBulkPage) {
      std::string page = R"({"code":0,"msg":"","data":{"conversations":[)";
      const int end = std::min(count, first + kBulkPage);
      for (int i = first; i < end; ++i) {
        if (i > first) page += ',';
        page += conversationJson(i, i + 1, 1'700'000'000'000 + i * 1000LL);
      }
      page += R"(],"has_more":)";
      page += end < count ? "true" : "false";
      page += R"(,"next_since_version":)" + std::to_string(end) + "}}";
      pages_.append(QByteArray::fromStdString(page));
    }
    if (!peer_.start()) return;
    peer_.setHandler([this](const pellumo::testing::PeerRequest& request) {
      pellumo::testing::PeerResponse response;
      response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
      if (request.path == "/v1/folders") {
        response.body = R"({"code":0,"msg":"","data":)" + kFolders + "}";
      } else if (request.path == "/v1/conversations") {
        const QByteArray since = request.query.mid(request.query.indexOf("since_version=") + 14).split('&').first();
        const int page = since.toInt() / kBulkPage;
        response.body = page < pages_.size() ? pages_.at(page) : QByteArray(R"({"code":0,"msg":"","data":{"conversations":[]}})");
      } else {
        response.body = R"({"code":0,"msg":"","data":null})";
      }
      return response;
    });
    dir_ = QDir::tempPath() + QStringLiteral("/pellumo-bulk-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir_);
    store_.open((dir_ + QStringLiteral("/pellumo.db")).toStdString());
    api_ = std::make_unique<ApiClient>(QUrl(peer_.httpUrl()), 60000);
    folders_ = std::make_unique<ConvFolders>(*api_);
    sync_ = std::make_unique<ConversationSync>(*api_, english());
    sync_->setSelfId(QStringLiteral("100"));
    sync_->setTitleResolver([](const QString& id) { return QStringLiteral("Title ") + id; });
    sync_->setSnapshotStore(storedSnapshots([this] { return &store_; }));
    window_ = std::make_unique<MainWindow>(&english());
    window_->setFolders(folders_.get());
    folders_->load();
    pellumo::testing::TestPeer::waitFor([&] { return folders_->folders().size() == 3; });
    QObject::connect(sync_.get(), &ConversationSync::updated, window_.get(),
                     [this] { window_->setConversations(sync_->rows()); });
    window_->resize(900, 760);
    window_->show();
    QCoreApplication::processEvents();
  }
  ~BulkWindow() {
    window_.reset();
    sync_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(dir_).removeRecursively();
  }
  [[nodiscard]] bool ready() const { return window_ != nullptr && folders_->folders().size() == 3; }

  // The first pass, until the list shows every conversation and its records are written.
  bool load() {
    sync_->refresh();
    return pellumo::testing::TestPeer::waitFor(
        [this] {
          return sync_->isListApplied() && !sync_->isSyncing() && !sync_->isSnapshotPending() &&
                 sync_->book().entries.size() == size_t(count_) &&
                 window_->conversationList()->pendingRowCount() == 0 && window_->pendingCountRows() == 0;
        },
        600000);
  }

  // A new message in one conversation, as the delta pass after its push brings it, painted.
  void oneMessage() {
    ++version_;
    const int which = (version_ * 7919) % count_;
    ApiResult reply;
    reply.data = QByteArray::fromStdString(R"({"conversations":[)" +
                                           conversationJson(which, count_ + version_, 1'800'000'000'000 + version_) +
                                           "]}");
    sync_->onPageApplied(reply);
    QCoreApplication::processEvents();
    window_->conversationList()->viewport()->repaint();
  }

  ConversationSync& sync() { return *sync_; }

 private:
  int count_;
  int version_ = 0;
  QList<QByteArray> pages_;
  pellumo::testing::TestPeer peer_;
  QString dir_;
  MessageStore store_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ConvFolders> folders_;
  std::unique_ptr<ConversationSync> sync_;
  std::unique_ptr<MainWindow> window_;
};

// The first pass of a bulk list, from the request to the shown list with its records written:
// counters "longest_turn_ms" (goal at most 100), "rss_mb" (goal under 600), "loaded_ms", "rows".
void BM_BulkConversationsLoad(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkWindow window(count);
  if (!window.ready()) {
    state.SkipWithError("no local peer");
    return;
  }
  ::pellumo::bench::GuiTurns turns;
  double loadedMs = 0;
  bool loaded = false;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    turns.start();
    loaded = window.load();
    loadedMs = double(timer.nsecsElapsed()) / 1e6;
    turns.stop();
  }
  state.counters["rows"] = loaded ? double(window.sync().rows().size()) : 0;
  state.counters["loaded_ms"] = loadedMs;
  state.counters["longest_turn_ms"] = turns.longestMs();
  state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs();
  state.counters["rss_mb"] = double(::pellumo::bench::statusKb("VmRSS:")) / 1024.0;
}

// After that load, one incoming message: its delta pass, the list's update and the painted list
// (goal at most 16.7 ms).
void BM_BulkConversationMessage(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkWindow window(count);
  if (!window.ready() || !window.load()) {
    state.SkipWithError("the list did not load");
    return;
  }
  for (auto _ : state) window.oneMessage();
  state.counters["rss_mb"] = double(::pellumo::bench::statusKb("VmRSS:")) / 1024.0;
}

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_OneConversationChanges)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SyncOneConversationChanges)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_BulkConversationsLoad)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BulkConversationMessage)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPassFiveChanged)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SyncPassFiveChangedWhileMade)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("PellumoBench"));
  QCoreApplication::setApplicationName(QStringLiteral("main-window-bench"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
