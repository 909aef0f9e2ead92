// The new-friends page with 10,000 friend requests (and 100, for comparison), offscreen, against the
// local test peer:
//  - BM_NewFriendsLoad: from the reload until the page shows the list: the longest GUI-thread turn
//    meanwhile (goal at most 100 ms; counter "longest_turn_ms") and the resident memory then
//    ("rss_mb", goal under 600);
//  - BM_NewFriendsChange: one change of the service (a request accepted) until the page is painted
//    again (goal at most 16.7 ms);
//  - BM_NewFriendsScroll: one wheel step of the list, painted (goal at most 16.7 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

#include "bench/support/english.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

using ::pellumo::bench::english;

QByteArray requestsJson(int count) {
  QByteArray list = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += R"({"id":"q)" + QByteArray::number(i) + R"(","from_id":")" + QByteArray::number(40000000 + i) +
            R"(","from_nickname":"Person )" + QByteArray::number(i) + R"(","greeting":"Hi, we met at the conference",)"
            R"("status":)" + QByteArray(i % 7 == 3 ? "1" : "0") + R"(,"created_ms":)" + QByteArray::number(1000 + i) + "}";
  }
  return R"({"requests":)" + list + R"(],"seen_ms":0})";
}

// The page over the service, shown at the contacts tab's size, with the list loaded.
struct Page {
  explicit Page(int count) {
    (void)english();
    if (!peer.start()) return;
    peer.route("GET", "/v1/friends/requests", PeerResponse::envelope(0, requestsJson(count)));
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 30000);
    service = std::make_unique<FriendRequests>(*api, nullptr);
    panel = std::make_unique<NewFriendsPanel>(service.get(), english(), QStringLiteral("Mia"), nullptr);
    panel->resize(700, 800);
    panel->show();
    QCoreApplication::processEvents();
  }

  void load(int count) {
    QSignalSpy changed(service.get(), &FriendRequests::changed);
    service->load();
    TestPeer::waitFor([&] { return service->requests().size() == count; }, 60000);
    panel->repaint();
  }

  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<FriendRequests> service;
  std::unique_ptr<NewFriendsPanel> panel;
};

void BM_NewFriendsLoad(benchmark::State& state) {
  const int count = int(state.range(0));
  bench::LoadWatch watch;
  int rows = 0;
  for (auto _ : state) {
    Page page(count);
    watch.start();
    page.load(count);
    watch.loaded();
    TestPeer::waitFor([] { return false; }, 200);
    watch.stop();
    rows = page.panel->requestList()->model()->rowCount();
  }
  state.counters["rows"] = rows;
  watch.report(state);
}
BENCHMARK(BM_NewFriendsLoad)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NewFriendsChange(benchmark::State& state) {
  const int count = int(state.range(0));
  Page page(count);
  page.load(count);
  for (auto _ : state) {
    // As an accepted request changes the service's list in place.
    emit page.service->changed();
    page.panel->repaint();
  }
  state.counters["rows"] = page.panel->requestList()->model()->rowCount();
}
BENCHMARK(BM_NewFriendsChange)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NewFriendsScroll(benchmark::State& state) {
  const int count = int(state.range(0));
  Page page(count);
  page.load(count);
  QScrollBar* bar = page.panel->requestList()->verticalScrollBar();
  bench::WheelSteps steps(bar);
  bar->setValue(bar->maximum() / 2);
  for (auto _ : state) {
    steps.step();
    page.panel->requestList()->viewport()->repaint();
  }
  state.counters["step_px"] = steps.pixels();
}
BENCHMARK(BM_NewFriendsScroll)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop
