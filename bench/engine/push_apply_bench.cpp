// Pushed messages applied end to end: frame bytes -> parse -> file-backed store -> push
// acknowledgements -> change announcements. Frames carry 100 new messages over 50
// conversations; every run starts from an empty database in a folder on disk.
//
// The same run also measures what bounds that figure:
// - the store alone taking the same rows, frame by frame, grouped and row by row;
// - raw SQLite inserts of the same rows through the same schema (FTS5 triggers included),
//   all in one transaction: the insert limit without a durable commit per frame;
// - the same raw inserts with one durable commit per frame, and both without the full-text
//   triggers: the share of the search index;
// - a durable commit of almost nothing per frame: the disk's own limit on frames per second.
//
// BM_LongFrameTurns: one frame of 20,000 messages (60,000 once), pushed or a sync answer, stored
// over the turns the engine asks the host for: the most messages one turn stored, the longest turn
// and the largest WAL. Like the program's host, it copies the WAL back into the file on a thread
// and a connection of its own (host_copy 1), holding the next slice while the store awaits that
// copy; without it (0) the commit that crosses the mark copies and syncs it itself.
//
// Every benchmark runs a fixed number of frames, so that each compares at the same database
// size. Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true on a
// shared machine. The databases go under $PELLUMO_BENCH_TMP, else the system temp folder; a
// folder in memory (tmpfs, as /tmp often is) is refused: set PELLUMO_BENCH_TMP to a disk.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/engine_listener.h"
#include "core/engine/message_rows.h"
#include "core/engine/server_clock.h"
#include "core/engine/transport.h"
#include "core/proto/auth.pb.h"
#include "core/proto/frame.pb.h"
#include "core/proto/protocol.pb.h"
#include "core/store/message_store.h"

namespace pellumo {
namespace {

constexpr int kMessagesPerFrame = 100;
constexpr int kConversations = 50;
constexpr int kFrames = 1000;  // per benchmark run: 100,000 messages

class CountingTransport : public Transport {
 public:
  void open() override {}
  void close() override {}
  bool send(const std::string& bytes) override {
    ++sent;
    last = bytes;
    return true;
  }
  uint64_t sent = 0;
  std::string last;
};

class QuietListener : public EngineListener {
 public:
  void onConnectionState(ConnectionState, const ConnectionInfo&) override {}
  void onConversationChanged(const std::string&) override { ++changed; }
  void onSendFailed(const std::string&, const std::string&, int32_t) override {}
  void onKickedOut(int32_t) override {}
  uint64_t changed = 0;
};

// An empty folder on disk for one run; empty when the place is in memory.
std::string freshDir(const std::string& name, std::string* error) {
  const char* base = std::getenv("PELLUMO_BENCH_TMP");
  const std::filesystem::path root = base != nullptr && *base != '\0'
                                         ? std::filesystem::path(base)
                                         : std::filesystem::temp_directory_path() / "pellumo-bench";
  const std::filesystem::path dir = root / ("push-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
#if defined(__linux__)
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) == 0 &&
      (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)) {
    *error = dir.string() + " is in memory; set PELLUMO_BENCH_TMP to a folder on disk";
    return {};
  }
#endif
  return dir.string();
}

std::string numbered(const char* prefix, uint64_t n, const char* suffix = "") {
  std::string out(prefix);
  out += std::to_string(n);
  out += suffix;
  return out;
}

// Messages with fresh sequence numbers, round-robin over the conversations.
class MessageSource {
 public:
  v1::Message next() {
    const int conv = static_cast<int>(counter_ % kConversations);
    const uint64_t seq = counter_ / kConversations + 1;
    ++counter_;
    v1::Message m;
    m.set_conv_id(numbered("g_", 1000 + conv));
    m.set_conv_type(v1::CONV_GROUP);
    m.set_seq(seq);
    m.set_client_msg_id(numbered("", counter_, "0123456789abcdef0123456789abcdef"));
    m.set_sender_id(numbered("u", 20000 + conv));
    m.set_send_time_ms(1700000000000LL + static_cast<int64_t>(counter_));
    m.set_type(v1::MSG_TEXT);
    m.mutable_text()->set_text(numbered("message number ", counter_, " with a few words of text"));
    return m;
  }

