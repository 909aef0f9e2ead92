// The history browser's "Photos & videos" tab on a conversation with 2,000 stored pictures:
// from the tab click to the first painted grid, with the items collected from a real store and
// the pictures read from camera-sized JPEG files on disk. Offscreen, the application style sheet.
//
// And its search in a conversation of 100,000 messages (among as many in 50 other chats): the
// GUI thread's share when the store is searched on it, against the message search worker. That
// file is built once under $PELLUMO_BENCH_TMP, or the system temp folder, and reused.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_app.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "desktop/chat/history/chat_history_dialog.h"
#include "desktop/chat/history/history_items.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"

namespace {

using namespace pellumo;
using namespace pellumo::desktop;

constexpr int kPictures = 2000;
constexpr int kDistinctImages = 40;  // the other names are hard links: same decode work, less disk
constexpr int kCollectLimit = 3000;
const std::string kConv = "s_1001_2002";

QApplication& app() {
  static QApplication& a = [] () -> QApplication& {
    QApplication& created = pellumo::bench::benchApplication("history_dialog_bench");
    static ThemeController theme;
    theme.apply();
    return created;
  }();
  return a;
}

const I18n& i18n() {
  static I18n t = [] {
    I18n i;
    i.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i;
  }();
  return t;
}

// A 1600 x 1200 photo-like JPEG: a gradient with soft shapes and some grain.
QImage photo(int n) {
  QImage image(1600, 1200, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 1200);
  sky.setColorAt(0, QColor::fromHsv((n * 37) % 360, 90, 230));
  sky.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 160, 90));
  p.fillRect(image.rect(), sky);
  QRandomGenerator rng(quint32(n + 1));
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 60; ++i) {
    p.setBrush(QColor::fromHsv(rng.bounded(360), 120 + rng.bounded(100), 80 + rng.bounded(170), 160));
    p.drawEllipse(QPoint(rng.bounded(1600), rng.bounded(1200)), 20 + rng.bounded(220), 20 + rng.bounded(160));
  }
  p.end();
  for (int y = 0; y < image.height(); y += 2) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); x += 3) line[x] ^= rng.bounded(0x10) * 0x010101;
  }
  return image;
}

// A store holding one conversation of 2,000 received pictures, each with its downloaded file
// recorded in the store's local-file table, relative to the files folder.
struct Fixture {
  QTemporaryDir root;
  MessageStore store;
  std::string filesDir;

  Fixture() {
    filesDir = (root.path() + QStringLiteral("/files")).toStdString();
    const QString media = root.path() + QStringLiteral("/files/media");
    QDir().mkpath(media);
    if (!store.open((root.path() + QStringLiteral("/pellumo.db")).toStdString())) qFatal("store did not open");
    for (int i = 0; i < kDistinctImages; ++i)
      photo(i).save(media + QStringLiteral("/src%1.jpg").arg(i), "JPEG", 85);
    std::vector<StoredMessage> rows;
    rows.reserve(kPictures);
    for (int seq = 1; seq <= kPictures; ++seq) {
      const QString name = QStringLiteral("IMG_%1.jpg").arg(seq, 5, 10, QLatin1Char('0'));
      const QString source = media + QStringLiteral("/src%1.jpg").arg(seq % kDistinctImages);
      if (::link(source.toLocal8Bit().constData(), (media + u'/' + name).toLocal8Bit().constData()) != 0)
        qFatal("cannot link %s", qPrintable(name));
      StoredMessage m;
      m.convId = kConv;
      m.seq = uint64_t(seq);
      m.clientMsgId = "c" + std::to_string(seq);
      m.senderId = "2002";
      m.type = v1::MSG_IMAGE;
      m.sendTimeMs = 1'750'000'000'000 + int64_t(seq) * 60'000;
      m.text = name.toStdString();
      v1::Message body;
      body.set_type(v1::MSG_IMAGE);
      auto* content = body.mutable_media();
      content->set_file_id("F" + std::to_string(seq));
      content->set_url("https://cdn.example/f/" + std::to_string(seq));
      content->set_name(name.toStdString());
      content->set_mime("image/jpeg");
      content->set_size(QFileInfo(source).size());
      content->set_width(1600);
      content->set_height(1200);
      body.SerializeToString(&m.body);
      rows.push_back(std::move(m));
      store.setLocalFile("F" + std::to_string(seq), ("media/" + name).toStdString());
    }
    store.upsertAll(rows);
  }

