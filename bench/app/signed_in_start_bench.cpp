// A signed-in start with a store already full: 1,000,000 messages in 5,000 conversations, and ten
// times that (10,000,000 in 50,000). The controller restores the saved session against the local
// test peer (REST and the chat engine's socket) and enters the main window: the time from making
// the controller to the main window's first paint, with the GUI thread's CPU time. The resident
// memory is the real program's, started on the same data folder, five seconds after its start.
//
// Each store is written once (bench/support/bulk_store.h) under $PELLUMO_BENCH_TMP, or the
// system temp folder, and kept; the program's own writes at the start (sync cursors, the list
// snapshot) stay in it, as they would in a user's file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_app.h"
#include "bench/support/bulk_store.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/credential_store.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::FramePeer;
using testing::PeerResponse;
using testing::TestPeer;

const QString kSelf = QStringLiteral("10001");
constexpr char kProductId[] = "com.pellumo.desktop";

QString conversationId(int index) { return QStringLiteral("s_10001_%1").arg(20000 + index); }

// ---- the store ----

const char* const kWords[] = {"ok",     "meeting", "tomorrow", "report", "lunch", "thanks", "please",
                              "review", "release", "coffee",   "flight", "hotel", "周末",   "会议",
                              "项目",   "文件",    "好的",     "收到",   "明天",  "今天"};

// The messages of `count` one-to-one chats, oldest first; a few busy chats, many quiet ones.
class StartRows {
 public:
  StartRows(int64_t messages, int conversations) : left_(messages), nextSeq_(size_t(conversations), 1) {
    std::vector<double> weights;
    for (int i = 0; i < conversations; ++i) weights.push_back(1.0 / std::pow(1.0 + i, 0.8));
    pick_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }

  bool next(std::vector<StoredMessage>* rows) {
    rows->clear();
    for (int i = 0; i < 20000 && left_ > 0; ++i, --left_) rows->push_back(row());
    return !rows->empty();
  }

 private:
  StoredMessage row() {
    const int conv = pick_(rng_);
    time_ += 1 + int64_t(rng_() % 30000);
    v1::Message message;
    message.set_conv_id(conversationId(conv).toStdString());
    message.set_conv_type(v1::CONV_SINGLE);
    message.set_seq(nextSeq_[size_t(conv)]++);
    message.set_sender_id(rng_() % 2 == 0 ? "10001" : std::to_string(20000 + conv));
    char clientId[33];
    std::snprintf(clientId, sizeof clientId, "%016llx%016llx", static_cast<unsigned long long>(rng_()),
                  static_cast<unsigned long long>(rng_()));
    message.set_client_msg_id(clientId);
    message.set_send_time_ms(time_);
    message.set_type(v1::MSG_TEXT);
    std::string text;
    for (int words = 2 + int(rng_() % 8); words > 0; --words) {
      if (!text.empty()) text += ' ';
      text += kWords[rng_() % std::size(kWords)];
    }
    message.mutable_text()->set_text(text);
    StoredMessage stored;
    stored.convId = message.conv_id();
    stored.seq = message.seq();
    stored.clientMsgId = message.client_msg_id();
    stored.senderId = message.sender_id();
    stored.type = v1::MSG_TEXT;
    stored.sendTimeMs = time_;
    stored.body = message.SerializeAsString();
    stored.text = text;
    return stored;
  }

  int64_t left_;
  std::vector<uint64_t> nextSeq_;
  std::discrete_distribution<int> pick_;
  std::mt19937_64 rng_{7};
  int64_t time_ = 1'650'000'000'000;
};

// The account's data folder holding the filled store.
bool ensureDataDir(int64_t messages, int conversations, QString* dataDir) {
  const std::filesystem::path folder =
      bench::benchScratchDir("pellumo-start-bench") / (std::to_string(messages) + "-" + std::to_string(conversations));
  const std::filesystem::path account = folder / kSelf.toStdString();
  std::filesystem::create_directories(account);
  StartRows rows(messages, conversations);
  const std::string marker = std::to_string(messages) + " messages in " + std::to_string(conversations) + " chats, v1";
  if (!bench::ensureBulkStore(account / "pellumo.db", marker,
                              [&rows](std::vector<StoredMessage>* batch) { return rows.next(batch); }))
    return false;
  *dataDir = QString::fromStdString(folder.string());
  return true;
}

// ---- the server ----

QByteArray conversationsJson(int count) {
  QJsonArray rows;
  for (int i = 0; i < count; ++i)
    rows.append(QJsonObject{{QStringLiteral("conv_id"), conversationId(i)},
                            {QStringLiteral("conv_type"), 1},
                            {QStringLiteral("version"), 1}});
  return QJsonDocument(QJsonObject{{QStringLiteral("conversations"), rows}, {QStringLiteral("has_more"), false}})
      .toJson(QJsonDocument::Compact);
}

QByteArray tokens() {
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a2")},
                                   {QStringLiteral("refresh_token"), QStringLiteral("r2")},
                                   {QStringLiteral("access_expire_ms"), now + 3'600'000},
                                   {QStringLiteral("refresh_expire_ms"), now + 86'400'000}})
      .toJson(QJsonDocument::Compact);
}

// The local server of the account, and its saved session in the data folder.
struct Account {
  TestPeer peer;
  FramePeer frames{&peer};
  QString dataDir;
  std::unique_ptr<CredentialStore> credentials;

