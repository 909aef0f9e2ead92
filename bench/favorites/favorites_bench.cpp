// Costs a user feels in the favourites area: opening the emoji popup and typing in its search, the
// sticker panel with many saved stickers, the files page over thousands of files, and a favourites
// sync of many pages against the local test peer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "desktop/favorites/emoji_panel.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/files_page.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/favorites/stickers.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/test_peer.h"

namespace {

using namespace pellumo::desktop;
using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

using ::pellumo::bench::english;

// Picks every third emoji of the panel's table, so 16 recents reach index 45 and the table needs
// at least 46 entries, since at() does no wrapping. The list goes to the default QSettings and
// stays there after the calling benchmark ends.
void setRecent(int count) {
  QStringList recent;
  for (int i = 0; i < count; ++i) recent.append(panelEmojis().at(i * 3));
  QSettings().setValue(QStringLiteral("chat/recent_emoji"), recent);
}

void BM_EmojiPopupToFirstPaint16Recent(benchmark::State& state) {
  setRecent(16);
  QWidget anchor;
  anchor.setGeometry(400, 600, 30, 30);
  anchor.show();
  // Making, opening, painting and deleting the panel are all timed; only the recents and the
  // anchor are prepared beforehand.
  for (auto _ : state) {
    auto* panel = new EmojiPanel(english(), nullptr, true);
    panel->popup(&anchor);
    const QImage image = panel->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    delete panel;
  }
}
BENCHMARK(BM_EmojiPopupToFirstPaint16Recent)->Unit(benchmark::kMillisecond);

void BM_EmojiKeywordTableParse(benchmark::State& state) {
  QFile file(QStringLiteral(":/emoji/emoji_keywords.json"));
  file.open(QIODevice::ReadOnly);
  // Read once before the loop, so an iteration parses from memory and no file access is timed.
  const QByteArray bytes = file.readAll();
  for (auto _ : state) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    benchmark::DoNotOptimize(doc.isObject());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_EmojiKeywordTableParse)->Unit(benchmark::kMillisecond);

// One keystroke in the search: the search itself, the new grid and the repaint of the results (the
// rest of the popup, its shadow included, is not painted again on a keystroke).
void searchKeystroke(benchmark::State& state, const QString& query) {
  EmojiPanel panel(english(), nullptr, true);
  panel.show();
  panel.searchButton()->click();
  // Lets the work posted by opening the search run now, so that the first timed keystroke does not
  // pay for it.
  QCoreApplication::processEvents();
  int results = 0;
  for (auto _ : state) {
    panel.searchField()->setText(query);
    QCoreApplication::processEvents();
    const QImage image = panel.resultsArea()->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    // QLineEdit reports a text change only when the text differs. The field is therefore set to
    // another text between rounds, or the second setText(query) would start no search. Signals are
    // blocked meanwhile so that this reset does not itself search, and the clock is stopped for
    // all of it.
    state.PauseTiming();
    results = int(panel.resultTexts().size());
    panel.searchField()->blockSignals(true);
    panel.searchField()->setText(QStringLiteral("~"));
    panel.searchField()->blockSignals(false);
    state.ResumeTiming();
  }
  state.counters["results"] = results;
}

void BM_EmojiSearchKeystrokeAll(benchmark::State& state) { searchKeystroke(state, QStringLiteral("e")); }
BENCHMARK(BM_EmojiSearchKeystrokeAll)->Unit(benchmark::kMillisecond);

void BM_EmojiSearchKeystrokeFew(benchmark::State& state) { searchKeystroke(state, QStringLiteral("heart")); }
BENCHMARK(BM_EmojiSearchKeystrokeFew)->Unit(benchmark::kMillisecond);

// The saved stickers of an account with 60 stickers of 512 pixels on disk.
struct StickerFixture {
  StickerFixture() : api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000), stickers(api) {
    QByteArray list = "{\"stickers\":[";
    for (int i = 0; i < 60; ++i) {
      QImage image(512, 512, QImage::Format_ARGB32);
      // 37 and 360 share no factor, so the 60 hues all differ: sticker 9 gets 333, sticker 10
      // wraps to 10.
      image.fill(QColor::fromHsv((i * 37) % 360, 180, 220));
      const QString path = dir.filePath(QStringLiteral("%1.png").arg(i));
      image.save(path);
      // The file_id is the picture's name without its suffix: 7 stands for 7.png, the path that
      // the resolver in panel() builds. The QByteArray in the middle is needed, as two plain
      // literals cannot be added.
      list += (i ? "," : "") + QByteArray("{\"id\":\"s") + QByteArray::number(i) + "\",\"file_id\":\"" +
              QByteArray::number(i) + "\"}";
    }
    list += "]}";
    QFile cache(dir.filePath(QStringLiteral("cache.json")));
    cache.open(QIODevice::WriteOnly);
    cache.write(list);
    // Closing flushes the buffered bytes; the list has to be complete on disk before
    // setCachePath() has it read.
    cache.close();
    stickers.setCachePath(cache.fileName());
    // The cache is read on a worker.
    QElapsedTimer waited;
    // Events are processed while waiting so that the worker's result can arrive on this thread.
    // The wait ends after 10 seconds at the latest.
    waited.start();
    while (stickers.items().isEmpty() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // The caller owns the panel. Its resolver captures this fixture, so the fixture must outlive
  // every panel made here.
  StickerPanel* panel() {
    return new StickerPanel(&stickers, [this](const QString& id) { return dir.filePath(id + QStringLiteral(".png")); },
                            english(), nullptr);
  }
  QTemporaryDir dir;
  // Declared before stickers, which is constructed with a reference to it: members are built in
  // this order and destroyed in reverse.
  ApiClient api;
  Stickers stickers;
};

void BM_StickerPanelOpen60Saved(benchmark::State& state) {
  StickerFixture fixture;
  QWidget anchor;
  anchor.setGeometry(400, 700, 30, 30);
  anchor.show();
  for (auto _ : state) {
    StickerPanel* panel = fixture.panel();
    panel->popupAbove(&anchor);
    const QImage image = panel->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    delete panel;
  }
}
BENCHMARK(BM_StickerPanelOpen60Saved)->Unit(benchmark::kMillisecond);

void BM_StickerPanelTabSwitch60Saved(benchmark::State& state) {
  StickerFixture fixture;
  // Declared after the fixture, so the panel is destroyed first, while the fixture its resolver
  // points to still exists.
  std::unique_ptr<StickerPanel> panel(fixture.panel());
  panel->show();
  for (auto _ : state) {
    panel->selectTab(-1);
    const QImage image = panel->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_StickerPanelTabSwitch60Saved)->Unit(benchmark::kMillisecond);

// 200 conversations of 300 stored messages, one in twenty a file: 3000 entries.
QList<ChatFileEntry> manyFiles() {
  QList<ChatFileEntry> out;
  for (int c = 0; c < 200; ++c) {
    // m runs 0, 20, ... 280, which gives 15 files per conversation.
    for (int m = 0; m < 300; m += 20) {
      ChatFileEntry e;
      e.convId = QStringLiteral("s_%1").arg(c);
      e.convTitle = QStringLiteral("Conversation %1").arg(c);
      e.seq = quint64(m + 1);
      e.fileName = QStringLiteral("document-%1-%2.pdf").arg(c).arg(m);
      e.fileSize = 1000 * (m + c);
      // Times are all different and interleave the conversations. The conversation part is at most
      // 199 * 7919 = 1,575,881 ms, less than the 2,094,580 ms between two files of one
      // conversation, so by time the first file of all 200 comes before the second of any, while
      // the list itself is grouped by conversation.
      e.sendTimeMs = 1'700'000'000'000LL + qint64(c) * 7919 + m * 104729;
      e.senderId = QStringLiteral("u%1").arg(c % 40);
      e.senderName = QStringLiteral("User %1").arg(c % 40);
      out.append(e);
    }
  }
  return out;
}

void BM_FilesPageTabSwitch3000Files(benchmark::State& state) {
  const QList<ChatFileEntry> files = manyFiles();
  int calls = 0;
  QStackedWidget stack;
  auto* other = new QWidget(&stack);
  // The stack owns the page. The provider refers to calls and files, which are declared before the
  // stack and so outlive the page.
  auto* page = new FilesPage([&] { ++calls; return files; }, english(), &stack);
  stack.addWidget(other);
  stack.addWidget(page);
  stack.resize(800, 600);
  stack.show();
  int iterations = 0;
  for (auto _ : state) {
    stack.setCurrentWidget(page);
    page->reload();  // as the main window does right after showing the tab
    const QImage image = stack.grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    state.PauseTiming();
    ++iterations;
    // Going back to the other page, untimed, makes the next setCurrentWidget(page) a real switch;
    // the events it posts are also handled before the clock runs again.
    stack.setCurrentWidget(other);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  // Calls made while the page was built and first shown count too, so the ratio can lie slightly
  // above the calls of one switch when there are few iterations.
  state.counters["provider_calls_per_switch"] = double(calls) / std::max(1, iterations);
  state.counters["entries"] = double(files.size());
}
BENCHMARK(BM_FilesPageTabSwitch3000Files)->Unit(benchmark::kMillisecond);

void BM_FilesPageKeystroke3000Files(benchmark::State& state) {
  const QList<ChatFileEntry> files = manyFiles();
  FilesPage page([&] { return files; }, english(), nullptr);
  page.resize(800, 600);
  page.show();
  bool flip = false;
  for (auto _ : state) {
    // Alternating makes every round a changed query with a different reach. File names starting
    // with "document-1" belong to conversations 1, 10 to 19 and 100 to 199, 111 * 15 = 1665 files;
    // "document-12" leaves 12 and 120 to 129, 165 files.
    page.setQuery(flip ? QStringLiteral("document-12") : QStringLiteral("document-1"));
    flip = !flip;
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_FilesPageKeystroke3000Files)->Unit(benchmark::kMillisecond);

// Numbers run on across pages and a page's version equals that of its last entry. Page 2 of 100
// holds f200 to f299 with versions 201 to 300 and reports 300, the point from which the next page
// follows.
QByteArray favoritePage(int page, int perPage, bool more) {
  QByteArray out = "{\"favorites\":[";
  for (int i = 0; i < perPage; ++i) {
    const int n = page * perPage + i;
    out += (i ? "," : "") + QByteArray("{\"id\":\"f") + QByteArray::number(n) + "\",\"version\":" +
           QByteArray::number(n + 1) + ",\"created_ms\":" + QByteArray::number(1000 + n) +
           ",\"message\":{\"type\":\"MSG_TEXT\",\"text\":{\"text\":\"favourite text number " + QByteArray::number(n) +
           "\"}},\"tags\":[\"work\"]}";
  }
  out += "],\"version\":" + QByteArray::number((page + 1) * perPage) + ",\"has_more\":" + (more ? "true" : "false") + "}";
  return out;
}

void BM_FavoritesSyncTenPagesOfHundred(benchmark::State& state) {
  TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  QList<QByteArray> pages;
  // All answers are built before the loop, so composing them is not timed. Only the last page says
  // that no more follow, which is what ends the sync.
  for (int p = 0; p < 10; ++p) pages.append(pellumo::testing::PeerResponse::envelope(0, favoritePage(p, 100, p < 9)).body);
  peer.setHandler([&pages](const PeerRequest& r) {
    // Takes the value of the first query parameter, so the version has to come first: 300 selects
    // page 3. A missing or unreadable value becomes 0, the first page, and 1000 or more is held at
    // the last one.
    const int since = QString::fromLatin1(r.query).section(u'=', 1, 1).section(u'&', 0, 0).toInt();
    PeerResponse response;
    response.body = pages.at(qBound(0, since / 100, 9));
    response.headers = {{"Content-Type", "application/json"}};
    return response;
  });
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  QTemporaryDir dir;
  int changes = 0;
  int writes = 0;
  double applySeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Favorites favorites(api);
    favorites.loadCache(dir.filePath(QStringLiteral("cache.json")));
    // With the file gone before the sync, finding it afterwards shows that a write took place in
    // this round.
    QFile::remove(dir.filePath(QStringLiteral("cache.json")));
    // Attached after loadCache(), so signals emitted within that call are not counted, and before
    // sync(), so none of the sync's are missed.
    QSignalSpy changed(&favorites, &Favorites::changed);
    QSignalSpy finished(&favorites, &Favorites::finished);
    state.ResumeTiming();
    const double cpu0 = pellumo::bench::threadCpuSeconds();
    favorites.sync();
    TestPeer::waitFor([&] { return !finished.isEmpty(); }, 20000);
    // Sums this thread's processor time over the sync and its wait. The round's Favorites is
    // destroyed later, so its teardown is in the benchmark's own time but not in this sum.
    applySeconds += pellumo::bench::threadCpuSeconds() - cpu0;
    changes = int(changed.size());
    // Checked as soon as the wait ends; a write that completes later is reported as 0.
    writes = QFile::exists(dir.filePath(QStringLiteral("cache.json"))) ? 1 : 0;
  }
  state.counters["changed"] = changes;
  state.counters["cache_written"] = writes;
  // Seconds to milliseconds, over ten pages per iteration: 0.5 s in 10 iterations gives 5 ms per
  // page.
  state.counters["client_cpu_ms_per_page"] = applySeconds * 1000.0 / (10.0 * double(state.iterations()));
}
BENCHMARK(BM_FavoritesSyncTenPagesOfHundred)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FavoritesItemsOver5000(benchmark::State& state) {
  QTemporaryDir dir;
  // The created_ms values are distinct but out of order, as 7919 shares no factor with 100000:
  // entry 12 gets 95028 and entry 13 wraps to 2947. Versions still rise with the index, up to the
  // 5000 given as since_version.
  QByteArray cache = "{\"since_version\":\"5000\",\"items\":[";
  for (int n = 0; n < 5000; ++n)
    cache += (n ? "," : "") + QByteArray("{\"id\":\"f") + QByteArray::number(n) + "\",\"version\":" +
             QByteArray::number(n + 1) + ",\"created_ms\":" + QByteArray::number((n * 7919) % 100000) + "}";
  cache += "]}";
  QFile file(dir.filePath(QStringLiteral("cache.json")));
  file.open(QIODevice::WriteOnly);
  file.write(cache);
  file.close();
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  Favorites favorites(api);
  favorites.loadCache(file.fileName());
  for (auto _ : state) {
    const QList<FavoriteItem> items = favorites.items();
    benchmark::DoNotOptimize(items.size());
  }
}
BENCHMARK(BM_FavoritesItemsOver5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes before any benchmark runs, because they create widgets and Qt requires the application
  // object to exist by then.
  pellumo::bench::benchApplication("pellumo_favorites_bench");
  // Takes the library's own flags, such as a filter, out of the arguments; it has to precede the
  // run for them to have effect.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