  ChatHistoryDialog::ItemProvider provider() {
    return [this](HistoryCategory category) {
      return collectHistoryItems(HistorySource{&store, filesDir, "1001"}, QString::fromStdString(kConv), category,
                                 kCollectLimit);
    };
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
}

std::unique_ptr<ChatHistoryDialog> openDialog(ChatHistoryDialog::ItemProvider provider) {
  auto dialog = std::make_unique<ChatHistoryDialog>(
      QStringLiteral("Holiday photos"), [](const QString&) { return QList<HistorySearchHit>(); }, i18n());
  dialog->setItemProvider(std::move(provider));
  dialog->resize(420, 520);
  dialog->show();
  settle();
  return dialog;
}

QListWidget* gridOf(ChatHistoryDialog& dialog) {
  return dialog.findChild<QListWidget*>(QStringLiteral("historyGrid"));
}

// Paints the grid now, as the first frame after the click would.
void paintGrid(ChatHistoryDialog& dialog) {
  settle();
  gridOf(dialog)->viewport()->repaint();
}

void warmUp() {
  app();
  fixture();
  // Fonts, the style sheet and the JPEG reader load once per process, not per dialog.
  auto dialog = openDialog(fixture().provider());
  dialog->selectTab(int(HistoryCategory::Media));
  paintGrid(*dialog);
}

// The dialog is open on its search tab; the user clicks "Photos & videos": the items are collected
// from the store (first visit) and the grid is laid out and painted with the visible thumbnails.
void BM_OpenMediaTab(benchmark::State& state) {
  warmUp();
  int cells = 0;
  int pictures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dialog = openDialog(fixture().provider());
    state.ResumeTiming();
    dialog->selectTab(int(HistoryCategory::Media));
    paintGrid(*dialog);
    state.PauseTiming();
    cells = gridOf(*dialog)->count();
    pictures = 0;
    for (int row = 0; row < cells; ++row) pictures += dialog->hasGridPicture(row) ? 1 : 0;
    dialog.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["cells"] = cells;
  state.counters["pictures_read"] = pictures;
}
BENCHMARK(BM_OpenMediaTab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// The same from a dialog being constructed and shown: the whole "open the media tab" path.
void BM_OpenDialogOnMediaTab(benchmark::State& state) {
  warmUp();
  for (auto _ : state) {
    auto dialog = openDialog(fixture().provider());
    dialog->selectTab(int(HistoryCategory::Media));
    paintGrid(*dialog);
    state.PauseTiming();
    dialog.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDialogOnMediaTab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// The grid's share alone: the category is already collected (a second visit to the tab).
void BM_ShowGridCollected(benchmark::State& state) {
  warmUp();
  const QList<HistoryItem> items = fixture().provider()(HistoryCategory::Media);
  auto dialog = openDialog([items](HistoryCategory c) { return c == HistoryCategory::Media ? items : QList<HistoryItem>(); });
  for (auto _ : state) {
    dialog->selectTab(int(HistoryCategory::All));
    settle();
    dialog->selectTab(int(HistoryCategory::Media));
    paintGrid(*dialog);
  }
}
BENCHMARK(BM_ShowGridCollected)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// Collecting the media category alone (the store walk of up to 3,000 rows).
void BM_CollectMedia(benchmark::State& state) {
  warmUp();
  qsizetype items = 0;
  for (auto _ : state) items = fixture().provider()(HistoryCategory::Media).size();
  state.counters["items"] = double(items);
}
BENCHMARK(BM_CollectMedia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// One page of scrolling down the open grid: the newly visible thumbnails are decoded and painted.
void BM_ScrollGridPage(benchmark::State& state) {
  warmUp();
  auto dialog = openDialog(fixture().provider());
  dialog->selectTab(int(HistoryCategory::Media));
  paintGrid(*dialog);
  QScrollBar* bar = gridOf(*dialog)->verticalScrollBar();
  for (auto _ : state) {
    if (bar->value() + bar->pageStep() > bar->maximum()) {
      state.PauseTiming();
      bar->setValue(0);
      paintGrid(*dialog);
      state.ResumeTiming();
    }
    bar->setValue(bar->value() + bar->pageStep());
    paintGrid(*dialog);
  }
}
BENCHMARK(BM_ScrollGridPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(9)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// ---- search in a long conversation ----

constexpr int kSearchRows = 100'000;  // in the searched conversation, and as many elsewhere
constexpr int kSearchLimit = 500;     // what the controller asks for
constexpr const char* kSearchMarker = "history search 100000 + 100000, v1";
const std::string kBigConv = "g_big";

std::string searchDbPath() {
  const char* env = std::getenv("PELLUMO_BENCH_TMP");
  const std::filesystem::path dir = env != nullptr && *env != '\0'
                                        ? std::filesystem::path(env)
                                        : std::filesystem::temp_directory_path() / "pellumo-history-bench";
  std::filesystem::create_directories(dir);
  return (dir / "history-search.db").string();
}

// Chat-like lines of Latin words and Chinese characters; "ok" is in about one line in ten, the
// pair "会议" in none (its characters are not used), so searching it reads every line.
std::string chatLine(std::mt19937& rng) {
  static const char* const kWords[] = {"ok", "the", "report", "please", "tomorrow", "lunch", "review", "build",
                                       "server", "sure", "thanks", "check", "deploy", "coffee", "plan", "later",
                                       "client", "budget", "fixed", "merge", "weekend", "flight", "demo", "call"};
  static const char* const kHan[] = {"的", "是", "我", "在", "有", "这", "个", "们", "来", "到", "时", "大",
                                     "和", "上", "工", "作", "项", "目", "文", "件", "明", "天", "开", "下"};
  std::string line;
  const int words = 3 + int(rng() % 12);
  for (int i = 0; i < words; ++i) {
    if (!line.empty()) line += ' ';
    if (rng() % 4 == 0) {
      for (int c = 0; c < 2 + int(rng() % 3); ++c) line += kHan[rng() % std::size(kHan)];
    } else {
      const size_t pick = rng() % (std::size(kWords) * 3);
      line += pick == 0 ? "ok" : kWords[1 + pick % (std::size(kWords) - 1)];
    }
  }
  return line;
}

const std::string& searchDb() {
  static const std::string path = [] {
    const std::string file = searchDbPath();
    {
      MessageStore store;
      if (store.open(file) && store.meta("bench_rows") == kSearchMarker) return file;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    MessageStore store;
    if (!store.open(file)) qFatal("search store did not open");
    std::mt19937 rng(46);
    std::vector<uint64_t> nextSeq(51, 1);
    int64_t time = 1'650'000'000'000;
    std::vector<StoredMessage> rows;
    for (int done = 0; done < 2 * kSearchRows;) {
      rows.clear();
      for (int i = 0; i < 20000; ++i, ++done) {
        const int conv = done % 2 == 0 ? 0 : 1 + int(rng() % 50);
        time += 1 + int64_t(rng() % 30000);
        StoredMessage m;
        m.convId = conv == 0 ? kBigConv : "p_" + std::to_string(conv);
        m.seq = nextSeq[size_t(conv)]++;
        m.clientMsgId = m.convId + "-" + std::to_string(m.seq);
        m.senderId = "2002";
        m.type = v1::MSG_TEXT;
        m.sendTimeMs = time;
        m.text = chatLine(rng);
        m.body = m.text;
        rows.push_back(std::move(m));
      }
      MessageStore::BatchScope batch(&store);
      (void)store.upsertAll(rows);
    }
    store.setMeta("bench_rows", kSearchMarker);
    return file;
  }();
  return path;
}

QList<HistorySearchHit> hitsOf(const std::vector<StoredMessage>& rows) {
  QList<HistorySearchHit> hits;
  for (const StoredMessage& m : rows)
    hits.append(HistorySearchHit{QString::fromStdString(kBigConv), m.seq, QString::fromStdString(m.text), m.sendTimeMs});
  return hits;
}

std::unique_ptr<ChatHistoryDialog> searchDialog(ChatHistoryDialog::SearchProvider provider) {
  auto dialog = std::make_unique<ChatHistoryDialog>(QStringLiteral("Busy group"), std::move(provider), i18n());
  dialog->resize(420, 520);
  dialog->show();
  settle();
  return dialog;
}

struct SearchFigures {
  double guiCpuMs = 0;     // GUI-thread CPU time, the whole search
  double longestMs = 0;    // the longest stretch the GUI thread was held
  qsizetype rows = 0;
  int runs = 0;

  void report(benchmark::State& state) const {
    if (runs == 0) return;
    state.counters["gui_cpu_ms"] = guiCpuMs / runs;
    state.counters["longest_block_ms"] = longestMs;
    state.counters["rows"] = double(rows);
  }
};

// Before: the browser's provider searches the engine's connection on the GUI thread; the call
// returns with the rows shown.
void BM_SearchInChatOnGuiThread(benchmark::State& state, const char* term) {
  app();
  MessageStore store;
  if (!store.open(searchDb())) {
    state.SkipWithError("search store did not open");
    return;
  }
  auto dialog = searchDialog([&store](const QString& q) {
    return hitsOf(store.searchInConversation(kBigConv, q.toStdString(), kSearchLimit));
  });
  dialog->setQuery(QString::fromUtf8(term));  // statements prepared, pages cached
  SearchFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    dialog->setQuery(QString());
    settle();
    state.ResumeTiming();
    const double cpu = pellumo::bench::threadCpuSeconds();
    QElapsedTimer held;
    held.start();
    dialog->setQuery(QString::fromUtf8(term));
    figures.longestMs = std::max(figures.longestMs, held.nsecsElapsed() / 1e6);
    settle();
    figures.guiCpuMs += (pellumo::bench::threadCpuSeconds() - cpu) * 1e3;
    figures.rows = dialog->rowTexts().size();
    ++figures.runs;
  }
  figures.report(state);
}

// After: the controller's runner sends the query to the message search worker; the GUI thread
// asks, waits in its event loop and shows the answer.
void BM_SearchInChatOnWorker(benchmark::State& state, const char* term) {
  app();
  const std::string& file = searchDb();
  MessageSearchWorker worker;
  const MessageSearchWorker::Lane lane = MessageSearchWorker::newLane();
  auto dialog = searchDialog({});
  QEventLoop loop;
  bool answered = false;
  double answerMs = 0;
  dialog->setSearchRunner([&](const QString& q, ChatHistoryDialog::SearchAnswer answer) {
    worker.searchInConversation(lane, QString::fromStdString(file), QString::fromStdString(kBigConv), q, kSearchLimit,
                                [&, answer = std::move(answer)](const std::vector<StoredMessage>& rows) {
                                  QElapsedTimer shown;
                                  shown.start();
                                  answer(hitsOf(rows));
                                  answerMs = shown.nsecsElapsed() / 1e6;
                                  answered = true;
                                  loop.quit();
                                });
    return true;
  });
  const auto search = [&] {
    answered = false;
    dialog->setQuery(QString::fromUtf8(term));
    if (!answered) loop.exec();
    settle();
  };
  search();
  SearchFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    dialog->setQuery(QString());
    settle();
    state.ResumeTiming();
    const double cpu = pellumo::bench::threadCpuSeconds();
    QElapsedTimer held;
    held.start();
    answered = false;
    dialog->setQuery(QString::fromUtf8(term));
    const double askMs = held.nsecsElapsed() / 1e6;
    if (!answered) loop.exec();
    settle();
    figures.guiCpuMs += (pellumo::bench::threadCpuSeconds() - cpu) * 1e3;
    figures.longestMs = std::max({figures.longestMs, askMs, answerMs});
    figures.rows = dialog->rowTexts().size();
    ++figures.runs;
  }
  figures.report(state);
}

// The rare pair reads all 100,000 lines; "ok" fills the 500 rows; "review" is full-text.
BENCHMARK_CAPTURE(BM_SearchInChatOnGuiThread, rare_pair, "会议")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_SearchInChatOnWorker, rare_pair, "会议")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_SearchInChatOnGuiThread, common_pair, "ok")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_SearchInChatOnWorker, common_pair, "ok")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_SearchInChatOnGuiThread, word, "review")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_SearchInChatOnWorker, word, "review")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
