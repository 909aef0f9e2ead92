// The main window with N conversations (500 and 5,000) and three folders, offscreen, with the
// application style sheet: one conversation changing, from MainWindow::setConversations (list
// rows, chats badge, search rows, folder counts, titles of open chats) to the painted window.
// Run with --benchmark_repetitions=10 and read the "_min" lines on a shared machine.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>

#include "bench/main/main_bench_data.h"
#include "desktop/host/api_client.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using bench::convId;
using bench::english;

QList<ConversationItem> syntheticRows(int count) { return bench::syntheticRows(count, false); }

const QByteArray kFolders =
    R"({"folders":[{"id":"f1","name":"Groups","sort":1,"rules":{"include_types":["group"]}},)"
    R"({"id":"f2","name":"People","sort":2,"rules":{"include_types":["single"],"exclude_read":true}},)"
    R"({"id":"f3","name":"Channels","sort":3,"rules":{"include_types":["channel"]}}]})";

void BM_OneConversationChanges(benchmark::State& state) {
  static ThemeController* theme = [] {
    auto* controller = new ThemeController;
    controller->apply();
    return controller;
  }();
  (void)theme;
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
  QList<ConversationItem> rows = syntheticRows(count);
  window.setConversations(rows);
  window.resize(900, 760);
  window.show();
  QCoreApplication::processEvents();
  window.showConversation(rows.at(5).id);
  window.repaint();

  int round = 0;
  for (auto _ : state) {
    // The conversation at the middle gets a new message: its unread count and preview change
    // in place (the order stays), as most pushes do.
    ConversationItem& changed = rows[count / 2];
    changed.unread += 1;
    changed.preview = QStringLiteral("new message %1").arg(++round);
    window.setConversations(rows);
    window.repaint();
  }
  state.SetLabel(QStringLiteral("%1 rows").arg(count).toStdString());
}

BENCHMARK(BM_OneConversationChanges)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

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
