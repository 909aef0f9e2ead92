// Message list costs a user feels: opening a chat, updating one row, paging older history,
// scrolling, and memory per row. Offscreen, synthetic mixed messages, the application style sheet.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <random>

#include "bench/support/bench_app.h"
#include "desktop/chat/list/bubble_video_view.h"
#include "desktop/chat/list/decoded_thumbnails.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/picture_decoder.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"

namespace {

using namespace pellumo::desktop;

constexpr qint64 kBase = 1'750'000'000'000;

QApplication& app() {
    static QApplication& a = []() -> QApplication& {
        QApplication& created = pellumo::bench::benchApplication("message_list_bench");
        static ThemeController theme;
        if (qEnvironmentVariableIsEmpty("PELLUMO_BENCH_NO_STYLE")) theme.apply();
        BubbleVideoView::setReduceMotionHook([] { return true; });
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

QString imagePath() {
    static QTemporaryDir dir;
    static QString path = [] {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 200));
        QPainter(&image).fillRect(0, 0, 640, 120, Qt::red);
        const QString p = dir.path() + QStringLiteral("/photo.jpg");
        image.save(p, "JPEG", 85);
        return p;
    }();
    return path;
}

// 70 % text of 5–400 characters, 10 % images, 5 % files, 5 % voice, 5 % notices, 5 % links.
MessageItems mixedItems(int count, int firstSeq, bool pictures = true) {
    std::mt19937 rng(firstSeq);
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> len(5, 400);
    static const QString words = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while we plan lunch at noon and talk about the weekend trip ");
    MessageItems items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MessageItem m;
        m.seq = quint64(firstSeq + i);
        m.key = QStringLiteral("c%1").arg(m.seq);
        m.mine = (i % 3) == 0;
        m.senderId = m.mine ? QStringLiteral("1001") : QStringLiteral("2002");
        m.sendTimeMs = kBase + qint64(m.seq) * 45'000;
        m.state = m.mine ? MessageItem::StateRead : MessageItem::StateSent;
        const int r = pick(rng);
        if (r < 70 || (!pictures && r < 80)) {
            const int n = len(rng);
            QString text;
            while (text.size() < n) text += words;
            m.text = text.left(n);
        } else if (r < 80) {
            m.kind = MessageItem::KindImage;
            m.localPath = imagePath();
            m.displaySize = QSize(200, 150);
        } else if (r < 85) {
            m.kind = MessageItem::KindFile;
            m.text = QStringLiteral("report-%1.pdf").arg(i);
            m.detail = QStringLiteral("1.2 MB");
        } else if (r < 90) {
            m.kind = MessageItem::KindVoice;
            m.text = QStringLiteral("0:12");
            m.displaySize = QSize(116, 0);
        } else if (r < 95) {
            m.recalled = true;
            m.text = QStringLiteral("Alice recalled a message");
        } else {
            m.kind = MessageItem::KindLink;
            m.text = QStringLiteral("Example Domain");
            m.detail = QStringLiteral("example.com");
        }
        items << m;
    }
    return items;
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<MessageListView> makeView() {
    app();
    auto view = std::make_unique<MessageListView>(i18n());
    view->resize(720, 800);
    view->show();
    settle();
    return view;
}

// Open a chat: the newest 50 of a conversation of `range` messages are built, laid out and painted.
void BM_OpenChat(benchmark::State& state) {
    const int stored = int(state.range(0));
    const MessageItems all = mixedItems(stored, 1);
    const MessageItems newest = all.mid(stored - 50);
    auto view = makeView();
    // Fonts, the style sheet and the image readers are loaded once per process, not per chat.
    view->setItems(mixedItems(50, 900'000));
    settle();
    for (auto _ : state) {
        view->setItems(newest);
        settle();
        view->viewport()->repaint();
    }
    state.counters["rows"] = view->rowCount();
    state.counters["built"] = view->builtRowCount();
}
BENCHMARK(BM_OpenChat)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The measured part of a row build: the rows made and laid out. Its own function so that a
// profiler can count it alone (valgrind --toggle-collect).
[[gnu::noinline]] void buildRows(MessageListView& view, const MessageItems& items) {
    view.setItems(items);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Building message rows: a window tall enough that opening a chat of 50 mixed messages builds
// every row (made, filled, polished and laid out; not painted). The old rows are removed and the
// window painted outside the timing. Per row: wall and CPU milliseconds.
void BM_BuildRow(benchmark::State& state) {
    const MessageItems items = mixedItems(50, 1);
    auto view = makeView();
    view->resize(720, 12'000);
    view->setItems(mixedItems(50, 900'000));
    settle();
    double cpuSeconds = 0;
    double wallSeconds = 0;
    qint64 built = 0;
    for (auto _ : state) {
        view->setItems({});
        settle();
        QElapsedTimer wall;
        wall.start();
        const double cpu = pellumo::bench::threadCpuSeconds();
        buildRows(*view, items);
        const double cpuTaken = pellumo::bench::threadCpuSeconds() - cpu;
        const double wallTaken = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wallTaken);
        cpuSeconds += cpuTaken;
        wallSeconds += wallTaken;
        built += view->builtRowCount();
        settle();
    }
    const double rows = double(std::max<qint64>(built, 1));
    state.counters["built"] = double(built) / double(std::max<qint64>(state.iterations(), 1));
    state.counters["ms_per_row"] = wallSeconds * 1000 / rows;
    state.counters["cpu_ms_per_row"] = cpuSeconds * 1000 / rows;
}
BENCHMARK(BM_BuildRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// One row's upload progress or tick changes with `range` rows loaded.
void BM_UpdateRow(benchmark::State& state) {
    const int n = int(state.range(0));
    MessageItems items = mixedItems(n, 1);
    auto view = makeView();
    view->setItems(items);
    settle();
    MessageItem row = items[n - 10];
    row.mine = true;
    row.kind = MessageItem::KindFile;
    row.text = QStringLiteral("upload.zip");
    row.detail = QStringLiteral("20 MB");
    view->updateItem(row);
    settle();
    int percent = 0;
    for (auto _ : state) {
        row.uploadPercent = percent;
        row.state = percent % 2 ? MessageItem::StateDelivered : MessageItem::StateSent;
        percent = (percent + 1) % 100;
        view->updateItem(row);
        settle();
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_UpdateRow)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// An older page of 50 rows arrives with 1,000 rows loaded and the reader scrolled up.
void BM_PrependPage(benchmark::State& state) {
    auto view = makeView();
    view->setItems(mixedItems(1000, 100'000));
    settle();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    settle();
    int page = 0;
    for (auto _ : state) {
        const MessageItems older = mixedItems(50, 99'000 - 50 * (page + 1));
        view->prependItems(older);
        settle();
        view->viewport()->repaint();
        state.PauseTiming();
        for (const MessageItem& m : older) view->removeRow(m.key);
        settle();
        ++page;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrependPage)->Unit(benchmark::kMillisecond)->Iterations(20);

// One wheel step (three lines of 40 px) with `range` rows loaded.
void BM_ScrollStep(benchmark::State& state) {
    auto view = makeView();
    view->setItems(mixedItems(int(state.range(0)), 1));
    settle();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle();
    int direction = 1;
    for (auto _ : state) {
        if (bar->value() + 120 * direction > bar->maximum() || bar->value() + 120 * direction < 0) direction = -direction;
        bar->setValue(bar->value() + 120 * direction);
        view->viewport()->repaint();
        settle();
    }
}
BENCHMARK(BM_ScrollStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Distinct camera-sized pictures, so that no cache hides the decoding of the next one.
QStringList largePicturePaths() {
    static QTemporaryDir dir;
    static QStringList paths = [] {
        QStringList out;
        for (int i = 0; i < 20; ++i) {
            QImage image(3000, 2000, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 17 % 360, 120, 200));
            QPainter painter(&image);
            for (int y = 0; y < 2000; y += 50) painter.fillRect(0, y, 3000, 10 + i, QColor(i * 10, 80, 40));
            painter.end();
            const QString path = dir.path() + QStringLiteral("/camera-%1.jpg").arg(i);
            image.save(path, "JPEG", 90);
            out << path;
        }
        return out;
    }();
    return paths;
}

// A chat of 200 picture messages scrolled from the newest to the oldest in wheel steps: the
// longest time one step keeps the GUI thread (a frame is 16.7 ms). Pictures decoded on the workers
// arrive between steps, as they would between frames.
void BM_ScrollPictures(benchmark::State& state) {
    const QStringList paths = largePicturePaths();
    MessageItems items;
    for (int i = 0; i < 200; ++i) {
        MessageItem m;
        m.seq = quint64(i + 1);
        m.key = QStringLiteral("p%1").arg(m.seq);
        m.mine = i % 2 == 0;
        m.senderId = m.mine ? QStringLiteral("1001") : QStringLiteral("2002");
        m.sendTimeMs = kBase + qint64(m.seq) * 45'000;
        m.state = MessageItem::StateRead;
        m.kind = MessageItem::KindImage;
        m.localPath = paths[i % paths.size()];
        m.displaySize = QSize(240, 160);
        items << m;
    }
    double longest = 0;
    double longestCpu = 0;
    double total = 0;
    int steps = 0;
    DecodedThumbnails::shared().clear();
    for (auto _ : state) {
        auto view = makeView();
        view->setItems(items);
        settle();
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
        while (bar->value() > 0) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = pellumo::bench::threadCpuSeconds();
            bar->setValue(std::max(0, bar->value() - 120));
            view->viewport()->repaint();
            settle();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            longest = std::max(longest, ms);
            longestCpu = std::max(longestCpu, (pellumo::bench::threadCpuSeconds() - cpu) * 1000);
            total += ms;
            ++steps;
        }
        state.PauseTiming();
        (void)PictureDecoder::shared().waitForIdle(60'000);
        state.ResumeTiming();
    }
    // Every distinct picture painted was decoded (once per size), wherever that happened.
    state.counters["pictures_decoded"] = double(DecodedThumbnails::shared().renderCount());
    state.counters["longest_stall_ms"] = longest;
    // The same step's GUI-thread CPU time: on a loaded machine the wall figure includes waiting.
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["mean_step_ms"] = steps > 0 ? total / steps : 0;
    state.counters["steps"] = steps;
}
BENCHMARK(BM_ScrollPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// One camera-sized picture read as a 240 × 160 row thumbnail: the work a row's first paint did on
// the GUI thread before such pictures went to the workers.
void BM_DecodeCameraPicture(benchmark::State& state) {
    app();
    const QStringList paths = largePicturePaths();
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(thumbnailImage(paths[i++ % paths.size()], QSize(240, 160), 1.0));
}
BENCHMARK(BM_DecodeCameraPicture)->Unit(benchmark::kMillisecond)->Iterations(20);

// What a sender or the service may push as one text: argument 0 a megabyte of words, 1 fifty
// thousand emoji, 2 ten thousand lines; 3 a short text, for comparison.
QString hostileText(int kind) {
    QString text;
    if (kind == 3) return QStringLiteral("see you at noon \U0001F606");
    if (kind == 0) {
        while (text.size() < (1 << 20)) text += QStringLiteral("lorem ipsum dolor sit amet ");
    } else if (kind == 1) {
        for (int i = 0; i < 50000; ++i) text += QStringLiteral("\U0001F984");
    } else {
        for (int i = 0; i < 10000; ++i) text += QStringLiteral("line %1\n").arg(i);
    }
    return text;
}

// One such text arriving in an open chat of 50 rows: its row built, laid out and painted (the
// iteration time: GUI-thread wall time), then the chat made narrower and painted again
// ("relayout_ms"). The goal is a frame, 16.7 ms, for each.
void BM_HostileBubble(benchmark::State& state) {
    const QString text = hostileText(int(state.range(0)));
    auto view = makeView();
    // Fonts, the style sheet and the emoji pictures are made once per process, not per message.
    MessageItems warm = mixedItems(50, 900'000);
    warm[49].text = QStringLiteral("\U0001F984\U0001F606 warm https://example.com");
    view->setItems(warm);
    settle();
    double relayoutSeconds = 0;
    double relayoutCpu = 0;
    double showCpu = 0;
    int shown = 0;
    for (auto _ : state) {
        view->resize(720, 800);
        view->setItems(mixedItems(50, 1));
        settle();
        view->viewport()->repaint();
        MessageItem hostile = mixedItems(1, 5000).first();
        hostile.kind = MessageItem::KindText;
        hostile.text = text;
        QElapsedTimer wall;
        wall.start();
        double cpu = pellumo::bench::threadCpuSeconds();
        view->appendItems({hostile}, true);
        settle();
        view->viewport()->repaint();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        showCpu += pellumo::bench::threadCpuSeconds() - cpu;
        shown += view->rowOfKey(hostile.key) != nullptr ? 1 : 0;
        wall.restart();
        cpu = pellumo::bench::threadCpuSeconds();
        view->resize(560, 800);
        settle();
        view->viewport()->repaint();
        relayoutSeconds += double(wall.nsecsElapsed()) / 1e9;
        relayoutCpu += pellumo::bench::threadCpuSeconds() - cpu;
    }
    const double n = double(std::max<qint64>(state.iterations(), 1));
    state.counters["show_cpu_ms"] = showCpu * 1e3 / n;
    state.counters["relayout_ms"] = relayoutSeconds * 1e3 / n;
    state.counters["relayout_cpu_ms"] = relayoutCpu * 1e3 / n;
    state.counters["shown"] = double(shown) / n;
}
BENCHMARK(BM_HostileBubble)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Bytes handed out by malloc: unlike the resident size it does not hide memory that earlier
// benchmarks freed and the allocator kept.
long allocatedBytes() { return long(mallinfo2().uordblks); }

// Heap memory per loaded row without pictures, 2,000 rows (items, and the widgets, layouts, texts and
// styles of the rows built near the viewport).
void BM_MemoryPerRow(benchmark::State& state) {
    for (auto _ : state) {
        auto view = makeView();
        const MessageItems items = mixedItems(2000, 1, false);
        settle();
        const long before = allocatedBytes();
        view->setItems(items);
        settle();
        view->viewport()->repaint();
        const long after = allocatedBytes();
        state.counters["bytes_per_row"] = double(after - before) / 2000.0;
        state.counters["built"] = view->builtRowCount();
    }
}
BENCHMARK(BM_MemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
