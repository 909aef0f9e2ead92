// The favourites page offscreen: a full rebuild of 500 favourites and 200 notes without pictures;
// one resize step of that list, back and forth between two widths and as a drag over new ones; a
// rebuild of 100 picture cards from 12-megapixel JPEGs; one thumbnail (scaled decode, no cache)
// against a full decode of the same file.
//
// 100,000 favourites pulled in the program's own pages of 100 from the test peer on a thread of its
// own, while the page shows:
//  - BM_FavoritesBulkLoad: from the sync's start until the page is rebuilt and painted and the cache
//    written: the longest GUI-thread turn (goal at most 100 ms; "longest_turn_ms"), the resident
//    memory's peak growth ("peak_growth_mb", goal under 300);
//  - BM_FavoritesBulkScroll: one wheel step of the page, painted (goal at most 16.7 ms);
//  - BM_FavoritesBulkSearchKeystroke: one letter typed into the page's search, painted.
//
// 100,000 notes pulled by the note synchronisation in pages of 100 (about 25 MB of notes file),
// written in the background as the program does, while the page shows them:
//  - BM_NotesBulkSync: from the run's start until its end, the page rebuilt and painted and the
//    files written: the longest GUI-thread turn, the resident memory's peak growth, and how often
//    the notes file was written.
//
// The caches of the last lists read at sign-in, 100,000 entries each:
//  - BM_SavedStickersCacheAtSignIn: the saved stickers' (some 10 MB), from setting the cache's
//    path until the list is in;
//  - BM_FavoritesCacheAtSignIn: the favourites' (some 19 MB), from setting the cache's path until
//    the records are in;
//  each the longest GUI-thread turn and its processor time (goal at most 100 ms).
//
// The sticker panel over 10,000 saved stickers and a pack of 10,000 groups:
//  - BM_StickerPanelBulkOpen: the panel made, opened over its window and painted (goal at most
//    100 ms), with the buttons it made;
//  - BM_StickerPanelBulkScroll: one wheel step of its grid, painted (goal at most 16.7 ms).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "desktop/favorites/favorite_row.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/favorites/stickers.h"
#include "desktop/host/api_client.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_store.h"
#include "desktop/ui/card_column.h"
#include "desktop/ui/i18n.h"
#include "tests/support/peer_thread.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

QJsonObject favoriteJson(int i, bool picture) {
  QJsonObject message{{"type", picture ? "MSG_IMAGE" : "MSG_TEXT"},
                      {"text", QJsonObject{{"text", QStringLiteral("saved message number %1 with some words").arg(i)}}}};
  if (picture) message.insert("media", QJsonObject{{"file_id", QStringLiteral("p%1").arg(i)}, {"name", "a.jpg"}});
  return QJsonObject{{"id", QStringLiteral("f%1").arg(i)}, {"conv_id", "s_1_2"}, {"seq", "1"},
                     {"version", i + 1}, {"created_ms", 1700000000000.0 + i * 1000.0},
                     {"message", message}, {"tags", QJsonArray{QStringLiteral("t%1").arg(i % 7)}}};
}

struct Fixture {
  QTemporaryDir dir;
  I18n i18n;
  ApiClient api{QUrl(QStringLiteral("http://127.0.0.1:9")), 1000};
  std::unique_ptr<Favorites> favorites;
  std::unique_ptr<NoteStore> store;
  std::unique_ptr<FavoritesPage> page;
  QString picture;

  Fixture(int favoriteCount, int noteCount, int pictures) {
    bench::benchApplication("pellumo_favorites_page_bench");
    (void)i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    QJsonArray items;
    for (int i = 0; i < favoriteCount; ++i) items.append(favoriteJson(i, i < pictures));
    const QString cache = dir.filePath(QStringLiteral("favorites_cache.json"));
    QFile file(cache);
    (void)file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"since_version", "1"}, {"items", items}}).toJson(QJsonDocument::Compact));
    file.close();
    favorites = std::make_unique<Favorites>(api);
    favorites->loadCache(cache);
    store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("notes.json")));
    QList<Note> notes;
    for (int i = 0; i < noteCount; ++i) {
      Note note;
      note.id = i + 1;
      note.version = 1;
      note.title = QStringLiteral("Note %1").arg(i);
      note.body = QStringLiteral("body of note %1").arg(i);
      note.updatedAt = 1700000000000 + i * 1500;
      notes.append(note);
    }
    (void)saveNotes(*store, notes, noteCount + 1);
    if (pictures > 0) picture = makeJpeg(dir.filePath(QStringLiteral("big.jpg")));
    page = std::make_unique<FavoritesPage>(favorites.get(), i18n, nullptr);
    const QString path = picture;
    page->mediaResolver = [path](const QString&) { return path; };
    page->setNoteStore(store.get());
    page->resize(900, 800);
    page->show();
    QCoreApplication::processEvents();
  }

  static QString makeJpeg(const QString& path) {
    QImage big(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&big);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(big.rect(), gradient);
    painter.end();
    big.save(path, "JPG", 90);
    return path;
  }
};

