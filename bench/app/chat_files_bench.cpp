// The files page's list: `collectChatFiles` of a signed-in controller (against the local test peer)
// over N conversations of 300 stored messages each, every tenth a file. Goal: <= 50 ms for 300
// conversations, and the time of 300 at most 12 times that of 30.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "bench/support/bench_app.h"
#include "core/engine/message_rows.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/i18n.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

constexpr int kMessagesPerChat = 300;

QByteArray conversationsJson(int count) {
  QJsonArray rows;
  for (int i = 0; i < count; ++i)
    rows.append(QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_10001_%1").arg(20000 + i)},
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
      const bool file = seq % 10 == 0;
      message.set_type(file ? v1::MSG_FILE : v1::MSG_TEXT);
      if (file) {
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

void BM_CollectChatFiles(benchmark::State& state) {
  bench::benchApplication("chat_files_bench");
  const int chats = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, conversationsJson(chats)));
  peer.route("POST", "/v1/auth/refresh", PeerResponse::envelope(0, tokens()));
  peer.route("POST", "/v1/auth/logout", PeerResponse::envelope(0));
  CredentialStore credentials(QStringLiteral("com.pellumo.bench"), dir.filePath(QStringLiteral("credentials")), true);
  Session session;
  session.user_id = QStringLiteral("10001");
  session.nickname = QStringLiteral("Ann");
  session.access_token = QStringLiteral("a");
  session.refresh_token = QStringLiteral("r");
  session.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
  session.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  (void)saveSession(credentials, session);
  I18n i18n;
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
  AppController app(options, credentials, i18n);
  app.start();
  const bool ready = TestPeer::waitFor(
      [&] { return app.conversationSync() && app.conversationSync()->conversationIds().size() == chats; }, 20000);
  if (!ready || !app.engineHost() || !app.engineHost()->store()) {
    state.SkipWithError("not signed in");
    return;
  }
  fillStore(*app.engineHost()->store(), app.conversationSync()->conversationIds());
  qsizetype listed = 0;
  for (auto _ : state) {
    const QList<ChatFileEntry> files = app.collectChatFiles();
    listed = files.size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["files"] = static_cast<double>(listed);
}
BENCHMARK(BM_CollectChatFiles)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
