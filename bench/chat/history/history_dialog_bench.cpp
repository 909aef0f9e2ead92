// The history browser's "Photos & videos" tab on a conversation with 2,000 stored pictures:
// from the tab click to the first painted grid, with the items collected from a real store and
// the pictures read from camera-sized JPEG files on disk. Offscreen, the application style sheet.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/support/bench_app.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "desktop/chat/history/chat_history_dialog.h"
#include "desktop/chat/history/history_items.h"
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

}  // namespace

BENCHMARK_MAIN();
