// The conversation list's rows for N conversations (500 and 5,000): items() on its own, and the
// whole path that runs when one conversation changes: the end of a delta pass (merge, snapshot
// saved to a real store, updated()) or a local preview change, each followed by items().
// Drafts and mention flags come from a real message store, as the controller installs them.
// The store lives under the temporary folder: TMPDIR=/dev/shm takes the disk flushes out. Its
// WAL is copied back into the file off the GUI thread, as the program's engine host does it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include "bench/support/english.h"
#include "core/engine/message_predicates.h"
#include "core/store/message_store.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/wal_checkpoint.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/sent_previews.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "main-bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = new QCoreApplication(argc, argv);
  return *instance;
}

using ::pellumo::bench::english;

std::string convId(int i) {
  const char* prefix = "s_";
  if (i % 10 < 3) prefix = "g_";
  if (i % 10 == 3) prefix = "c_";
  std::string id = prefix;
  id += std::to_string(i);
  if (id[0] == 's') id += "_100";
  return id;
}

// One conversation of the server list: a mix of message kinds, pins, mutes, archives and unread.
std::string conversationJson(int i, int version, qint64 timeMs) {
  static const char* kinds[] = {"MSG_TEXT", "MSG_TEXT", "MSG_TEXT", "MSG_IMAGE", "MSG_FILE", "MSG_VOICE", "MSG_SYSTEM"};
  const QString id = QString::fromStdString(convId(i));
  const QString kind = QLatin1String(kinds[i % 7]);
  QString content;
  if (kind == QLatin1String("MSG_TEXT")) content = QStringLiteral(R"(,"text":{"text":"message number %1 with some words"})").arg(i);
  if (kind == QLatin1String("MSG_FILE")) content = QStringLiteral(R"(,"media":{"name":"report.pdf"})");
  if (kind == QLatin1String("MSG_SYSTEM"))
    content = QStringLiteral(R"(,"system":{"key":"group.sys.joined","text":"joined","args":{"user_id":"%1"}})").arg(300 + i);
  const QString message = QStringLiteral(R"({"sender_id":"%1","send_time_ms":%2,"type":"%3"%4})")
                              .arg(200 + i % 50)
                              .arg(timeMs)
                              .arg(kind, content);
  const int unread = i % 4 == 0 ? i % 17 : 0;
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  const int type = id.startsWith(u'g') ? 2 : id.startsWith(u'c') ? 3 : 1;
  return QStringLiteral(R"({"conv_id":"%1","conv_type":%2,"version":%3,"pinned":%4,"muted":%5,"archived":%6,)"
                        R"("unread":%7,"max_seq":%8,"read_seq":%9,"last_message":%10})")
      .arg(id)
      .arg(type)
      .arg(version)
      .arg(flag(i % 97 == 0), flag(i % 11 == 0), flag(i % 23 == 0))
      .arg(unread)
      .arg(1000 + i)
      .arg(1000 + i - unread)
      .arg(message)
      .toStdString();
}

