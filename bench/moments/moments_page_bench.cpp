// B7: a page of 200 moments with 9 pictures each while 100 thumbnails arrive within one second:
// renders in the burst (goal at most 10), the time of one render after a thumbnail arrived against
// a page of 20 (goal at most 2x), and the first build (goal at most 150 ms; against the page built
// whole at once, as it was before, in the same run). B8: a badge change on that page rebuilds no card. B9: a notice recount
// over 5,000 unseen notices, in requests.
// Bulk: a moment of 1,000 pictures and 100,000 comments (and likes), at the top of a page of 20,
// served by the local test peer on a thread of its own:
//  - BM_MomentBulkLoad: from the page's refresh until its cards are built: the longest GUI-thread
//    turn meanwhile (goal at most 100 ms; counter "longest_turn_ms"), the resident memory then
//    ("rss_mb", goal under 600) and its peak growth;
//  - BM_MomentBulkChange: one render after that moment changed (a like, as a reload brings it),
//    painted (goal at most 16.7 ms);
//  - BM_MomentBulkScroll: one wheel step of the feed, painted (goal at most 16.7 ms).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QImage>
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "desktop/host/api_client.h"
#include "desktop/moments/moments.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/i18n.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

struct PageSetup {
  // `eager`: every card built before the page is handed over, as the page did before it built lazily.
  explicit PageSetup(int moments, bool eager = false) : feed(nullptr) {
    bench::benchApplication("moments_bench");
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    picture = dir.filePath(QStringLiteral("p.jpg"));
    image.save(picture);
    feed.selfUserId = QStringLiteral("1");
    for (int i = 0; i < moments; ++i) {
      Moment moment;
      moment.id = QString::number(100000 - i);
      moment.userId = QString::number(2 + i % 7);
      moment.text = QStringLiteral("Moment %1 with a few words of text").arg(i);
      moment.createdMs = 1700000000000 + i;
      for (int m = 0; m < 9; ++m)
        moment.media.append(MomentMedia{QStringLiteral("f%1_%2").arg(i).arg(m), QStringLiteral("image"), {}, 0, 0});
      feed.items.append(moment);
    }
    QElapsedTimer timer;
    timer.start();
    page = std::make_unique<MomentsPage>(&feed, [](const QString& id) { return QStringLiteral("User ") + id; },
                                         [this](const QString& id) { return ready.contains(id) ? picture : QString(); }, i18n);
    if (eager) page->finishBuilding();
    firstBuildMs = timer.nsecsElapsed() / 1e6;
    page->resize(620, 900);
  }

  I18n i18n;
  QTemporaryDir dir;
  QString picture;
  QSet<QString> ready;
  Moments feed;
  std::unique_ptr<MomentsPage> page;
  double firstBuildMs = 0;
};

double oneRenderMs(PageSetup& setup, int index) {
  setup.ready.insert(QStringLiteral("f%1_0").arg(index));
  QElapsedTimer timer;
  timer.start();
  setup.page->render();
  return timer.nsecsElapsed() / 1e6;
}

// Lets the page build its remaining cards; the longest turn of the event loop meanwhile.
double buildOut(PageSetup& setup) {
  double longestMs = 0;
  while (setup.page->building()) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents();
    longestMs = std::max(longestMs, turn.nsecsElapsed() / 1e6);
  }
  return longestMs;
}

