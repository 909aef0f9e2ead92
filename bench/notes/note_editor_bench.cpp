// B3: one keystroke in a note of 2,000 blocks / 50,000 characters against one in a 20-block note
// (p95 in ms) and the longest turn once typing pauses, and the same in a bare QTextEdit. B5: one finished download while 3 editors with
// 200 cards each are open: cards drawn again. B6: opening a note with 10 video cards asks for no
// file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/support/bench_app.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/notes/note_object_card.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "desktop/notes/note_text_edit.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

struct Account {
  QTemporaryDir dir;
  NoteStore store{QString()};
  I18n i18n;
  Account() {
    bench::benchApplication("pellumo_notes_editor_bench");
    store.path = dir.filePath(QStringLiteral("notes.json"));
    (void)i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
  }
  qint64 add(const QJsonArray& blocks) {
    NoteContent content;
    content.blocks = blocks;
    NoteKey key;
    (void)saveNote(store, content, std::nullopt, &key);
    return key.localId;
  }
};

QJsonArray textNote(int blocks, int charsPerBlock) {
  QJsonArray array;
  for (int i = 0; i < blocks; ++i) {
    const QString text = QStringLiteral("Line %1 ").arg(i).leftJustified(charsPerBlock, QLatin1Char('x'));
    const char* type = i % 10 == 3 ? "bullet" : i % 10 == 5 ? "todo" : "paragraph";
    if (QLatin1String(type) == QLatin1String("todo"))
      array.append(QJsonObject{{"type", type}, {"text", text}, {"checked", i % 20 == 5}});
    else
      array.append(QJsonObject{{"type", type}, {"runs", QJsonArray{QJsonObject{{"text", text}}}}});
  }
  return array;
}

QJsonArray imageNote(int cards, const QString& prefix) {
  QJsonArray array;
  for (int i = 0; i < cards; ++i)
    array.append(QJsonObject{{"type", "image"}, {"file_id", prefix + QString::number(i % 20)}, {"width", 800}, {"height", 600}});
  return array;
}

// Qt lays a large document out in steps on a timer; the keystrokes are timed once it is done.
void finishLayout(QTextDocument* doc) {
  (void)doc->documentLayout()->blockBoundingRect(doc->lastBlock());
  QCoreApplication::processEvents();
}

// The keystrokes are timed as a user types them: into a window whose timers of opening have run
// and whose text area has scrolled to the cursor and drawn that part of the note.
void settle() {
  QEventLoop loop;
  QTimer::singleShot(150, &loop, &QEventLoop::quit);
  loop.exec();
}

// Sixty keystrokes, each with the events it leaves (layout, painting): their times in ms. Kept out
// of line so that an instruction count can be taken of it alone (callgrind --toggle-collect).
[[gnu::noinline]] std::vector<double> typeKeys(QWidget* target) {
  std::vector<double> samples;
  for (int i = 0; i < 60; ++i) {
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::processEvents();
    samples.push_back(timer.nsecsElapsed() / 1e6);
  }
  return samples;
}

double percentile95(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[size_t(samples.size() * 0.95)];
}

// The keystrokes' p95, and the longest event-loop turn in the 600 ms after typing stops: the note
// layout has Qt's own layout catch up 400 ms after the last keystroke, a stall the user meets once
// per pause.
struct Keystrokes {
  double p95 = 0;
  double pauseMs = 0;
};

Keystrokes typeAndPause(QWidget* target) {
  Keystrokes figures;
  figures.p95 = percentile95(typeKeys(target));
  QElapsedTimer pause;
  pause.start();
  while (pause.elapsed() < 600) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents();
    figures.pauseMs = std::max(figures.pauseMs, turn.nsecsElapsed() / 1e6);
    QThread::msleep(1);
  }
  return figures;
}