class Fixture {
 public:
  explicit Fixture(int count) : count_(count) {
    app();
    dir_ = QDir::tempPath() + QStringLiteral("/pellumo-main-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir_);
    store_.open((dir_ + QStringLiteral("/pellumo.db")).toStdString());
    store_.setCheckpointHandler([this] { QMetaObject::invokeMethod(&context_, [this] { startWalCopy(); }, Qt::QueuedConnection); });
    for (int i = 0; i < count; i += 20) store_.saveDraft(convId(i), "draft text", 1);
    api_ = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
    sync_ = std::make_unique<ConversationSync>(*api_, english());
    for (int i = 0; i < count; ++i) titles_.insert(QString::fromStdString(convId(i)), QStringLiteral("Title %1").arg(i));
    sync_->setSelfId(QStringLiteral("100"));
    // The program's own previews: unsent messages, and those the server just took.
    sync_->setPreviewProvider([this] { return sent_.collect(store_, QDateTime::currentMSecsSinceEpoch()); });
    sync_->setNoticeNameResolver([](const QString&, const QString& user) { return QStringLiteral("Member ") + user; });
    sync_->setSenderNameResolver([](const QString&, const QString& user) { return QStringLiteral("Member ") + user; });
    sync_->setTitleResolver([this](const QString& id) { return titles_.value(id); });
    sync_->setMentionCheck([this](const QString& id, quint64 unread) {
      return hasUnreadMention(store_, id.toStdString(), "100", unread);
    });
    sync_->setDraftProvider([this](const QString& id) { return QString::fromStdString(store_.draft(id.toStdString())).trimmed(); });
    sync_->setSnapshotStore(storedSnapshots([this] { return &store_; }));

    std::string list = R"({"conversations":[)";
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += conversationJson(i, i + 1, 1'700'000'000'000 + i * 1000LL);
    }
    list += "]}";
    apply(list);
    version_ = count;
    (void)sync_->rows();  // fills the draft and mention caches
    sync_->flushSnapshot();  // the first list's records, all written
    // and copied back into the file, as the start leaves them before what is measured
    while (walCopying()) {
      QCoreApplication::processEvents();
      QThread::usleep(200);
    }
  }

  ~Fixture() {
    sync_.reset();
    if (walCopyThread_) {
      walCopy_->stop();
      walCopyThread_->wait();
    }
    QDir(dir_).removeRecursively();
  }

  void apply(const std::string& data) {
    ApiResult reply;
    reply.data = QByteArray::fromStdString(data);
    sync_->onPageApplied(reply);
  }

  // A new message in one conversation, as a delta pass brings it.
  void oneConversationChanges() {
    ++version_;
    const int which = version_ % count_;
    std::string list = R"({"conversations":[)";
    list += conversationJson(which, version_, 1'800'000'000'000 + version_);
    list += "]}";
    apply(list);
  }

  // A delta pass in which `changed` conversations, spread over the list, get a new message each.
  void someConversationsChange(int changed) {
    std::string list = R"({"conversations":[)";
    for (int k = 0; k < changed; ++k) {
      ++version_;
      if (k > 0) list += ',';
      list += conversationJson((version_ * 7919) % count_, version_, 1'800'000'000'000 + version_);
    }
    list += "]}";
    apply(list);
  }

  // A message being sent: it shows as the conversation's local preview until the server has it.
  void oneMessageSent() {
    ++version_;
    StoredMessage m;
    m.convId = convId(version_ % count_);
    m.clientMsgId = std::to_string(version_);
    m.senderId = "100";
    m.type = 1;
    m.sendTimeMs = 1'900'000'000'000 + version_;
    m.text = "just sent";
    m.status = kMessagePending;
    store_.insertPending(m);
    sync_->refreshPreviews();
    store_.markSent(m.convId, m.clientMsgId, 5'000'000 + uint64_t(version_), m.sendTimeMs);
  }

  // New names for every conversation, as the title cache brings them.
  void renameAll() {
    ++renames_;
    for (auto it = titles_.begin(); it != titles_.end(); ++it) it.value() = QStringLiteral("Title %1 %2").arg(it.key()).arg(renames_);
    sync_->invalidateRows();
  }

  ConversationSync& sync() { return *sync_; }
  [[nodiscard]] bool walCopying() const { return walCopyThread_ != nullptr || store_.checkpointOwed(); }
  MessageStore& store() { return store_; }

 private:
  void startWalCopy() {
    if (walCopyThread_ || !store_.checkpointOwed()) return;
    walCopy_ = std::make_shared<WalCopy>(dir_ + QStringLiteral("/pellumo.db"));
    walCopyThread_.reset(QThread::create([copy = walCopy_] { (void)copy->run(); }));
    QObject::connect(walCopyThread_.get(), &QThread::finished, &context_, [this, copy = walCopy_] {
      walCopyThread_.reset();
      walCopy_.reset();
      store_.checkpointCaughtUp(copy->copiedFrames());
    });
    walCopyThread_->start(QThread::LowestPriority);
  }