  std::vector<std::string> frames(int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    for (int f = 0; f < count; ++f) {
      v1::PushMsg push;
      for (int i = 0; i < kMessagesPerFrame; ++i) *push.add_messages() = next();
      v1::Frame frame;
      frame.set_cmd(v1::CMD_PUSH_MSG);
      frame.set_payload(push.SerializeAsString());
      out.push_back(frame.SerializeAsString());
    }
    return out;
  }

  // The rows the engine stores for the same messages, frame by frame.
  std::vector<std::vector<StoredMessage>> rows(int count) {
    std::vector<std::vector<StoredMessage>> out(static_cast<size_t>(count));
    for (auto& frame : out) {
      for (int i = 0; i < kMessagesPerFrame; ++i) {
        const v1::Message m = next();
        frame.push_back(toStoredMessage(m, m.SerializeAsString()));
      }
    }
    return out;
  }

 private:
  uint64_t counter_ = 0;
};

// User and system CPU time of the calling thread, in microseconds.
struct CpuTime {
  double user = 0;
  double sys = 0;
  static CpuTime now() {
#if defined(__linux__)
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec) * 1e6 + static_cast<double>(usage.ru_utime.tv_usec),
            static_cast<double>(usage.ru_stime.tv_sec) * 1e6 + static_cast<double>(usage.ru_stime.tv_usec)};
#else
    return {};
#endif
  }
};

// The calling thread's time on a processor and waiting for one, in milliseconds, from the
// scheduler's own account: a turn's wall time less both is what it spent blocked (disk, locks),
// whatever else the machine runs.
struct SchedTime {
  double running = 0;
  double waiting = 0;
  static SchedTime now() {
    SchedTime out;
#if defined(__linux__)
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long run = 0;
      unsigned long long wait = 0;
      if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) {
        out.running = static_cast<double>(run) / 1e6;
        out.waiting = static_cast<double>(wait) / 1e6;
      }
      std::fclose(f);
    }
#endif
    return out;
  }
};

// Messages per second, CPU per message and the share of the messages that were stored.
void report(benchmark::State& state, const CpuTime& start, int64_t stored) {
  const CpuTime end = CpuTime::now();
  const double messages = static_cast<double>(state.iterations()) * kMessagesPerFrame;
  state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
  state.counters["user_us/msg"] = (end.user - start.user) / messages;
  state.counters["sys_us/msg"] = (end.sys - start.sys) / messages;
  if (stored >= 0) state.counters["stored"] = static_cast<double>(stored) / messages;
}

int64_t countRows(const std::string& path) {
  sqlite3* db = nullptr;
  int64_t rows = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM messages", -1, &stmt, nullptr);
    if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) rows = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

// Starts the engine and answers its authentication as the service would; false, the benchmark
// skipped with the reason, if it did not come online.
bool signIn(ChatEngine& engine, const CountingTransport& transport, benchmark::State& state) {
  engine.start();
  engine.onTransportOpened();
  v1::Frame auth;
  if (!auth.ParseFromString(transport.last)) {
    state.SkipWithError("no authentication frame");
    return false;
  }
  v1::Frame answer;
  answer.set_cmd(v1::CMD_AUTH);
  answer.set_seq(auth.seq());
  engine.onFrame(answer.SerializeAsString());
  if (engine.connectionState() == ConnectionState::online) return true;
  state.SkipWithError("engine did not come online");
  return false;
}

