// B1: the first sync of 1,000 server notes of about 5 KB each (10 pages) into an empty account,
// with the notes-file writes per note, the longest stall of the GUI thread and the cost ratio of
// 1,000 to 100 notes. B2: one save in an account of 1,000 notes (about 5 MB), with and without a
// warm read cache, the full parses and the notes turned into text per save. Both with the file
// written at once on the GUI thread (second argument 0) and in the background as the program
// does (1); the run's time includes the file being in place.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "desktop/host/api_client.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "tests/support/notes_server.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

// `paragraphs` paragraphs of 500 characters: 10 make a server note of about 5 KB; 5 make a stored
// note of about 5 KB (the file keeps the text twice: in the blocks and as the body).
QJsonObject fiveKbNote(int index, int paragraphs = 10) {
  QJsonArray blocks;
  for (int i = 0; i < paragraphs; ++i) {
    const QString text = QStringLiteral("Note %1 paragraph %2 ").arg(index).arg(i).leftJustified(500, QLatin1Char('x'));
    blocks.append(QJsonObject{{"type", "paragraph"},
                              {"id", QStringLiteral("b%1x%2").arg(index).arg(i)},
                              {"runs", QJsonArray{QJsonObject{{"text", text}}}}});
  }
  return {{"title", QStringLiteral("Note %1").arg(index)}, {"blocks", blocks}, {"tags", QJsonArray{}}};
}

struct SyncRun {
  double seconds = 0;
  int writes = 0;
  double longestStallMs = 0;
  double longestStallCpuMs = 0;
};

// The notes server on a thread of its own, as a server elsewhere would be: what it costs to build
// and send the pages is not a stall of the client's GUI thread.
class ServerThread {
 public:
  explicit ServerThread(int count) {
    for (int i = 0; i < count; ++i) server_.add(fiveKbNote(i));
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          peer_ = std::make_unique<testing::TestPeer>();
          if (!peer_->start()) return;
          server_.install(*peer_);
          url_ = peer_->httpUrl();
        },
        Qt::BlockingQueuedConnection);
  }
  ~ServerThread() {
    QThread* main = QThread::currentThread();
    QMetaObject::invokeMethod(
        &context_,
        [this, main] {
          peer_.reset();
          context_.moveToThread(main);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  [[nodiscard]] const QString& url() const { return url_; }

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<testing::TestPeer> peer_;
  testing::NotesServer server_;
  QString url_;
};

SyncRun firstSync(int count, NoteWrites writes) {
  bench::benchApplication("pellumo_notes_bench");
  ServerThread server(count);
  if (server.url().isEmpty()) return {};
  QTemporaryDir dir;
  ApiClient api(QUrl(server.url()), 30000);
  NoteStore store(dir.filePath(QStringLiteral("notes.json")), writes);
  NoteCloud cloud(api, store, dir.filePath(QStringLiteral("notes_cloud.json")));
  bool done = false;
  QObject::connect(&cloud, &NoteCloud::finished, [&](bool, int) { done = true; });

  // The longest time the GUI thread was busy, and its CPU time then (without the machine's other load).
  bench::GuiTurns turns;
  QElapsedTimer total;
  total.start();
  turns.start();
  cloud.sync();
  testing::TestPeer::waitFor([&] { return done; }, 60000);
  turns.stop();
  if (!waitForNoteWrites(store)) return {};
  SyncRun run;
  run.seconds = double(total.nsecsElapsed()) / 1e9;
  run.writes = store.stats.writes;
  run.longestStallMs = turns.longestMs();
  run.longestStallCpuMs = turns.longestCpuMs();
  return run;
}

void BM_FirstSync(benchmark::State& state) {
  const int count = int(state.range(0));
  const NoteWrites writes = state.range(1) != 0 ? NoteWrites::inBackground : NoteWrites::now;
  SyncRun last;
  for (auto _ : state) {
    last = firstSync(count, writes);
    state.SetIterationTime(last.seconds);
  }
  state.counters["notes"] = count;
  state.counters["writes_per_note"] = double(last.writes) / count;
  state.counters["longest_stall_ms"] = last.longestStallMs;
  state.counters["longest_stall_cpu_ms"] = last.longestStallCpuMs;
}
BENCHMARK(BM_FirstSync)
    ->ArgNames({"notes", "background"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Timed: the save on the calling thread. Between saves the file is left to be written, as the
// autosave's second leaves it; cold saves first forget the read cache.
void BM_SaveInLargeAccount(benchmark::State& state) {
  bench::benchApplication("pellumo_notes_bench");
  const bool warm = state.range(0) != 0;
  const NoteWrites writes = state.range(1) != 0 ? NoteWrites::inBackground : NoteWrites::now;
  QTemporaryDir dir;
  qint64 bytes = 0;
  {
    NoteStore seed(dir.filePath(QStringLiteral("notes.json")));
    QList<Note> notes;
    for (int i = 0; i < 1000; ++i) {
      const std::optional<Note> note =
          noteFromContent(NoteContent{QString(), QString(), {}, {}, fiveKbNote(i, 5)["blocks"].toArray()});
      Note stored = *note;
      stored.id = i + 1;
      stored.version = 1;
      stored.updatedAt = 1000 + i;
      notes.append(stored);
    }
    if (!saveNotes(seed, notes, 1001)) state.SkipWithError("seed failed");
    bytes = QFileInfo(seed.path).size();
  }

  NoteStore store(dir.filePath(QStringLiteral("notes.json")), writes);
  NoteKey key{500, 1};
  int saves = 0;
  // The first save through a handle turns every note into text once; the program pays that once.
  NoteContent first;
  first.blocks = fiveKbNote(499, 5)["blocks"].toArray();
  if (saveNote(store, first, key, &key) != 0 || !waitForNoteWrites(store)) state.SkipWithError("first save failed");
  const int parsesBefore = store.stats.parses;
  const int serializedBefore = store.writer->notesSerialized();
  for (auto _ : state) {
    state.PauseTiming();
    if (!waitForNoteWrites(store)) state.SkipWithError("write failed");
    if (!warm) store.cache = {};
    state.ResumeTiming();
    NoteContent content;
    content.blocks = fiveKbNote(499, 5)["blocks"].toArray();
    content.title = QStringLiteral("edit %1").arg(saves);
    NoteKey saved;
    if (saveNote(store, content, key, &saved) != 0) state.SkipWithError("save failed");
    key = saved;
    ++saves;
  }
  if (!waitForNoteWrites(store)) state.SkipWithError("write failed");
  state.counters["file_mb"] = double(bytes) / 1e6;
  state.counters["parses_per_save"] = double(store.stats.parses - parsesBefore) / std::max(saves, 1);
  state.counters["notes_to_text_per_save"] = double(store.writer->notesSerialized() - serializedBefore) / std::max(saves, 1);
}
BENCHMARK(BM_SaveInLargeAccount)
    ->ArgNames({"warm", "background"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
