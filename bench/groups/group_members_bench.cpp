// A group of 100,000 members (and of 1,000, for comparison) in its information panel, offscreen,
// against the local test peer, as the controller opens it (the title cache fetching names):
//  - BM_GroupInfoLoad: from the panel's opening until the grid shows and both the manager and the
//    title cache hold the list: the longest GUI-thread turn meanwhile (goal at most 100 ms; counter
//    "longest_turn_ms"), the resident memory then ("rss_mb", goal under 600) and its peak growth;
//  - BM_GroupInfoRedraw: one redraw on a title change, painted (goal at most 16.7 ms);
//  - BM_GroupMemberListScroll: one wheel step of the whole member list, painted (goal at most 16.7 ms);
//  - BM_MemberPickerOpen: the member picker over every member (as a group call offers them) built and
//    painted, with its longest GUI-thread turn (goal at most 100 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/groups/panel/group_info_opener.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

using ::pellumo::bench::english;

QByteArray envelope(const QByteArray& data) { return R"({"code":0,"msg":"","data":)" + data + "}"; }

// Every third member has a group nickname; the others are named by their user records.
QByteArray membersJson(int count) {
  QJsonArray members;
  for (int i = 0; i < count; ++i) {
    QJsonObject member{{"user_id", QString::number(i == 0 ? 1 : 30000000 + i)}, {"role", i == 0 ? 2 : 0}};
    if (i % 3 == 0) member.insert("group_nickname", QStringLiteral("Member %1").arg(i));
    members.append(member);
  }
  return QJsonDocument(QJsonObject{{"members", members}}).toJson(QJsonDocument::Compact);
}

// The peer and a REST client, serving a group of `count` members and any user's record.
struct GroupPeer {
  explicit GroupPeer(int count) : members(envelope(membersJson(count))) {
    bench::benchApplication("groups-bench");
    (void)english();
    if (!peer.start()) return;
    peer.setHandler([this](const PeerRequest& request) {
      PeerResponse response;
      response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
      if (request.path == "/v1/groups/12") {
        response.body = envelope(R"({"id":"12","conv_id":"g_12","name":"Everyone","my_role":2,"member_count":)" +
                                 QByteArray::number(shown) + "}");
      } else if (request.path == "/v1/groups/12/members") {
        response.body = members;
      } else if (request.path.startsWith("/v1/users/")) {
        const QByteArray id = request.path.mid(10);
        response.body = envelope(R"({"id":")" + id + R"(","nickname":"User )" + id + R"("})");
      } else if (request.path == "/v1/groups/12/join-requests") {
        response.body = envelope(R"({"requests":[]})");
      } else {
        response.body = envelope("null");
      }
      return response;
    });
    // The server in a thread of its own, as a server is in a process of its own: its writing of the
    // answer is no turn of the program's GUI thread.
    peer.moveToThread(&serverThread);
    serverThread.start();
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 30000);
    titles = std::make_unique<TitleCache>(*api, nullptr);
    titles->setMyUserId(QStringLiteral("1"));
  }

  ~GroupPeer() {
    if (!serverThread.isRunning()) return;
    QMetaObject::invokeMethod(&peer, [this] { peer.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
  }

  [[nodiscard]] int count() const { return shown; }

  // Opens the panel as the controller does and waits until both copies of the list are held.
  GroupInfoPanel* open(int expected) {
    shown = expected;
    GroupInfoHooks hooks;
    hooks.titles = titles.get();
    panel.reset(openGroupInfoPanel(*api, QStringLiteral("g_12"), QStringLiteral("1"), english(), hooks));
    panel->resize(300, 800);
    panel->show();
    TestPeer::waitFor(
        [this, expected] {
          return panel->manager()->members().size() == expected &&
                 titles->cachedMemberIds(QStringLiteral("g_12")).size() == expected;
        },
        60000);
    QCoreApplication::processEvents();
    return panel.get();
  }

  QThread serverThread;
  TestPeer peer;
  QByteArray members;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<TitleCache> titles;
  std::unique_ptr<GroupInfoPanel> panel;
  std::atomic<int> shown = 0;
};

void BM_GroupInfoLoad(benchmark::State& state) {
  const int count = int(state.range(0));
  GroupPeer group(count);
  bench::LoadWatch watch;
  bool loaded = false;
  for (auto _ : state) {
    watch.start();
    GroupInfoPanel* panel = group.open(count);
    panel->repaint();
    watch.loaded();
    // Names fetched for the grid arrive meanwhile: a little longer in the same watch.
    TestPeer::waitFor([] { return false; }, 500);
    watch.stop();
    loaded = panel->manager()->members().size() == count;
  }
  state.counters["loaded"] = loaded ? 1 : 0;
  watch.report(state);
}
BENCHMARK(BM_GroupInfoLoad)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GroupInfoRedraw(benchmark::State& state) {
  const int count = int(state.range(0));
  GroupPeer group(count);
  GroupInfoPanel* panel = group.open(count);
  TestPeer::waitFor([] { return false; }, 300);
  for (auto _ : state) {
    // As a title change redraws it, with the names fetched for what it shows.
    emit group.titles->changed();
    panel->repaint();
  }
  state.counters["members"] = double(panel->manager()->members().size());
}
BENCHMARK(BM_GroupInfoRedraw)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GroupMemberListScroll(benchmark::State& state) {
  const int count = int(state.range(0));
  GroupPeer group(count);
  GroupInfoPanel* panel = group.open(count);
  panel->showAllMembers();
  GroupMembersDialog* dialog = panel->membersDialog();
  dialog->resize(360, 560);
  QCoreApplication::processEvents();
  QScrollBar* bar = dialog->listView()->verticalScrollBar();
  bench::WheelSteps steps(bar);
  // From the middle of the list, where a step reaches rows never shown before.
  bar->setValue(bar->maximum() / 2);
  for (auto _ : state) {
    steps.step();
    dialog->listView()->viewport()->repaint();
  }
  state.counters["rows"] = dialog->rowCount();
  state.counters["step_px"] = steps.pixels();
}
BENCHMARK(BM_GroupMemberListScroll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MemberPickerOpen(benchmark::State& state) {
  bench::benchApplication("groups-bench");
  const int count = int(state.range(0));
  QList<PickerEntry> candidates;
  candidates.reserve(count);
  for (int i = 0; i < count; ++i) {
    const QString name = QStringLiteral("%1 Member %2").arg(QChar(u'A' + i % 26)).arg(i);
    candidates.append(PickerEntry{QString::number(30000000 + i), name, QString(), QString()});
  }
  bench::GuiTurns turns;
  double shownMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    turns.start();
    MemberPickerDialog picker(english(), QStringLiteral("Members"), candidates, {}, 1, nullptr);
    picker.show();
    picker.repaint();
    shownMs = double(timer.nsecsElapsed()) / 1e6;
    // The rest of the list is laid out in batches as the event loop turns.
    TestPeer::waitFor([] { return false; }, 300);
    turns.stop();
  }
  state.counters["shown_ms"] = shownMs;
  state.counters["longest_turn_ms"] = turns.longestMs();
  state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs();
}
BENCHMARK(BM_MemberPickerOpen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