  // What is queued for this fixture goes with it.
  QObject context_;
  int renames_ = 0;
  int count_;
  int version_ = 0;
  QString dir_;
  MessageStore store_;
  SentPreviews sent_;
  QHash<QString, QString> titles_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ConversationSync> sync_;
  std::shared_ptr<WalCopy> walCopy_;
  std::unique_ptr<QThread> walCopyThread_;
};

// The measured parts, each a function of its own so that a profiler can count it alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect=<name>).
[[gnu::noinline]] void passThenRows(Fixture& fixture) {
  fixture.oneConversationChanges();
  benchmark::DoNotOptimize(fixture.sync().rows());
}

[[gnu::noinline]] void writeSnapshot(Fixture& fixture) { fixture.sync().saveSnapshot(); }

void BM_Items(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fixture.sync().rows());
  state.counters["rows"] = double(fixture.sync().rows().size());
}

void BM_UpdatedByPassThenItems(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  for (auto _ : state) passThenRows(fixture);
}

void BM_UpdatedByPreviewThenItems(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  for (auto _ : state) {
    fixture.oneMessageSent();
    benchmark::DoNotOptimize(fixture.sync().rows());
  }
}

// The snapshot written one second after a pass in which five conversations got a new message
// (the pass itself is not timed): their records, in one transaction of the store.
void BM_SaveSnapshot(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    fixture.someConversationsChange(5);
    (void)fixture.sync().rows();
    state.ResumeTiming();
    writeSnapshot(fixture);
  }
}

// Every record written again after a new name for every conversation, as the program does it: a
// pass, its write a second later and the slices after it, each an event-loop turn. Counters: the
// longest turn on the GUI thread, the turns that wrote and their time together (the time of the
// benchmark itself includes the second of waiting).
void BM_SnapshotRewriteAll(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  double longest = 0;
  double busy = 0;
  double turns = 0;
  for (auto _ : state) {
    fixture.renameAll();
    fixture.oneConversationChanges();
    (void)fixture.sync().rows();
    // The store catching up after the WAL's copy is a turn of the GUI thread too.
    while (fixture.sync().isSnapshotPending() || fixture.walCopying()) {
      QElapsedTimer turn;
      turn.start();
      QCoreApplication::processEvents();
      const double ms = turn.nsecsElapsed() / 1e6;
      if (ms < 0.1) {
        QThread::usleep(200);  // waiting for the timer
        continue;
      }
      longest = std::max(longest, ms);
      busy += ms;
      ++turns;
    }
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["write_turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
  state.counters["write_ms"] = benchmark::Counter(busy, benchmark::Counter::kAvgIterations);
}

// On a shared machine the fastest of several repetitions is the steadiest figure: run with
// --benchmark_repetitions=10 and read the "_min" lines.
// A start reading the snapshot the fixture's list left: its records (range 1 = 0), or the same
// rows as the one whole-list value earlier versions wrote (range 1 = 1), for comparison.
void BM_ReadSnapshot(benchmark::State& state) {
  Fixture fixture(int(state.range(0)));
  const bool wholeList = state.range(1) == 1;
  MessageStore& store = fixture.store();
  if (wholeList) {
    QByteArray whole = "{\"v\":1,\"items\":[";
    bool first = true;
    for (const auto& [key, record] : store.metaWithPrefix(kSnapshotRecordPrefix)) {
      if (!first) whole += ',';
      first = false;
      whole += QByteArray::fromStdString(record);
    }
    whole += "]}";
    store.setMeta(kSnapshotWholeListKey, whole.toStdString());
  }
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  SnapshotStorage storage = storedSnapshots([&store] { return &store; });
  if (wholeList) storage.readRecords = [] { return SnapshotRecords(); };
  qsizetype rows = 0;
  for (auto _ : state) {
    ConversationSync next(api, english());
    next.setSnapshotStore(storage);
    rows = next.snapshotRows().size();
  }
  state.counters["rows"] = double(rows);
}

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_Items)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_UpdatedByPassThenItems)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_UpdatedByPreviewThenItems)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SaveSnapshot)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadSnapshot)->Args({5000, 0})->Args({5000, 1})->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotRewriteAll)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