  bool start(int conversations, const QString& folder) {
    if (!peer.start()) return false;
    dataDir = folder;
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, conversationsJson(conversations)));
    peer.route("POST", "/v1/auth/refresh", PeerResponse::envelope(0, tokens()));
    peer.route("POST", "/v1/auth/logout", PeerResponse::envelope(0));
    // The program keeps its session in files in the data folder on this platform when asked to.
    credentials = std::make_unique<CredentialStore>(QString::fromLatin1(kProductId),
                                                    dataDir + QStringLiteral("/credentials"), true);
    Session session;
    session.user_id = kSelf;
    session.nickname = QStringLiteral("Ann");
    session.access_token = QStringLiteral("a");
    session.refresh_token = QStringLiteral("r");
    session.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    session.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
    return saveSession(*credentials, session);
  }
};

// ---- the start ----

// Notes the first paint of a main window, wherever it is made.
class FirstPaint : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && qobject_cast<MainWindow*>(watched) != nullptr) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The store of the run's size (messages, conversations) and the peer that answers over it; false,
// with the run skipped, where either cannot be had.
bool prepareStart(benchmark::State& state, Account& account, QString* dataDir) {
  bench::benchApplication("signed_in_start_bench");
  const int conversations = int(state.range(1));
  if (!ensureDataDir(state.range(0), conversations, dataDir)) {
    state.SkipWithError("could not build the store");
    return false;
  }
  if (!account.start(conversations, *dataDir)) {
    state.SkipWithError("no peer");
    return false;
  }
  return true;
}

// From making the controller over the saved session to the main window's first paint.
void BM_SignedInStart(benchmark::State& state) {
  QString dataDir;
  Account account;
  if (!prepareStart(state, account, &dataDir)) return;
  I18n i18n;
  i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
  std::vector<double> times;
  std::vector<double> cpus;
  double residentMb = 0;
  for (auto _ : state) {
    FirstPaint watch;
    qApp->installEventFilter(&watch);
    const double cpu = bench::threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    AppControllerOptions options;
    options.apiUrl = QUrl(account.peer.httpUrl());
    options.wsUrl = QUrl(account.peer.wsUrl());
    options.dataDir = dataDir;
    options.device.platform = 4;
    options.device.device_id = QStringLiteral("device-1");
    options.device.language = QStringLiteral("en");
    options.enableUpdater = false;
    options.watchNetwork = false;
    auto app = std::make_unique<AppController>(options, *account.credentials, i18n);
    app->start();
    const bool painted = TestPeer::waitFor([&] { return watch.painted; }, 120000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    cpus.push_back((bench::threadCpuSeconds() - cpu) * 1e3);
    qApp->removeEventFilter(&watch);
    if (!painted) {
      state.SkipWithError("the main window never painted");
      return;
    }
    state.SetIterationTime(ms / 1e3);
    times.push_back(ms);
    residentMb = double(test::residentKb()) / 1024.0;
    // Settle as a start does before the next one: the list arrives, the snapshot is written.
    TestPeer::waitFor([] { return false; }, 1500);
    app.reset();
    QCoreApplication::processEvents();
  }
  state.counters["first_ms"] = times.empty() ? 0 : times.front();
  state.counters["median_ms"] = median(times);
  state.counters["gui_cpu_ms"] = median(cpus);
  state.counters["bench_process_rss_mb"] = residentMb;
}
BENCHMARK(BM_SignedInStart)
    ->Args({1'000'000, 5'000})
    ->Args({10'000'000, 50'000})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The real program on the same data folder: its resident memory five seconds after it started.
void BM_SignedInStartResidentMemory(benchmark::State& state) {
  QString dataDir;
  Account account;
  if (!prepareStart(state, account, &dataDir)) return;
  for (auto _ : state) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLUMO_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("PELLUMO_API_URL"), account.peer.httpUrl());
    env.insert(QStringLiteral("PELLUMO_WS_URL"), account.peer.wsUrl());
    env.insert(QStringLiteral("PELLUMO_CREDENTIAL_BACKEND"), QStringLiteral("file"));
    env.insert(QStringLiteral("PELLUMO_MULTI_INSTANCE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("PELLUMO_SELF_SHOT_DIR"));
    env.remove(QStringLiteral("PELLUMO_DEMO"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PELLUMO_TESSAVO_EXECUTABLE), {});
    if (!process.waitForStarted(10000)) {
      state.SkipWithError("tessavo did not start");
      return;
    }
    // The peer answers from this thread: wait in its event loop, not asleep.
    QEventLoop wait;
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    wait.exec();
    const qint64 kb = test::residentKb(process.processId());
    const qint64 peakKb = test::peakResidentKb(process.processId());
    const bool signedIn = account.frames.count(v1::CMD_AUTH) > 0;
    process.terminate();
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(5000);
    }
    state.counters["rss_mb"] = double(kb) / 1024.0;
    state.counters["peak_rss_mb"] = double(peakKb) / 1024.0;
    state.counters["engine_signed_in"] = signedIn ? 1 : 0;
  }
}
BENCHMARK(BM_SignedInStartResidentMemory)
    ->Args({1'000'000, 5'000})
    ->Args({10'000'000, 50'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