void BM_FullRebuild(benchmark::State& state) {
  Fixture fixture(500, 200, 0);
  for (auto _ : state) fixture.page->rebuild();
}
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond);

void BM_ResizeStep(benchmark::State& state) {
  Fixture fixture(500, 200, 0);
  int width = 900;
  for (auto _ : state) {
    width = width == 900 ? 880 : 900;
    fixture.page->resize(width, 800);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_ResizeStep)->Unit(benchmark::kMillisecond);

// A drag: every step a width the page has not had since its rebuild, up to 1,500 and back (the
// page is about 890 wide at least).
void BM_ResizeSweep(benchmark::State& state) {
  Fixture fixture(500, 200, 0);
  int width = 900;
  int step = 3;
  for (auto _ : state) {
    width += step;
    if (width <= 900 || width >= 1500) step = -step;
    fixture.page->resize(width, 800);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_ResizeSweep)->Unit(benchmark::kMillisecond);

void BM_PlainRebuild100(benchmark::State& state) {
  Fixture fixture(100, 0, 0);
  for (auto _ : state) fixture.page->rebuild();
}
BENCHMARK(BM_PlainRebuild100)->Unit(benchmark::kMillisecond);

void BM_PictureRebuild100(benchmark::State& state) {
  Fixture fixture(100, 0, 100);
  for (auto _ : state) fixture.page->rebuild();
}
BENCHMARK(BM_PictureRebuild100)->Unit(benchmark::kMillisecond);

void BM_OneThumbnailScaledDecode(benchmark::State& state) {
  QTemporaryDir dir;
  bench::benchApplication("pellumo_favorites_page_bench");
  const QString path = Fixture::makeJpeg(dir.filePath(QStringLiteral("one.jpg")));
  for (auto _ : state) {
    clearRoundedSquareThumbCache();
    benchmark::DoNotOptimize(roundedSquareThumb(path, 64, 1.0));
  }
}
BENCHMARK(BM_OneThumbnailScaledDecode)->Unit(benchmark::kMillisecond);

void BM_OneThumbnailFullDecode(benchmark::State& state) {
  QTemporaryDir dir;
  bench::benchApplication("pellumo_favorites_page_bench");
  const QString path = Fixture::makeJpeg(dir.filePath(QStringLiteral("one.jpg")));
  for (auto _ : state) benchmark::DoNotOptimize(roundedSquareThumbFullDecode(path, 64, 1.0));
}
BENCHMARK(BM_OneThumbnailFullDecode)->Unit(benchmark::kMillisecond);

// One load watched: its GUI-thread turns and memory until shortly after it returned; then what it
// left to be written, waited for outside the watch (waiting blocks the GUI thread, which the
// program never does). True when both went through.
bool watchLoad(benchmark::State& state, bench::LoadWatch& watch, const std::function<bool()>& load,
               const std::function<bool()>& written) {
  bool loaded = false;
  for (auto _ : state) {
    watch.start();
    loaded = load();
    watch.loaded();
    testing::TestPeer::waitFor([] { return false; }, 300);
    watch.stop();
    loaded = written() && loaded;
  }
  return loaded;
}

// The favourites of a large account, served as the service pages them: after `since_version`, 100
// at a time, each page's answer made once beforehand.
class BulkFavorites {
 public:
  explicit BulkFavorites(int count) {
    bench::benchApplication("pellumo_favorites_page_bench");
    (void)i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    for (int first = 0; first < count; first += Favorites::kPageLimit) {
      QJsonArray items;
      const int end = std::min(count, first + Favorites::kPageLimit);
      for (int i = first; i < end; ++i) items.append(favoriteJson(i, false));
      const QJsonObject data{{"favorites", items}, {"version", end}, {"has_more", end < count}};
      pages_.insert(first, QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"data", data}}).toJson(QJsonDocument::Compact));
    }
    peer_.setHandler([this](const testing::PeerRequest& request) {
      const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
      const int since = query.queryItemValue(QStringLiteral("since_version")).toInt();
      return testing::PeerResponse::json(pages_.value(since));
    });
    (void)peer_.start();
    server_ = std::make_unique<testing::PeerThread>(peer_);
    api = std::make_unique<ApiClient>(QUrl(peer_.httpUrl()), 30000);
    favorites = std::make_unique<Favorites>(*api);
    favorites->loadCache(dir.filePath(QStringLiteral("favorites_cache.json")));
    store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("notes.json")));
    page = std::make_unique<FavoritesPage>(favorites.get(), i18n, nullptr);
    page->setNoteStore(store.get());
    page->resize(900, 800);
    page->show();
    QCoreApplication::processEvents();
  }
  ~BulkFavorites() {
    page.reset();
    favorites.reset();
    server_.reset();
  }

  // Pulls every page; true once the page shows them all (the cache is written in the background).
  bool load() {
    bool finished = false;
    const QMetaObject::Connection watch =
        QObject::connect(favorites.get(), &Favorites::finished, [&finished] { finished = true; });
    favorites->sync();
    const int expected = pages_.isEmpty() ? 0 : pages_.lastKey() + Favorites::kPageLimit;
    const bool done = testing::TestPeer::waitFor(
        [&] { return finished && page->cardList()->count() >= expected - Favorites::kPageLimit; }, 600000);
    QObject::disconnect(watch);
    page->repaint();
    return done;
  }

  QTemporaryDir dir;
  I18n i18n;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Favorites> favorites;
  std::unique_ptr<NoteStore> store;
  std::unique_ptr<FavoritesPage> page;

 private:
  QMap<int, QByteArray> pages_;
  testing::TestPeer peer_;
  std::unique_ptr<testing::PeerThread> server_;
};