void BM_PushFramesAppliedEndToEnd(benchmark::State& state) {
  std::string error;
  const std::string dir = freshDir("end-to-end", &error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  long long localMs = 1000000;
  ServerClock clock([&localMs] { return localMs; });
  CountingTransport transport;
  QuietListener listener;
  ChatEngine engine(ChatEngine::Config{"u1", "t", 4, "d", "m", "v", "en", dir}, &store, &transport,
                    &listener, &clock);
  if (!signIn(engine, transport, state)) return;

  MessageSource source;
  const std::vector<std::string> frames = source.frames(static_cast<int>(state.max_iterations));
  size_t next = 0;
  const uint64_t sentBefore = transport.sent;
  const CpuTime cpu = CpuTime::now();
  for (auto _ : state) engine.onFrame(frames[next++]);
  report(state, cpu, countRows(dir + "/pellumo.db"));
  state.counters["acks/frame"] =
      static_cast<double>(transport.sent - sentBefore) / static_cast<double>(state.iterations());
  engine.shutdown();
}
BENCHMARK(BM_PushFramesAppliedEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(kFrames)->UseRealTime();

// The engine's own share: frames whose messages were all seen before are parsed, checked
// against the sequence tracker and dropped without a store write.
void BM_PushFramesOfRepeats(benchmark::State& state) {
  std::string error;
  const std::string dir = freshDir("repeats", &error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  long long localMs = 1000000;
  ServerClock clock([&localMs] { return localMs; });
  CountingTransport transport;
  QuietListener listener;
  ChatEngine engine(ChatEngine::Config{"u1", "t", 4, "d", "m", "v", "en", dir}, &store, &transport,
                    &listener, &clock);
  MessageSource source;
  const std::vector<std::string> frames = source.frames(20);
  for (const std::string& frame : frames) engine.onFrame(frame);
  size_t next = 0;
  const CpuTime cpu = CpuTime::now();
  for (auto _ : state) {
    engine.onFrame(frames[next]);
    next = (next + 1) % frames.size();
  }
  report(state, cpu, -1);
}
BENCHMARK(BM_PushFramesOfRepeats)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

// The store's share: the rows of each frame stored in one batch, as the engine stores them
// (grouped, argument 1) or with one upsert per row (argument 0).
void BM_StoreFrames(benchmark::State& state) {
  const bool grouped = state.range(0) != 0;
  std::string error;
  const std::string dir = freshDir(grouped ? "store-grouped" : "store-rows", &error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  MessageSource source;
  const auto frames = source.rows(static_cast<int>(state.max_iterations));
  size_t next = 0;
  const CpuTime cpu = CpuTime::now();
  for (auto _ : state) {
    const std::vector<StoredMessage>& rows = frames[next++];
    MessageStore::BatchScope batch(&store);
    if (grouped) {
      benchmark::DoNotOptimize(store.upsertAll(rows));
    } else {
      for (const StoredMessage& row : rows) benchmark::DoNotOptimize(store.upsert(row));
    }
  }
  report(state, cpu, countRows(dir + "/pellumo.db"));
}
BENCHMARK(BM_StoreFrames)->ArgName("grouped")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Iterations(kFrames)->UseRealTime();

// Plain INSERTs of the same rows on a raw connection to a file with the store's schema:
// one statement per row or one per frame (`rows_per_statement`), either one transaction for
// the whole run or one durable commit per frame (`commit_per_frame`), with or without the
// full-text triggers (`fts`).
class RawInsert {
 public:
  explicit RawInsert(const std::string& path) {
    {
      MessageStore schema;
      if (!schema.open(path)) {
        error_ = schema.lastError();
        return;
      }
    }
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) error_ = "open failed";
    // The store's own connection settings.
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -8192; "
         "PRAGMA wal_autocheckpoint = 4000; PRAGMA temp_store = MEMORY");
  }
  ~RawInsert() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  RawInsert(const RawInsert&) = delete;
  RawInsert& operator=(const RawInsert&) = delete;

  [[nodiscard]] const std::string& error() const { return error_; }

  bool prepare(int rowsPerStatement) {
    rowsPerStatement_ = rowsPerStatement;
    std::string sql =
        "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, type, send_time_ms, body, "
        "text, status, recalled, edited, recalled_by) VALUES ";
    for (int i = 0; i < rowsPerStatement; ++i) {
      sql += i == 0 ? "" : ", ";
      sql += "(?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0, '')";
    }
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK) return true;
    error_ = sqlite3_errmsg(db_);
    return false;
  }

  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  bool insert(const std::vector<StoredMessage>& rows) {
    int param = 1;
    for (const StoredMessage& m : rows) {
      sqlite3_bind_text(stmt_, param++, m.convId.data(), static_cast<int>(m.convId.size()), SQLITE_STATIC);
      sqlite3_bind_int64(stmt_, param++, static_cast<int64_t>(m.seq));
      sqlite3_bind_text(stmt_, param++, m.clientMsgId.data(), static_cast<int>(m.clientMsgId.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(stmt_, param++, m.senderId.data(), static_cast<int>(m.senderId.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(stmt_, param++, m.type);
      sqlite3_bind_int64(stmt_, param++, m.sendTimeMs);
      sqlite3_bind_blob(stmt_, param++, m.body.data(), static_cast<int>(m.body.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt_, param++, m.text.data(), static_cast<int>(m.text.size()), SQLITE_STATIC);
      if (param <= rowsPerStatement_ * 8) continue;
      const bool ok = sqlite3_step(stmt_) == SQLITE_DONE;
      sqlite3_reset(stmt_);
      if (!ok) return false;
      param = 1;
    }
    return true;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int rowsPerStatement_ = 1;
  std::string error_;
};

void BM_RawInsert(benchmark::State& state) {
  const int rowsPerStatement = static_cast<int>(state.range(0));
  const bool commitPerFrame = state.range(1) != 0;
  const bool fullText = state.range(2) != 0;
  std::string error;
  const std::string dir = freshDir("raw-" + std::to_string(rowsPerStatement) + "-" +
                                       std::to_string(state.range(1)) + "-" +
                                       std::to_string(state.range(2)),
                                   &error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string path = dir + "/pellumo.db";
  int64_t stored = -1;
  {
    RawInsert raw(path);
    // Without the full-text triggers (on this scratch file only) the run shows the index's share.
    if (!fullText) {
      raw.exec("DROP TRIGGER messages_ai; DROP TRIGGER messages_ad; DROP TRIGGER messages_au");
    }
    if (!raw.error().empty() || !raw.prepare(rowsPerStatement)) {
      state.SkipWithError(raw.error().c_str());
      return;
    }
    MessageSource source;
    const auto frames = source.rows(static_cast<int>(state.max_iterations));
    size_t next = 0;
    const CpuTime cpu = CpuTime::now();
    if (!commitPerFrame) raw.exec("BEGIN IMMEDIATE");
    for (auto _ : state) {
      if (commitPerFrame) raw.exec("BEGIN IMMEDIATE");
      if (!raw.insert(frames[next++])) {
        state.SkipWithError("insert failed");
        break;
      }
      // The single transaction commits within the last frame's time.
      if (commitPerFrame || next == frames.size()) raw.exec("COMMIT");
    }
    report(state, cpu, -1);
  }
  stored = countRows(path);
  state.counters["stored"] =
      static_cast<double>(stored) / (static_cast<double>(state.iterations()) * kMessagesPerFrame);
}
BENCHMARK(BM_RawInsert)->ArgNames({"rows_per_statement", "commit_per_frame", "fts"})
    ->Args({1, 0, 1})->Args({100, 0, 1})->Args({100, 1, 1})->Args({100, 0, 0})->Args({100, 1, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(kFrames)->UseRealTime();

// A durable commit that writes almost nothing, once per frame: with one commit per pushed
// frame, frames per second can never exceed what this reaches on the same disk.
void BM_DurableCommitOnly(benchmark::State& state) {
  std::string error;
  const std::string dir = freshDir("commit-only", &error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  int64_t n = 0;
  const CpuTime cpu = CpuTime::now();
  for (auto _ : state) {
    MessageStore::BatchScope batch(&store);
    store.setMeta("bench", std::to_string(++n));
  }
  report(state, cpu, -1);  // items: the messages one frame would have carried
}
BENCHMARK(BM_DurableCommitOnly)->Unit(benchmark::kMillisecond)->Iterations(kFrames)->UseRealTime();

// The host's copy of the WAL back into the database file: asked for from inside a commit, made
// on a thread and a connection of its own, its end reported to the store between turns.
class WalCopier {
 public:
  explicit WalCopier(MessageStore* store, std::string path) : store_(store), path_(std::move(path)) {
    store_->setCheckpointHandler([this] { asked_ = true; });
  }
  ~WalCopier() {
    if (thread_.joinable()) thread_.join();
    store_->setCheckpointHandler({});
  }
  WalCopier(const WalCopier&) = delete;
  WalCopier& operator=(const WalCopier&) = delete;

  // After a turn, as the host's queued call: starts the copy asked for, or reports one that ended.
  void afterTurn() {
    if (thread_.joinable() && done_) {
      thread_.join();
      store_->checkpointCaughtUp(copiedFrames_);
    }
    if (!asked_ || thread_.joinable() || !store_->checkpointOwed()) return;
    asked_ = false;
    done_ = false;
    heldBack_ = false;
    thread_ = std::thread([this] { run(); });
  }
  // The next slice waits, as the host holds it: for a copy the store awaits, unless something
  // holds that copy back.
  [[nodiscard]] bool holds() const { return store_->walAwaitsCopy() && !heldBack_; }
  // Between turns while holds(): the copy's end is looked for as the host's event loop would see it.
  void waitForCopy() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    afterTurn();
  }
  // After the last turn: waits for a copy still running.
  void finish() {
    if (!thread_.joinable()) return;
    thread_.join();
    store_->checkpointCaughtUp(copiedFrames_);
  }
  [[nodiscard]] int copies() const { return copies_; }

 private:
  void run() {
    sqlite3* db = nullptr;
    copiedFrames_ = -1;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        int logPages = 0;
        int copiedPages = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
        if (rc == SQLITE_OK && copiedPages >= logPages) {
          copiedFrames_ = logPages;
          break;
        }
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) break;
        heldBack_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    sqlite3_close(db);
    ++copies_;
    done_ = true;
  }

  MessageStore* store_;
  const std::string path_;
  std::thread thread_;
  bool asked_ = false;  // set inside a commit on the turn's thread
  std::atomic<bool> done_{false};
  std::atomic<bool> heldBack_{false};
  int copiedFrames_ = -1;  // written by the copy, read once it is done
  int copies_ = 0;
};

// One frame of 20,000 messages (50 conversations, 400 each, none far beyond what its conversation
// has seen; 60,000 once, 1,200 each), pushed (sync_answer 0) or answering the sync of all (1), stored as the host stores it:
// in the turn that reads it, then a turn per continueWork while the engine has work left, on the
// system clock, by which the engine paces its slices. Counters:
// the most messages one turn stored ("most_per_turn"), the longest turn ("longest_turn_ms", and
// the most CPU time one took, "longest_turn_cpu_ms", and the longest one spent blocked, neither
// on a processor nor waiting for one, "longest_turn_blocked_ms"), the first, which also reads the
// frame ("first_turn_ms"), the turns taken, the WAL copies made on the side ("copies"), the time
// the slices waited for them between turns ("held_ms") and the largest the WAL file was after a
// turn ("largest_wal_mb").
void BM_LongFrameTurns(benchmark::State& state) {
  const bool syncAnswer = state.range(0) != 0;
  const bool hostCopy = state.range(1) != 0;
  const int longFrame = static_cast<int>(state.range(2));
  for (auto _ : state) {
    std::string error;
    const std::string dir = freshDir(std::string(syncAnswer ? "long-answer" : "long-push") + (hostCopy ? "-copy" : ""), &error);
    if (dir.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    MessageStore store;
    if (!store.open(dir + "/pellumo.db")) {
      state.SkipWithError(store.lastError().c_str());
      return;
    }
    std::optional<WalCopier> copier;
    if (hostCopy) copier.emplace(&store, dir + "/pellumo.db");
    // The system clock, as the host's: the engine paces its slices by what they took.
    ServerClock clock;
    CountingTransport transport;
    QuietListener listener;
    ChatEngine engine(ChatEngine::Config{"u1", "t", 4, "d", "m", "v", "en", dir}, &store, &transport,
                      &listener, &clock);
    if (!signIn(engine, transport, state)) return;
    v1::Frame request;
    v1::Frame answer;
    if (!request.ParseFromString(transport.last) || request.cmd() != v1::CMD_SYNC) {
      state.SkipWithError("no sync request after authentication");
      return;
    }
    MessageSource source;
    std::vector<v1::Message> messages;
    for (int i = 0; i < longFrame; ++i) messages.push_back(source.next());
    v1::Frame frame;
    if (syncAnswer) {
      v1::SyncResp page;
      for (const v1::Message& m : messages) *page.add_messages() = m;
      frame.set_cmd(v1::CMD_SYNC);
      frame.set_seq(request.seq());
      frame.set_payload(page.SerializeAsString());
    } else {
      answer.set_cmd(v1::CMD_SYNC);
      answer.set_seq(request.seq());
      answer.set_payload(v1::SyncResp().SerializeAsString());
      engine.onFrame(answer.SerializeAsString());
      v1::PushMsg push;
      for (const v1::Message& m : messages) *push.add_messages() = m;
      frame.set_cmd(v1::CMD_PUSH_MSG);
      frame.set_payload(push.SerializeAsString());
    }
    const std::string bytes = frame.SerializeAsString();
    const auto storedRows = [&store, longFrame] {
      int64_t total = 0;
      for (int conv = 0; conv < kConversations; ++conv) {
        total += store.countAfter(numbered("g_", 1000 + uint64_t(conv)), 0, longFrame + 1);
      }
      return total;
    };
    int64_t before = storedRows();
    int64_t mostPerTurn = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    double longestBlockedMs = 0;
    double firstMs = 0;
    int turns = 0;
    int64_t largestWal = 0;
    double heldMs = 0;
    const std::string walPath = dir + "/pellumo.db-wal";
    bool first = true;
    while (first || engine.hasWorkLeft()) {
      const auto start = std::chrono::steady_clock::now();
      const CpuTime cpuStart = CpuTime::now();
      const SchedTime schedStart = SchedTime::now();
      if (first) {
        engine.onFrame(bytes);
      } else {
        engine.continueWork();
      }
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const CpuTime cpuEnd = CpuTime::now();
      const SchedTime schedEnd = SchedTime::now();
      const double blocked = took - (schedEnd.running - schedStart.running) - (schedEnd.waiting - schedStart.waiting);
      longestBlockedMs = std::max(longestBlockedMs, blocked);
      longestCpuMs = std::max(longestCpuMs, (cpuEnd.user + cpuEnd.sys - cpuStart.user - cpuStart.sys) / 1000.0);
      if (first) firstMs = took;
      first = false;
      ++turns;
      longestMs = std::max(longestMs, took);
      const int64_t now = storedRows();
      mostPerTurn = std::max(mostPerTurn, now - before);
      before = now;
      // Read by its size alone: opening it would drop the store's locks.
      std::error_code missing;
      const auto walBytes = std::filesystem::file_size(walPath, missing);
      if (!missing) largestWal = std::max(largestWal, static_cast<int64_t>(walBytes));
      if (copier) {
        copier->afterTurn();
        const auto holdStart = std::chrono::steady_clock::now();
        while (copier->holds()) copier->waitForCopy();
        heldMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - holdStart).count();
      }
    }
    if (copier) {
      copier->finish();
      state.counters["copies"] = copier->copies();
      state.counters["held_ms"] = heldMs;
    }
    state.counters["most_per_turn"] = double(mostPerTurn);
    state.counters["longest_turn_ms"] = longestMs;
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
    state.counters["longest_turn_blocked_ms"] = longestBlockedMs;
    state.counters["first_turn_ms"] = firstMs;
    state.counters["turns"] = turns;
    state.counters["stored"] = double(before) / longFrame;
    state.counters["largest_wal_mb"] = double(largestWal) / (1 << 20);
    engine.shutdown();
  }
}
BENCHMARK(BM_LongFrameTurns)->ArgNames({"sync_answer", "host_copy", "messages"})->Args({0, 1, 20000})
    ->Args({1, 1, 20000})->Args({0, 0, 20000})->Args({1, 0, 20000})->Args({0, 1, 60000})->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellumo

BENCHMARK_MAIN();