Keystrokes noteKeystrokes(int blocks, int chars) {
  Account account;
  const qint64 id = account.add(textNote(blocks, chars));
  NoteEditorWindow window(account.store, account.i18n, {}, id);
  window.show();
  QCoreApplication::processEvents();
  finishLayout(window.textEdit()->document());
  QTextCursor cursor(window.textEdit()->document());
  cursor.setPosition(window.textEdit()->document()->findBlockByNumber(blocks / 2).position());
  window.textEdit()->setTextCursor(cursor);
  settle();
  return typeAndPause(window.textEdit());
}

// The same keystrokes in a bare QTextEdit holding as many plain paragraphs: what Qt's own text
// layout costs, which repositions every block after the changed one.
Keystrokes bareKeystrokes(int blocks, int chars) {
  bench::benchApplication("pellumo_notes_editor_bench");
  QTextEdit edit;
  edit.resize(640, 720);
  QTextCursor fill(edit.document());
  for (int i = 0; i < blocks; ++i) {
    if (i > 0) fill.insertBlock();
    fill.insertText(QStringLiteral("Line %1 ").arg(i).leftJustified(chars, QLatin1Char('x')));
  }
  edit.show();
  QCoreApplication::processEvents();
  finishLayout(edit.document());
  QTextCursor cursor(edit.document());
  cursor.setPosition(edit.document()->findBlockByNumber(blocks / 2).position());
  edit.setTextCursor(cursor);
  settle();
  return typeAndPause(&edit);
}

// The p95 in the large note and the small one, and their ratio; the pause after typing in each.
void keystrokeRatio(benchmark::State& state, Keystrokes (*type)(int blocks, int chars)) {
  Keystrokes large;
  Keystrokes small;
  for (auto _ : state) {
    large = type(2000, 25);
    small = type(20, 25);
  }
  state.counters["large_p95_ms"] = large.p95;
  state.counters["small_p95_ms"] = small.p95;
  state.counters["ratio"] = large.p95 / std::max(small.p95, 0.001);
  state.counters["large_pause_turn_ms"] = large.pauseMs;
  state.counters["small_pause_turn_ms"] = small.pauseMs;
}

void BM_KeystrokeBareTextEdit(benchmark::State& state) { keystrokeRatio(state, bareKeystrokes); }
BENCHMARK(BM_KeystrokeBareTextEdit)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Keystroke(benchmark::State& state) { keystrokeRatio(state, noteKeystrokes); }
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(1);


void BM_OneDownloadFinished(benchmark::State& state) {
  Account account;
  std::vector<std::unique_ptr<NoteEditorWindow>> windows;
  for (int w = 0; w < 3; ++w) {
    const qint64 id = account.add(imageNote(200, QStringLiteral("w%1f").arg(w)));
    windows.push_back(std::make_unique<NoteEditorWindow>(account.store, account.i18n, NoteEditorHooks{}, id));
  }
  int drawn = 0;
  for (auto _ : state) {
    const int before = noteCardRenderCount();
    for (auto& window : windows) window->refreshMedia(QStringLiteral("w1f7"));
    drawn = noteCardRenderCount() - before;
  }
  state.counters["cards_drawn"] = drawn;
  state.counters["cards_open"] = 600;
}
BENCHMARK(BM_OneDownloadFinished)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenNoteWithVideos(benchmark::State& state) {
  Account account;
  QJsonArray videos;
  for (int i = 0; i < 10; ++i) videos.append(QJsonObject{{"type", "video"}, {"file_id", QStringLiteral("v%1").arg(i)}});
  const qint64 id = account.add(videos);
  int asked = 0;
  for (auto _ : state) {
    NoteEditorHooks hooks;
    hooks.mediaPath = [&asked](const QString&) {
      ++asked;
      return QString();
    };
    NoteEditorWindow window(account.store, account.i18n, std::move(hooks), id);
    window.refreshMedia();
  }
  state.counters["downloads_asked"] = asked;
}
BENCHMARK(BM_OpenNoteWithVideos)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