void BM_FavoritesBulkLoad(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkFavorites bulk(count);
  bench::LoadWatch watch;
  const bool loaded = watchLoad(state, watch, [&bulk] { return bulk.load(); },
                                [&bulk] { return bulk.favorites->waitForCacheWrite(); });
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["rows"] = bulk.page->cardList()->count();
  state.counters["cards_made"] = bulk.page->cardList()->madeSinceReset();
  watch.report(state);
}
BENCHMARK(BM_FavoritesBulkLoad)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FavoritesBulkScroll(benchmark::State& state) {
  BulkFavorites bulk(int(state.range(0)));
  if (!bulk.load() || !bulk.favorites->waitForCacheWrite()) {
    state.SkipWithError("not loaded");
    return;
  }
  bench::WheelSteps steps(bulk.page->cardList()->verticalScrollBar());
  for (auto _ : state) {
    steps.step();
    QCoreApplication::processEvents();
    bulk.page->repaint();
  }
}
BENCHMARK(BM_FavoritesBulkScroll)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FavoritesBulkSearchKeystroke(benchmark::State& state) {
  BulkFavorites bulk(int(state.range(0)));
  if (!bulk.load() || !bulk.favorites->waitForCacheWrite()) {
    state.SkipWithError("not loaded");
    return;
  }
  QLineEdit* search = bulk.page->searchEdit();
  int typed = 0;
  for (auto _ : state) {
    // "saved" letter by letter and back: every keystroke a search of the whole list.
    const QString word = QStringLiteral("saved");
    const int at = typed++ % (2 * word.size());
    search->setText(at < word.size() ? word.left(at + 1) : word.left(2 * word.size() - at - 1));
    QCoreApplication::processEvents();
    bulk.page->repaint();
  }
}
BENCHMARK(BM_FavoritesBulkSearchKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

// Notes as another device made them (a title, a paragraph, a tag: about 250 bytes stored), served
// in pages after `since_version` as the service pages them, each answer made once beforehand.
class BulkNotes {
 public:
  explicit BulkNotes(int count) {
    bench::benchApplication("pellumo_favorites_page_bench");
    (void)i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    for (int first = 0; first < count; first += NoteCloud::kPageSize) {
      QJsonArray notes;
      const int end = std::min(count, first + NoteCloud::kPageSize);
      for (int i = first; i < end; ++i) {
        const QJsonObject block{{"type", "paragraph"},
                                {"id", QStringLiteral("b%1").arg(i)},
                                {"runs", QJsonArray{QJsonObject{{"text", QStringLiteral("Note %1, a line of some words").arg(i)}}}}};
        notes.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"version", i + 1},
                                 {"updated_ms", 1700000000000.0 + i * 1000.0}, {"deleted", false},
                                 {"title", QStringLiteral("Note %1").arg(i)}, {"blocks", QJsonArray{block}},
                                 {"tags", QJsonArray{QStringLiteral("t%1").arg(i % 7)}}});
      }
      const QJsonObject data{{"notes", notes}, {"version", end}, {"has_more", end < count}, {"full", false}};
      pages_.insert(first, QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"data", data}}).toJson(QJsonDocument::Compact));
    }
    peer_.setHandler([this](const testing::PeerRequest& request) {
      const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
      if (request.method != "GET") return testing::PeerResponse::envelope(5000);
      return testing::PeerResponse::json(pages_.value(query.queryItemValue(QStringLiteral("since_version")).toInt()));
    });
    (void)peer_.start();
    server_ = std::make_unique<testing::PeerThread>(peer_);
    api = std::make_unique<ApiClient>(QUrl(peer_.httpUrl()), 30000);
    store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("notes.json")), NoteWrites::inBackground);
    cloud = std::make_unique<NoteCloud>(*api, *store, dir.filePath(QStringLiteral("notes_cloud.json")));
    page = std::make_unique<FavoritesPage>(nullptr, i18n, nullptr);
    page->setNoteStore(store.get());
    page->setCategory(kFavCategoryNotes);
    QObject::connect(cloud.get(), &NoteCloud::changed, page.get(), &FavoritesPage::scheduleRebuild);
    page->resize(900, 800);
    page->show();
    QCoreApplication::processEvents();
  }
  ~BulkNotes() {
    page.reset();
    cloud.reset();
    store.reset();
    server_.reset();
  }

  // One run over every page; true once the page shows the notes (the files are written in the
  // background).
  bool sync(int expected) {
    bool done = false;
    const QMetaObject::Connection watch = QObject::connect(cloud.get(), &NoteCloud::finished, [&done] { done = true; });
    cloud->sync();
    const bool shown = testing::TestPeer::waitFor([&] { return done && page->cardList()->count() >= expected; }, 600000);
    QObject::disconnect(watch);
    page->repaint();
    return shown;
  }

  QTemporaryDir dir;
  I18n i18n;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<NoteStore> store;
  std::unique_ptr<NoteCloud> cloud;
  std::unique_ptr<FavoritesPage> page;

 private:
  QMap<int, QByteArray> pages_;
  testing::TestPeer peer_;
  std::unique_ptr<testing::PeerThread> server_;
};

