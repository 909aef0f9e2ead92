// The files page's list: `collectChatFiles` of a signed-in controller (against the local test peer)
// over N conversations of 300 stored messages each, every tenth a file, read on the GUI thread; and
// `collectChatFilesLater` as the page reads it, on the message search worker: the GUI thread's CPU
// time from the ask to the delivered list (it waits in its event loop meanwhile), the CPU time of
// every thread (the read itself) and the whole time.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <memory>

#include "bench/support/bench_app.h"
#include "core/engine/message_rows.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/i18n.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Measures gathering the file entries of a signed-in account, once as a direct call and once
// through the worker. `SignedIn::start` does the set-up outside the timed loops: it routes the
// peer's answers, saves a session, starts the controller, waits for its conversation list and only
// then fills the store under the ids of that list. Both benchmarks then put the same question to
// that one controller in every iteration.
constexpr int kMessagesPerChat = 300;

// The ids run from s_10001_20000 upwards, so each row is a different conversation. `start` waits
// until the controller holds exactly `count` of them, so a duplicate id here would keep it waiting
// until its timeout.
QByteArray conversationsJson(int count) {
  QJsonArray rows;
  for (int i = 0; i < count; ++i)
    rows.append(QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_10001_%1").arg(20000 + i)},
                            {QStringLiteral("conv_type"), 1},
                            {QStringLiteral("version"), 1}});
  return QJsonDocument(QJsonObject{{QStringLiteral("conversations"), rows}, {QStringLiteral("has_more"), false}})
      .toJson(QJsonDocument::Compact);
}

// Expiry times are counted from the moment of the call, one hour and one day ahead. A double holds
// millisecond times of this size exactly, as they lie far below 2^53.
QByteArray tokens() {
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a2")},
                                   {QStringLiteral("refresh_token"), QStringLiteral("r2")},
                                   {QStringLiteral("access_expire_ms"), now + 3'600'000},
                                   {QStringLiteral("refresh_expire_ms"), now + 86'400'000}})
      .toJson(QJsonDocument::Compact);
}

// Builds all rows in memory first, then writes them together. 30 chats give 9,000 messages with
// 900 files among them, 300 chats give 90,000 with 9,000.
void fillStore(MessageStore& store, const QStringList& convIds) {
  std::vector<StoredMessage> rows;
  for (const QString& convId : convIds) {
    for (int seq = 1; seq <= kMessagesPerChat; ++seq) {
      v1::Message message;
      message.set_conv_id(convId.toStdString());
      message.set_conv_type(v1::CONV_SINGLE);
      message.set_seq(static_cast<uint64_t>(seq));
      message.set_sender_id(seq % 2 ? "10001" : convId.mid(10).toStdString());
      message.set_client_msg_id("c" + std::to_string(seq));
      message.set_send_time_ms(1700000000000 + seq * 1000);
      // True for seq 10, 20 and so on up to 300, which makes 30 files in each chat.
      const bool file = seq % 10 == 0;
      message.set_type(file ? v1::MSG_FILE : v1::MSG_TEXT);
      if (file) {
        // The conversation id is part of the file id because seq starts again at 1 in each chat:
        // without it, "f10" would stand for a file in every one of them.
        message.mutable_media()->set_file_id("f" + std::to_string(seq) + convId.toStdString());
        message.mutable_media()->set_name("report-" + std::to_string(seq) + ".zip");
        message.mutable_media()->set_size(123456);
      } else {
        message.mutable_text()->set_text("a message of some ordinary length");
      }
      rows.push_back(toStoredMessage(message, message.SerializeAsString()));
    }
  }
  store.beginBatch();
  (void)store.upsertAll(rows);
  store.endBatch();
}