void BM_ThumbnailBurst(benchmark::State& state) {
  double renders = 0;
  double renderMs = 0;
  double smallRenderMs = 0;
  double firstBuildMs = 0;
  double eagerBuildMs = 0;
  double longestStepMs = 0;
  for (auto _ : state) {
    {
      PageSetup eager(200, true);
      eagerBuildMs = eager.firstBuildMs;
    }
    {
      PageSetup lazy(200);
      longestStepMs = buildOut(lazy);
    }
    PageSetup big(200);
    PageSetup small(20);
    firstBuildMs = big.firstBuildMs;
    const int before = big.page->renderCount();
    QElapsedTimer clock;
    clock.start();
    int arrived = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      // The controller schedules a render for each finished thumbnail.
      big.ready.insert(QStringLiteral("f%1_%2").arg(arrived / 9).arg(arrived % 9));
      big.page->scheduleRender();
      if (++arrived == 100) tick.stop();
    });
    tick.start(10);
    while (clock.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    renders = big.page->renderCount() - before;
    renderMs = oneRenderMs(big, 150);
    smallRenderMs = oneRenderMs(small, 10);
  }
  state.counters["renders_in_burst"] = renders;
  state.counters["render_ms"] = renderMs;
  state.counters["render_ms_20"] = smallRenderMs;
  state.counters["first_build_ms"] = firstBuildMs;
  // The same page with every card built at once, and the longest event-loop turn while the rest of
  // the cards are built after the first build.
  state.counters["eager_build_ms"] = eagerBuildMs;
  state.counters["first_build_share"] = eagerBuildMs > 0 ? firstBuildMs / eagerBuildMs : 0;
  state.counters["longest_build_step_ms"] = longestStepMs;
  state.counters["render_ratio"] = smallRenderMs > 0 ? renderMs / smallRenderMs : 0;
}
BENCHMARK(BM_ThumbnailBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BadgeChange(benchmark::State& state) {
  PageSetup setup(200);
  double rebuilt = 0;
  for (auto _ : state) {
    const int builds = setup.page->cardBuildCount();
    setup.feed.unseenNotices += 1;
    emit setup.feed.badgeChanged();
    QCoreApplication::processEvents();
    rebuilt = setup.page->cardBuildCount() - builds;
  }
  state.counters["cards_rebuilt"] = rebuilt;
}
BENCHMARK(BM_BadgeChange)->Unit(benchmark::kMicrosecond);

void BM_NoticeRecount(benchmark::State& state) {
  bench::benchApplication("moments_bench");
  testing::TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  peer.setHandler([](const testing::PeerRequest& request) {
    const QUrlQuery query(QString::fromLatin1(request.query));
    qint64 before = query.queryItemValue(QStringLiteral("before_ms")).toLongLong();
    if (before <= 0) before = 5001;
    QByteArray list;
    int n = 0;
    for (qint64 t = before - 1; t >= 1 && n < 50; --t, ++n) {
      if (n) list += ',';
      list += "{\"type\":\"like\",\"moment_id\":\"1\",\"created_ms\":" + QByteArray::number(t) + "}";
    }
    return testing::PeerResponse::envelope(0, "{\"has_more\":" + QByteArray(before - 1 - n >= 1 ? "true" : "false") +
                                                  ",\"notices\":[" + list + "]}");
  });
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  double requests = 0;
  for (auto _ : state) {
    Moments feed(&api);
    peer.clearRequests();
    feed.recountNotices();
    testing::TestPeer::waitFor([&] { return feed.unseenNotices == Moments::kNoticeCountCap; }, 5000);
    requests = double(peer.requests().size());
  }
  state.counters["requests"] = requests;
}
BENCHMARK(BM_NoticeRecount)->Iterations(5)->Unit(benchmark::kMillisecond);

// A moment of 1,000 pictures, `count` comments and as many likes, then 19 ordinary ones.
QByteArray bulkPage(int count) {
  QByteArray page = R"({"has_more":false,"moments":[{"id":"100000","user_id":"7","text":"A moment of everything","media":[)";
  for (int i = 0; i < 1000; ++i) page += (i ? "," : "") + QByteArray(R"({"file_id":"f)") + QByteArray::number(i) + R"(","kind":"image"})";
  page += R"(],"likes":[)";
  for (int i = 0; i < count; ++i) page += (i ? "," : "") + QByteArray(R"({"user_id":")") + QByteArray::number(50000000 + i) + R"("})";
  page += R"(],"comments":[)";
  for (int i = 0; i < count; ++i) {
    page += (i ? "," : "") + QByteArray(R"({"id":"c)") + QByteArray::number(i) + R"(","user_id":")" +
            QByteArray::number(50000000 + i) + R"(","text":"Comment number )" + QByteArray::number(i) + R"( on this"})";
  }
  page += "]}";
  for (int i = 1; i < 20; ++i) {
    page += R"(,{"id":")" + QByteArray::number(100000 - i) + R"(","user_id":"8","text":"Moment )" + QByteArray::number(i) +
            R"( with a few words of text","comments":[{"id":"k1","user_id":"9","text":"Nice"}]})";
  }
  return R"({"code":0,"msg":"","data":)" + page + "]}}";
}

