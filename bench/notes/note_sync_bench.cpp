// B1: the first sync of 1,000 server notes of about 5 KB each (10 pages) into an empty account,
// with the notes-file writes per note, the longest stall of the GUI thread and the cost ratio of
// 1,000 to 100 notes. B2: one save in an account of 1,000 notes (about 5 MB), with and without a
// warm read cache, and the full parses per save.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "bench/support/bench_app.h"
#include "desktop/host/api_client.h"
#include "desktop/notes/note_cloud.h"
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
};

SyncRun firstSync(int count) {
  bench::benchApplication("pellumo_notes_bench");
  testing::TestPeer peer;
  testing::NotesServer server;
  if (!peer.start()) return {};
  server.install(peer);
  for (int i = 0; i < count; ++i) server.add(fiveKbNote(i));
  QTemporaryDir dir;
  ApiClient api(QUrl(peer.httpUrl()), 30000);
  NoteStore store(dir.filePath(QStringLiteral("notes.json")));
  NoteCloud cloud(api, store, dir.filePath(QStringLiteral("notes_cloud.json")));
  bool done = false;
  QObject::connect(&cloud, &NoteCloud::finished, [&](bool, int) { done = true; });

  // A 5 ms ticker: the longest gap between its ticks is the longest time the GUI thread was busy.
  QElapsedTimer gap;
  double longest = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
    gap.restart();
  });
  QElapsedTimer total;
  total.start();
  gap.start();
  ticker.start();
  cloud.sync();
  testing::TestPeer::waitFor([&] { return done; }, 60000);
  SyncRun run;
  run.seconds = double(total.nsecsElapsed()) / 1e9;
  run.writes = store.stats.writes;
  run.longestStallMs = longest;
  return run;
}

void BM_FirstSync(benchmark::State& state) {
  const int count = int(state.range(0));
  SyncRun last;
  for (auto _ : state) {
    last = firstSync(count);
    state.SetIterationTime(last.seconds);
  }
  state.counters["notes"] = count;
  state.counters["writes_per_note"] = double(last.writes) / count;
  state.counters["longest_stall_ms"] = last.longestStallMs;
}
BENCHMARK(BM_FirstSync)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveInLargeAccount(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  QTemporaryDir dir;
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
  const qint64 bytes = QFileInfo(seed.path).size();

  NoteStore store(seed.path);
  NoteKey key{500, 1};
  int saves = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      store.cache = {};
      state.ResumeTiming();
    }
    NoteContent content;
    content.blocks = fiveKbNote(499, 5)["blocks"].toArray();
    content.title = QStringLiteral("edit %1").arg(saves);
    NoteKey saved;
    if (saveNote(store, content, key, &saved) != 0) state.SkipWithError("save failed");
    key = saved;
    ++saves;
  }
  state.counters["file_mb"] = double(bytes) / 1e6;
  state.counters["parses_per_save"] = double(store.stats.parses) / std::max(saves, 1);
}
BENCHMARK(BM_SaveInLargeAccount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