// CPU time of every thread of the process: the read on the worker with what the GUI thread adds.
double processCpuSeconds() {
  timespec ts{};
  // This clock adds up all threads, so the peer's and the controller's work in this process counts
  // too. 2 s and 500,000,000 ns come back as 2.5.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A signed-in controller whose store holds the chats' messages.
struct SignedIn {
  // Members are destroyed in reverse order: the controller goes first, while the language,
  // credentials, peer and folder it was set up with still exist. Keep `app` last.
  QTemporaryDir dir;
  TestPeer peer;
  std::unique_ptr<CredentialStore> credentials;
  I18n i18n;
  std::unique_ptr<AppController> app;

  // On false the run is already marked as skipped, and the caller must return without touching
  // `app`, which may still be null.
  bool start(int chats, benchmark::State& state);
};

bool SignedIn::start(int chats, benchmark::State& state) {
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return false;
  }
  // The routes are in place before the controller starts, so its first requests already find their
  // answers.
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, conversationsJson(chats)));
  peer.route("POST", "/v1/auth/refresh", PeerResponse::envelope(0, tokens()));
  peer.route("POST", "/v1/auth/logout", PeerResponse::envelope(0));
  credentials = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.bench"),
                                                  dir.filePath(QStringLiteral("credentials")), true);
  // The user id matches the one inside the conversation ids. The session has to be saved before
  // the controller is made below, since no other step here signs in.
  Session session;
  session.user_id = QStringLiteral("10001");
  session.nickname = QStringLiteral("Ann");
  session.access_token = QStringLiteral("a");
  session.refresh_token = QStringLiteral("r");
  session.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
  session.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  (void)saveSession(*credentials, session);
  i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
  AppControllerOptions options;
  options.apiUrl = QUrl(peer.httpUrl());
  options.wsUrl = QUrl(peer.wsUrl());
  options.dataDir = dir.filePath(QStringLiteral("data"));
  options.device.platform = 4;
  options.device.device_id = QStringLiteral("device-1");
  options.device.language = QStringLiteral("en");
  options.enableUpdater = false;
  options.watchNetwork = false;
  app = std::make_unique<AppController>(options, *credentials, i18n);
  app->start();
  // Generous: under a profiler the sign-in and the first sync take many times as long.
  const bool ready = TestPeer::waitFor(
      [&] { return app->account() && app->account()->conversationSync() && app->account()->conversationSync()->conversationIds().size() == chats; }, 120000);
  // The wait above looks only at the conversation list. The engine host and its store are checked
  // here because the fill below dereferences both.
  if (!ready || !app->account() || !app->account()->engineHost() || !app->account()->engineHost()->store()) {
    state.SkipWithError("not signed in");
    return false;
  }
  // The ids come from the controller's own list, so this can run only after that list has arrived.
  fillStore(*app->account()->engineHost()->store(), app->account()->conversationSync()->conversationIds());
  return true;
}

// Reads on the calling thread, so the loop time is the full cost of the read. The sign-in and the
// fill happen before the loop and are not timed.
void BM_CollectChatFiles(benchmark::State& state) {
  bench::benchApplication("chat_files_bench");
  SignedIn signedIn;
  if (!signedIn.start(static_cast<int>(state.range(0)), state)) return;
  qsizetype listed = 0;
  for (auto _ : state) {
    const QList<ChatFileEntry> files = signedIn.app->files()->collectChatFiles();
    listed = files.size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["files"] = static_cast<double>(listed);
}
BENCHMARK(BM_CollectChatFiles)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CollectChatFilesOffGuiThread(benchmark::State& state) {
  bench::benchApplication("chat_files_bench");
  SignedIn signedIn;
  if (!signedIn.start(static_cast<int>(state.range(0)), state)) return;
  // One lane serves all iterations; each waits for its delivery before the next one asks.
  const MessageSearchWorker::Lane lane = MessageSearchWorker::newLane();
  QEventLoop loop;
  qsizetype listed = 0;
  double guiCpuMs = 0;
  double readCpuMs = 0;
  double longestMs = 0;
  int reads = 0;
  for (auto _ : state) {
    const double cpu = bench::threadCpuSeconds();
    const double processCpu = processCpuSeconds();
    QElapsedTimer asked;
    asked.start();
    // Set by the callback, which may run before the call below returns. A quit() sent before
    // exec() is lost, so entering the loop after such a delivery would wait for a quit that has
    // already passed.
    bool delivered = false;
    // The callback captures locals by reference, `delivered` among them, so the iteration must not
    // end before it has run.
    signedIn.app->files()->collectChatFilesLater(lane, [&](const QList<ChatFileEntry>& files) {
      listed = files.size();
      delivered = true;
      loop.quit();
    });
    // Wall time of the call alone, taken before the wait: how long the asking itself holds up the
    // GUI thread.
    const double askMs = double(asked.nsecsElapsed()) / 1e6;
    if (!delivered) loop.exec();
    guiCpuMs += (bench::threadCpuSeconds() - cpu) * 1e3;
    readCpuMs += (processCpuSeconds() - processCpu) * 1e3;
    // `ask_ms` reports the worst iteration, while the two CPU counters are means over all reads.
    longestMs = std::max(longestMs, askMs);
    ++reads;
  }
  state.counters["files"] = static_cast<double>(listed);
  state.counters["gui_cpu_ms"] = reads > 0 ? guiCpuMs / reads : 0;
  state.counters["cpu_ms"] = reads > 0 ? readCpuMs / reads : 0;
  state.counters["ask_ms"] = longestMs;
}
// Real time decides when the minimum of one second is reached. The main thread's CPU time, the
// default, barely grows while it waits, and would call for far more iterations.
BENCHMARK(BM_CollectChatFilesOffGuiThread)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace pellumo::desktop

// This main makes no Qt application, which is why each benchmark calls `benchApplication` before
// anything else.
BENCHMARK_MAIN();