// The peer, a REST client, the feed service and its page, which loads the bulk page when shown. The
// peer serves on a thread of its own: the GUI thread's turns are the program's.
struct BulkFeed {
  explicit BulkFeed(int count) : answer(bulkPage(count)), comments(count) {
    bench::benchApplication("moments_bench");
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    peer = new testing::TestPeer;
    peer->setHandler([this](const testing::PeerRequest& request) {
      testing::PeerResponse response;
      response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
      response.body = request.path == "/v1/moments" ? answer : QByteArray(R"({"code":0,"msg":"","data":{}})");
      return response;
    });
    peer->moveToThread(&peerThread);
    peerThread.start();
    bool started = false;
    QMetaObject::invokeMethod(peer, [this, &started] { started = peer->start(); }, Qt::BlockingQueuedConnection);
    if (!started) return;
    api = std::make_unique<ApiClient>(QUrl(peer->httpUrl()), 30000);
    feed = std::make_unique<Moments>(api.get());
    feed->selfUserId = QStringLiteral("1");
  }
  ~BulkFeed() {
    page.reset();
    feed.reset();
    api.reset();
    QMetaObject::invokeMethod(peer, [doomed = peer] { delete doomed; }, Qt::BlockingQueuedConnection);
    peerThread.quit();
    peerThread.wait();
  }
  BulkFeed(const BulkFeed&) = delete;
  BulkFeed& operator=(const BulkFeed&) = delete;

  [[nodiscard]] bool loaded() const {
    return feed->items.size() == 20 && feed->items.first().comments.size() == comments &&
           feed->items.first().media.size() <= kMaxMomentMedia && page && page->card(19) != nullptr && !page->building();
  }

  // Shows the page, which refreshes the feed, and waits until every card is built.
  MomentsPage* open() {
    page = std::make_unique<MomentsPage>(feed.get(), [](const QString& id) { return QStringLiteral("User ") + id; },
                                         [](const QString&) { return QString(); }, i18n);
    page->resize(620, 900);
    page->show();
    testing::TestPeer::waitFor([this] { return loaded(); }, 120000);
    QCoreApplication::processEvents();
    return page.get();
  }

  I18n i18n;
  QThread peerThread;
  testing::TestPeer* peer = nullptr;
  QByteArray answer;
  int comments;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Moments> feed;
  std::unique_ptr<MomentsPage> page;
};

void BM_MomentBulkLoad(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkFeed bulk(count);
  bench::LoadWatch watch;
  bool loaded = false;
  for (auto _ : state) {
    watch.start();
    MomentsPage* page = bulk.open();
    page->repaint();
    watch.loaded();
    testing::TestPeer::waitFor([] { return false; }, 300);
    watch.stop();
    loaded = bulk.loaded();
  }
  state.counters["loaded"] = loaded ? 1 : 0;
  watch.report(state);
}
BENCHMARK(BM_MomentBulkLoad)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MomentBulkChange(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkFeed bulk(count);
  MomentsPage* page = bulk.open();
  if (!bulk.loaded()) {
    state.SkipWithError("not loaded");
    return;
  }
  // Two forms of the moment, each with lists of its own, as a reload parses them afresh.
  Moment liked = bulk.feed->items.first();
  liked.likes.append(QStringLiteral("1"));
  liked.comments = QList<MomentComment>(liked.comments.cbegin(), liked.comments.cend());
  Moment plain = bulk.feed->items.first();
  plain.comments = QList<MomentComment>(plain.comments.cbegin(), plain.comments.cend());
  bool like = true;
  for (auto _ : state) {
    bulk.feed->items[0] = like ? liked : plain;
    like = !like;
    page->render();
    page->repaint();
  }
  state.counters["comments"] = double(bulk.feed->items.first().comments.size());
}
BENCHMARK(BM_MomentBulkChange)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MomentBulkScroll(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkFeed bulk(count);
  MomentsPage* page = bulk.open();
  QScrollBar* bar = page->findChild<QScrollArea*>()->verticalScrollBar();
  bench::WheelSteps steps(bar);
  for (auto _ : state) {
    steps.step();
    page->repaint();
  }
  state.counters["step_px"] = steps.pixels();
  state.counters["range_px"] = bar->maximum();
}
BENCHMARK(BM_MomentBulkScroll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