void BM_NotesBulkSync(benchmark::State& state) {
  const int count = int(state.range(0));
  BulkNotes bulk(count);
  bench::LoadWatch watch;
  const bool loaded = watchLoad(state, watch, [&bulk, count] { return bulk.sync(count); },
                                [&bulk] { return waitForNoteWrites(*bulk.store); });
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["rows"] = bulk.page->cardList()->count();
  state.counters["notes_file_writes"] = bulk.store->writer->filesWritten();
  watch.report(state);
}
BENCHMARK(BM_NotesBulkSync)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SavedStickersCacheAtSignIn(benchmark::State& state) {
  bench::benchApplication("pellumo_favorites_page_bench");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("stickers_cache.json"));
  QJsonArray list;
  for (int i = 0; i < int(state.range(0)); ++i)
    list.append(QJsonObject{{"id", QString::number(i + 1)}, {"file_id", QStringLiteral("s%1").arg(i)}, {"mime", "image/png"},
                            {"size", 100}, {"width", 64}, {"height", 64}});
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    state.SkipWithError("no cache file");
    return;
  }
  file.write(QJsonDocument(QJsonObject{{"stickers", list}}).toJson(QJsonDocument::Compact));
  file.close();
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  bench::GuiTurns turns;
  for (auto _ : state) {
    Stickers stickers(api);
    turns.start();
    stickers.setCachePath(path);
    (void)testing::TestPeer::waitFor([&stickers] { return !stickers.items().isEmpty(); }, 60000);
    // The ticker ticks at least once more: a read done within the call is a turn it sees.
    (void)testing::TestPeer::waitFor([] { return false; }, 20);
    turns.stop();
    state.counters["stickers"] = double(stickers.items().size());
  }
  state.counters["longest_turn_ms"] = turns.longestMs();
  state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs();
}
BENCHMARK(BM_SavedStickersCacheAtSignIn)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FavoritesCacheAtSignIn(benchmark::State& state) {
  bench::benchApplication("pellumo_favorites_page_bench");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("favorites_cache.json"));
  const int count = int(state.range(0));
  QJsonArray items;
  for (int i = 0; i < count; ++i) items.append(favoriteJson(i, i % 10 == 0));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    state.SkipWithError("no cache file");
    return;
  }
  file.write(QJsonDocument(QJsonObject{{"since_version", QString::number(count)}, {"items", items}}).toJson(QJsonDocument::Compact));
  file.close();
  state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  bench::GuiTurns turns;
  for (auto _ : state) {
    Favorites favorites(api);
    turns.start();
    favorites.loadCache(path);
    (void)testing::TestPeer::waitFor([&favorites, count] { return favorites.sinceVersion() == count; }, 60000);
    (void)testing::TestPeer::waitFor([] { return false; }, 20);
    turns.stop();
    state.counters["favourites"] = double(favorites.items().size());
  }
  state.counters["longest_turn_ms"] = turns.longestMs();
  state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs();
}
BENCHMARK(BM_FavoritesCacheAtSignIn)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 saved stickers (the service's list) and an official pack of 10,000 groups.
struct BulkStickers {
  explicit BulkStickers(int count) {
    bench::benchApplication("pellumo_favorites_page_bench");
    (void)i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    QJsonArray list;
    for (int i = 0; i < count; ++i)
      list.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"file_id", QStringLiteral("f%1").arg(i)}, {"mime", "image/png"}});
    const QByteArray body = QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"data", QJsonObject{{"stickers", list}}}})
                                .toJson(QJsonDocument::Compact);
    peer_.setHandler([body](const testing::PeerRequest&) { return testing::PeerResponse::json(body); });
    (void)peer_.start();
    api = std::make_unique<ApiClient>(QUrl(peer_.httpUrl()), 30000);
    stickers = std::make_unique<Stickers>(*api);
    bool loaded = false;
    QObject::connect(stickers.get(), &Stickers::changed, [&loaded] { loaded = true; });
    stickers->load();
    (void)testing::TestPeer::waitFor([&loaded] { return loaded; }, 60000);
    QList<StickerGroup> groups;
    for (int i = 0; i < count; ++i) {
      StickerGroup group;
      group.name.insert(QStringLiteral("en"), QStringLiteral("Group %1").arg(i));
      group.cover = QStringLiteral("g%1/cover.png").arg(i);
      groups.append(group);
    }
    StickerPanel::setOfficialCatalog(ActiveStickerPack{groups, dir.path()});
    window.resize(900, 700);
    anchor = new QWidget(&window);
    anchor->setGeometry(20, 640, 30, 30);
    window.show();
    QCoreApplication::processEvents();
  }
  ~BulkStickers() { StickerPanel::setOfficialCatalog({}); }

  StickerPanel* open() {
    auto* panel = new StickerPanel(stickers.get(), [](const QString&) { return QString(); }, i18n, &window);
    panel->popupAbove(anchor);
    panel->repaint();
    return panel;
  }

  QTemporaryDir dir;
  I18n i18n;
  testing::TestPeer peer_;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Stickers> stickers;
  QWidget window;
  QWidget* anchor = nullptr;
};

void BM_StickerPanelBulkOpen(benchmark::State& state) {
  BulkStickers bulk(int(state.range(0)));
  int buttons = 0;
  for (auto _ : state) {
    StickerPanel* panel = bulk.open();
    state.PauseTiming();
    buttons = int(panel->stickerButtons().size() + panel->tabButtons().size());
    const QRect room(bulk.window.mapToGlobal(QPoint(0, 0)), bulk.window.size());
    state.counters["inside_window"] = room.contains(panel->geometry()) ? 1 : 0;
    delete panel;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["buttons_made"] = buttons;
}
BENCHMARK(BM_StickerPanelBulkOpen)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StickerPanelBulkScroll(benchmark::State& state) {
  BulkStickers bulk(int(state.range(0)));
  StickerPanel* panel = bulk.open();
  bench::WheelSteps steps(panel->scrollArea()->verticalScrollBar());
  for (auto _ : state) {
    steps.step();
    QCoreApplication::processEvents();
    panel->repaint();
  }
  delete panel;
}
BENCHMARK(BM_StickerPanelBulkScroll)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
