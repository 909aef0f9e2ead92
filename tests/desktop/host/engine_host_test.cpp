#include "desktop/host/engine_host.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/part_reader.h"
#include "core/proto/auth.pb.h"
#include "core/store/local_carry_over.h"
#include "core/store/message_store.h"
#include "desktop/host/freed_memory.h"
#include "desktop/host/server_time.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/failing_writes.h"
#include "tests/support/frame_peer.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::FramePeer;
using pellumo::testing::TestPeer;

constexpr int kOnline = 4;
const std::string kSelf = "10001";
const std::string kPeerUser = "10002";
const std::string kChat = "s_10001_10002";

// A message from another user, stored as a sync brings it.
StoredMessage syncedMessage(int seq, const std::string& clientMsgId, int64_t sendTimeMs, std::string text = {}) {
  StoredMessage m;
  m.convId = "s_10001_10009";
  m.seq = static_cast<uint64_t>(seq);
  m.clientMsgId = clientMsgId;
  m.senderId = "10009";
  m.type = 1;
  m.sendTimeMs = sendTimeMs;
  m.text = std::move(text);
  return m;
}

// Everything the host emitted, in order, as "signal:arguments".
struct SignalLog {
  std::vector<std::string> entries;
  std::vector<int> states;
  std::vector<int> rebuiltLost;  // what each rebuild could not carry over

  void attach(EngineHost& host) {
    QObject::connect(&host, &EngineHost::connectionStateChanged, [this](int s) {
      states.push_back(s);
      add("state:" + std::to_string(s));
    });
    QObject::connect(&host, &EngineHost::conversationChanged,
                     [this](const QString& c) { add("changed:" + c.toStdString()); });
    QObject::connect(&host, &EngineHost::sendFailed, [this](const QString& c, const QString& id, int code) {
      add("failed:" + c.toStdString() + ":" + id.toStdString() + ":" + std::to_string(code));
    });
    QObject::connect(&host, &EngineHost::kickedOut, [this](int r) { add("kicked:" + std::to_string(r)); });
    QObject::connect(&host, &EngineHost::readUpdated, [this](const QString& c, const QString& u, qulonglong seq) {
      add("read:" + c.toStdString() + ":" + u.toStdString() + ":" + std::to_string(seq));
    });
    QObject::connect(&host, &EngineHost::notified, [this](const QString& t) { add("notified:" + t.toStdString()); });
    QObject::connect(&host, &EngineHost::notifiedPayload, [this](const QString& t, const QByteArray& p) {
      add("payload:" + t.toStdString() + ":" + p.toStdString());
    });
    QObject::connect(&host, &EngineHost::opResult, [this](const QString& c, const QString& id, int code) {
      add("op:" + c.toStdString() + ":" + id.toStdString() + ":" + std::to_string(code));
    });
    QObject::connect(&host, &EngineHost::storageFailed, [this](int fault) { add("storage:" + std::to_string(fault)); });
    QObject::connect(&host, &EngineHost::storeRebuilt, [this](int lost) {
      rebuiltLost.push_back(lost);
      add("rebuilt");
    });
  }
  [[nodiscard]] int count(const std::string& entry) const {
    return int(std::count(entries.begin(), entries.end(), entry));
  }
  void add(std::string entry) { entries.push_back(std::move(entry)); }
  [[nodiscard]] bool saw(const std::string& entry) const {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  [[nodiscard]] int lastState() const { return states.empty() ? -1 : states.back(); }
};

class EngineHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    resetServerClockEstimate();
    ASSERT_TRUE(peer.start());
    dataDir = test::scratchDir(QStringLiteral("engine"));
  }
  void TearDown() override { resetServerClockEstimate(); }

  EngineHostOptions options(const std::string& userId = kSelf) {
    EngineHostOptions o;
    o.webSocketUrl = QUrl(peer.wsUrl());
    o.dataDir = dataDir;
    o.userId = userId;
    o.token = "token-1";
    o.platform = 4;
    o.deviceId = "device-1";
    o.model = "test-pc";
    o.appVersion = "0.1.16";
    o.language = "zh-CN";
    o.mediaDir = (dataDir + QStringLiteral("/media")).toStdString();
    o.tickIntervalMs = 10;
    // Back-off waits pass by moving this clock, not by sleeping.
    o.localClock = [this] { return QDateTime::currentMSecsSinceEpoch() + skewMs.load(); };
    return o;
  }

  std::unique_ptr<EngineHost> makeHost(EngineHostOptions o) {
    auto host = std::make_unique<EngineHost>(std::move(o));
    log.attach(*host);
    return host;
  }

  bool waitOnline(EngineHost& host) {
    return TestPeer::waitFor([&] { return host.engine() != nullptr && host.engine()->connectionState() == ConnectionState::online; });
  }

  [[nodiscard]] std::vector<StoredMessage> rows(EngineHost& host) const { return host.store()->history(kChat, 0, 1000); }

  [[nodiscard]] static std::set<uint64_t> seqsOf(const std::vector<StoredMessage>& rows) {
    std::set<uint64_t> seqs;
    for (const StoredMessage& m : rows) seqs.insert(m.seq);
    return seqs;
  }

  [[nodiscard]] QString accountFolder() const { return dataDir + QStringLiteral("/10001"); }
  [[nodiscard]] QStringList quarantines() const {
    return QDir(accountFolder()).entryList({QStringLiteral("db_broken_*")}, QDir::Dirs);
  }

  // A first run stores `count` pushed messages of the chat, with long texts and client ids so
  // that the table and its indexes span many pages; the peer keeps them for later syncs.
  void storeHistory(int count) {
    frames.setKeepHistory(true);
    auto host = makeHost(options());
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(waitOnline(*host));
    for (int sent = 0; sent < count; sent += 100) {
      v1::PushMsg push;
      for (int i = sent; i < std::min(count, sent + 100); ++i) {
        v1::Message m = frames.makeIncoming(kChat, kPeerUser, "history " + std::to_string(i) + std::string(300, '.'));
        m.set_client_msg_id("peer-message-" + std::to_string(i) + std::string(80, '-'));
        *push.add_messages() = m;
      }
      ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, push.SerializeAsString()));
    }
    ASSERT_TRUE(TestPeer::waitFor([&] { return rows(*host).size() == size_t(count); }));
  }

  // Writes 4 KiB of random bytes over a leaf page in the middle of those of a table or index, in
  // the file of a closed store.
  void damagePageOf(const char* object) {
    const QString path = accountFolder() + QStringLiteral("/pellumo.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, object, -1, SQLITE_STATIC);
    std::vector<int64_t> pages;
    while (sqlite3_step(stmt) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    ASSERT_GE(pages.size(), 3u) << object;
    constexpr int kPage = 4096;
    std::mt19937 random(68);
    QByteArray noise(kPage, '\0');
    for (char& byte : noise) byte = char(random() & 0xFF);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((pages[pages.size() / 2] - 1) * kPage));
    ASSERT_EQ(file.write(noise), kPage);
  }

  TestPeer peer;
  FramePeer frames{&peer};
  QString dataDir;
  std::atomic<long long> skewMs{0};
  SignalLog log;
};

TEST_F(EngineHostTest, ConnectsAuthenticatesSendsAndReceives) {
  frames.setServerTimeMs(QDateTime::currentMSecsSinceEpoch() + 3'600'000);
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  EXPECT_EQ(log.states, (std::vector<int>{2, 3, kOnline}));

  // The authentication frame carries the options.
  const auto auths = frames.framesOf(v1::CMD_AUTH);
  ASSERT_EQ(auths.size(), 1u);
  v1::AuthReq auth;
  ASSERT_TRUE(auth.ParseFromString(auths[0].payload()));
  EXPECT_EQ(auth.token(), "token-1");
  EXPECT_EQ(auth.device().platform(), v1::PLATFORM_WINDOWS);
  EXPECT_EQ(auth.device().device_id(), "device-1");
  EXPECT_EQ(auth.device().app_version(), "0.1.16");
  EXPECT_EQ(auth.device().language(), "zh-CN");
  // The engine's clock estimate became the desktop clock when it came online.
  EXPECT_NEAR(double(serverClockOffsetMs()), 3'600'000.0, 2000.0);

  // Send: pending at once, acknowledged with the server's sequence.
  const std::string id = host->engine()->sendText(kChat, v1::CONV_SINGLE, "hello");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(rows(*host).size(), 1u);
  EXPECT_EQ(rows(*host)[0].status, kMessagePending);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !rows(*host).empty() && rows(*host)[0].status == kMessageStored; }));
  EXPECT_EQ(rows(*host)[0].clientMsgId, id);
  EXPECT_EQ(rows(*host)[0].seq, frames.seqOf(kChat, id));
  EXPECT_EQ(frames.sentMessages().size(), 1u);
  EXPECT_EQ(frames.sentMessages()[0].text().text(), "hello");

  // Push: stored, announced, acknowledged once with the highest sequence.
  log.entries.clear();
  const v1::Message incoming = frames.makeIncoming(kChat, kPeerUser, "hi there");
  ASSERT_TRUE(frames.pushMessage(incoming));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !frames.pushAcks().empty(); }));
  EXPECT_EQ(log.entries, std::vector<std::string>{"changed:" + kChat});
  const auto stored = host->store()->message(kChat, incoming.seq());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->senderId, kPeerUser);
  EXPECT_EQ(stored->text, "hi there");
  EXPECT_EQ(frames.pushAcks().back().conv_id(), kChat);
  EXPECT_EQ(frames.pushAcks().back().seq(), incoming.seq());
}

TEST_F(EngineHostTest, ReconnectsAfterBackOffAndResendsWhatWasPending) {
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  ChatEngine* engine = host->engine();

  // One message acknowledged, two left without an answer when the connection drops.
  frames.setAckSends(false);
  const std::string acked = engine->sendText(kChat, v1::CONV_SINGLE, "one");
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.heldSends() == 1; }));
  ASSERT_EQ(frames.ackHeldSends(), 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.seqOf(kChat, acked) != 0 && rows(*host)[0].status == kMessageStored; }));
  const std::string lost1 = engine->sendText(kChat, v1::CONV_SINGLE, "two");
  const std::string lost2 = engine->sendText(kChat, v1::CONV_SINGLE, "three");
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.heldSends() == 2; }));

  peer.dropWebSockets();
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.lastState() == 5; }));  // back-off
  EXPECT_EQ(peer.webSocketConnectionsSeen(), 1);
  // Written while offline: stored, not sent.
  const std::string offline = engine->sendText(kChat, v1::CONV_SINGLE, "four");
  ASSERT_FALSE(offline.empty());
  EXPECT_EQ(frames.sentMessages().size(), 3u);

  frames.setAckSends(true);
  skewMs += 2000;  // past the longest first back-off (1000 ms + 20 %)
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketConnectionsSeen() == 2; }));
  ASSERT_TRUE(waitOnline(*host));
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const auto all = rows(*host);
    return all.size() == 4 && std::all_of(all.begin(), all.end(), [](const StoredMessage& m) { return m.status == kMessageStored; });
  }));

  // Nothing lost, nothing doubled: four rows with four different sequences, in sending order.
  const auto all = rows(*host);
  std::vector<std::string> ids;
  std::set<uint64_t> seqs;
  for (const StoredMessage& m : all) {
    ids.push_back(m.clientMsgId);
    seqs.insert(m.seq);
    EXPECT_EQ(m.seq, frames.seqOf(kChat, m.clientMsgId));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{acked, lost1, lost2, offline}));
  EXPECT_EQ(seqs, (std::set<uint64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(host->store()->pendingMessages().empty());
  // Only the unanswered ones went out again; the acknowledged one did not.
  std::map<std::string, int> sends;
  for (const v1::Message& m : frames.sentMessages()) ++sends[m.client_msg_id()];
  EXPECT_EQ(sends, (std::map<std::string, int>{{acked, 1}, {lost1, 2}, {lost2, 2}, {offline, 1}}));
  EXPECT_EQ(frames.count(v1::CMD_AUTH), 2);
}

TEST_F(EngineHostTest, LosingTheNetworkClosesTheSocketAtOnce) {
  auto host = makeHost(options());
  host->setNetworkAvailable(false);
  ASSERT_TRUE(host->start());
  EXPECT_EQ(log.states, std::vector<int>{1});  // waiting for the network, no socket opened
  EXPECT_EQ(host->engine()->connectionState(), ConnectionState::waiting_network);

  host->setNetworkAvailable(true);
  ASSERT_TRUE(waitOnline(*host));
  EXPECT_EQ(peer.webSocketConnectionsSeen(), 1);

  log.states.clear();
  host->setNetworkAvailable(false);
  EXPECT_EQ(log.states, std::vector<int>{1});  // straight to waiting, no back-off
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketClients() == 0; }));

  host->setNetworkAvailable(true);
  ASSERT_TRUE(waitOnline(*host));
  EXPECT_EQ(peer.webSocketConnectionsSeen(), 2);

  // While backing off only the engine hears of it.
  peer.dropWebSockets();
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.lastState() == 5; }));
  host->setNetworkAvailable(false);
  EXPECT_EQ(log.lastState(), 1);
}

TEST_F(EngineHostTest, OnlineWithoutAnEstimatePublishesNoClock) {
  setServerClockOffsetFromEngine(0);
  updateServerClockFromHttpDate("Thu, 01 Jan 1970 00:00:01 GMT", 0, 0);  // an absurd HTTP estimate
  const qint64 httpOffset = serverClockOffsetMs();
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));  // the peer sends no server time
  EXPECT_EQ(serverClockOffsetMs(), httpOffset);
}

TEST_F(EngineHostTest, NotifyBecomesTwoSignalsAndTypingOrPresenceNone) {
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  log.entries.clear();

  v1::Typing typing;
  typing.set_conv_id(kChat);
  typing.set_user_id(kPeerUser);
  ASSERT_TRUE(frames.push(v1::CMD_TYPING, typing.SerializeAsString()));
  v1::Presence presence;
  presence.set_user_id(kPeerUser);
  presence.set_online(true);
  ASSERT_TRUE(frames.push(v1::CMD_PRESENCE, presence.SerializeAsString()));
  v1::ReadNotify read;
  read.set_conv_id(kChat);
  read.set_user_id(kPeerUser);
  read.set_read_seq(7);
  ASSERT_TRUE(frames.push(v1::CMD_READ_NOTIFY, read.SerializeAsString()));
  ASSERT_TRUE(frames.notify("wallet_changed", R"({"balance":5})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.entries.size() >= 3; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"read:" + kChat + ":" + kPeerUser + ":7", "changed:" + kChat,
                                                   "notified:wallet_changed",
                                                   R"(payload:wallet_changed:{"balance":5})"}));
}

TEST_F(EngineHostTest, ReadMembersResultTravelsThroughQueuedConnections) {
  auto host = makeHost(options());
  std::vector<std::pair<qulonglong, ReadMembersResult>> results;
  QObject::connect(host.get(), &EngineHost::readMembersResult, host.get(),
                   [&](qulonglong id, const std::shared_ptr<const ReadMembersResult>& r, int code) {
                     EXPECT_EQ(code, 0);
                     ASSERT_NE(r, nullptr);
                     results.emplace_back(id, *r);
                   },
                   Qt::QueuedConnection);
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  const uint64_t query = host->engine()->queryReadMembers("g_77", 9);
  ASSERT_NE(query, 0u);
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_READ_MEMBERS) == 1; }));
  v1::ReadMembersResp resp;
  v1::ReadMember* member = resp.add_read();
  member->set_user_id(kPeerUser);
  member->set_read_at_ms(1234);
  resp.add_unread("10003");
  resp.set_read_count(1);
  resp.set_unread_count(1);
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS)[0], 0, resp.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return results.size() == 1; }));
  EXPECT_EQ(results[0].first, query);
  EXPECT_EQ(results[0].second.convId, "g_77");
  EXPECT_EQ(results[0].second.seq, 9u);
  ASSERT_EQ(results[0].second.read.size(), 1u);
  EXPECT_EQ(results[0].second.read[0].userId, kPeerUser);
  EXPECT_EQ(results[0].second.unread, std::vector<std::string>{"10003"});
}

TEST_F(EngineHostTest, StoppingFromInsideAKickOutSignalIsSafe) {
  auto host = makeHost(options());
  QObject::connect(host.get(), &EngineHost::kickedOut, host.get(), [&](int) { host->stop(); });
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  ASSERT_TRUE(frames.kickOut(v1::REASON_SAME_PLATFORM));
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.saw("kicked:1"); }));
  EXPECT_EQ(host->engine(), nullptr);
  ASSERT_GE(log.states.size(), 2u);
  EXPECT_EQ(log.states[log.states.size() - 2], 7);  // kicked out, then idle from the stop
  EXPECT_EQ(log.lastState(), 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketClients() == 0; }));
  QCoreApplication::processEvents();
  // The store stays open after stop.
  EXPECT_TRUE(host->store()->setMeta("probe", "1"));
}

TEST_F(EngineHostTest, StoppingFromInsideAChangeSignalLeavesTheEngineWhole) {
  // The engine goes on announcing the second conversation after the slot stopped the host.
  auto host = makeHost(options());
  int changes = 0;
  QObject::connect(host.get(), &EngineHost::conversationChanged, host.get(), [&](const QString&) {
    ++changes;
    host->stop();
  });
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  v1::PushMsg push;
  *push.add_messages() = frames.makeIncoming(kChat, kPeerUser, "first");
  *push.add_messages() = frames.makeIncoming("g_42", kPeerUser, "second");
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, push.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes == 2; }));
  EXPECT_EQ(host->engine(), nullptr);
  QCoreApplication::processEvents();  // the stopped engine is freed here
  EXPECT_TRUE(host->store()->message("g_42", 1).has_value());
}

TEST_F(EngineHostTest, StartTwiceAndStopKeepTheStore) {
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ChatEngine* first = host->engine();
  ASSERT_TRUE(host->start());
  EXPECT_EQ(host->engine(), first);
  ASSERT_TRUE(waitOnline(*host));
  host->stop();
  EXPECT_EQ(host->engine(), nullptr);
  EXPECT_EQ(log.lastState(), 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.webSocketClients() == 0; }));
  EXPECT_TRUE(host->store()->setMeta("after_stop", "yes"));
  EXPECT_EQ(host->store()->meta("after_stop"), "yes");
}

TEST_F(EngineHostTest, AnEarlierStoreGainsTheOrderedSearchIndexInStepsAfterTheStart) {
  auto host = makeHost(options());
  const QString path = host->dbPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path.toStdString()));
    for (int i = 1; i <= 1600; ++i) {
      ASSERT_TRUE(store.upsert(syncedMessage(i, "old-" + std::to_string(i), 1'700'000'000'000 + (i % 400),
                                             "meeting number " + std::to_string(i))));
    }
  }
  // As a build before the index wrote it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP TRIGGER messages_fts_time_ai; DROP TRIGGER messages_fts_time_ad; "
                         "DROP TRIGGER messages_fts_time_au; DROP TABLE messages_fts_time; "
                         "DROP TABLE messages_fts_keys;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  ASSERT_TRUE(host->start());
  // The start does not wait for the index; search answers meanwhile, and the same afterwards.
  EXPECT_NE(host->store()->meta("fts_time_fill"), "");
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const StoredMessage& m : host->store()->search("meeting", 50)) out.push_back(m.clientMsgId);
    return out;
  };
  const std::vector<std::string> during = texts();
  EXPECT_EQ(during.size(), 50u);
  ASSERT_TRUE(TestPeer::waitFor([&] { return host->store()->meta("fts_time_fill").empty(); }));
  EXPECT_EQ(texts(), during);
}

// Indexing the unsent rows of a large store at once held up the start for seconds: the host lists
// them in steps instead, and they are found right before, during and after.
TEST_F(EngineHostTest, AnEarlierStoreListsItsUnsentRowsInStepsAfterTheStart) {
  auto host = makeHost(options());
  const QString path = host->dbPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  std::vector<std::string> unsent;
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path.toStdString()));
    MessageStore::BatchScope batch(&store);
    for (int i = 1; i <= 12000; ++i) {
      StoredMessage m = syncedMessage(i, "old-" + std::to_string(i), 1'700'000'000'000 + i);
      ASSERT_TRUE(store.upsert(m));
      if (i % 3000 != 0) continue;
      m.convId = "s_10001_10008";
      m.seq = 0;
      m.clientMsgId = "own-" + std::to_string(i);
      m.senderId = kSelf;
      m.status = kMessageFailed;
      ASSERT_TRUE(store.insertPending(m));
      ASSERT_TRUE(store.markFailed(m.convId, m.clientMsgId, 9));
      unsent.push_back(m.clientMsgId);
    }
  }
  // As a build before the index wrote it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP INDEX idx_messages_unsent", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  ASSERT_TRUE(host->start());
  EXPECT_NE(host->store()->meta("unsent_list_fill"), "");
  const auto found = [&] {
    std::vector<std::string> out;
    for (const StoredMessage& m : host->store()->pendingMessages()) out.push_back(m.clientMsgId);
    return out;
  };
  EXPECT_EQ(found(), unsent);
  ASSERT_TRUE(TestPeer::waitFor([&] { return host->store()->meta("unsent_list_fill").empty(); }));
  EXPECT_EQ(found(), unsent);
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT COUNT(*) FROM messages_unsent), (SELECT COUNT(*) FROM "
                               "sqlite_master WHERE name = 'idx_messages_unsent')", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 4);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Messages written one by one leave a segment each in the search indexes; once they stop
// coming, the host merges them between events.
TEST_F(EngineHostTest, SearchIndexSegmentsAreMergedOnceWritesStop) {
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(host->store()->upsert(syncedMessage(i, "one-by-one-" + std::to_string(i), 1'700'000'000'000 + i,
                                                    "written alone " + std::to_string(i))));
  }
  const auto segments = [&](const char* table) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(host->dbPath().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT count(DISTINCT segid) FROM ") + table + "_idx").c_str(), -1, &stmt,
                       nullptr);
    const int64_t count = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
  };
  EXPECT_GE(segments("messages_fts"), 100);
  EXPECT_GE(segments("messages_fts_time"), 100);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !host->store()->searchMergeOwed(); }));
  EXPECT_LE(segments("messages_fts"), 3);
  EXPECT_LE(segments("messages_fts_time"), 3);
  EXPECT_EQ(host->store()->search("written alone", 200).size(), 100u);
}

TEST_F(EngineHostTest, ALargeWriteAReaderHeldBackIsCopiedOffTheWritingThread) {
  EngineHostOptions o = options();
  // The check after the start reads a snapshot of its own; on a slow machine it would overlap the
  // write and keep the WAL from being emptied, which this case does not measure.
  o.storeCheckDelayMs = -1;
  auto host = makeHost(std::move(o));
  ASSERT_TRUE(host->start());
  const std::string path = host->dbPath().toStdString();
  // A reader of an older snapshot (as the check after the start is) while a large batch commits.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM messages;", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    MessageStore::BatchScope batch(host->store());
    const std::string body(512 * 1024, 'b');
    for (int i = 1; i <= 96; ++i) {
      StoredMessage m;
      m.convId = kChat;
      m.seq = static_cast<uint64_t>(i);
      m.clientMsgId = "large-" + std::to_string(i);
      m.senderId = kPeerUser;
      m.type = 1;
      m.sendTimeMs = 1'700'000'000'000 + i;
      m.body = body;
      ASSERT_TRUE(host->store()->upsert(m));
    }
  }
  EXPECT_TRUE(host->store()->checkpointOwed());
  ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !host->store()->checkpointOwed(); }));
  EXPECT_LE(QFileInfo(QString::fromStdString(path + "-wal")).size(), MessageStore::kWalKeptBytes);
  EXPECT_EQ(rows(*host).size(), 96u);
}

TEST_F(EngineHostTest, PathsComeFromTheDataFolderAndTheUserId) {
  EngineHostOptions o = options();
  o.dataDir = dataDir + QLatin1Char('/');
  EngineHost slash(std::move(o));
  EXPECT_EQ(slash.dbPath(), dataDir + QStringLiteral("/10001/pellumo.db"));
  EXPECT_EQ(slash.filesDir(), dataDir + QStringLiteral("/10001/files"));
  EngineHost plain(options());
  EXPECT_EQ(plain.dbPath(), dataDir + QStringLiteral("/10001/pellumo.db"));
  ASSERT_TRUE(plain.start());
  EXPECT_TRUE(QFile::exists(plain.dbPath()));
}

TEST_F(EngineHostTest, AUserIdThatIsNotDigitsNamesNoFolder) {
  for (const std::string id : {"../10001", "", "10001/..", "12a", "..", " 1"}) {
    SCOPED_TRACE(id);
    auto host = makeHost(options(id));
    EXPECT_TRUE(host->dbPath().isEmpty());
    EXPECT_TRUE(host->filesDir().isEmpty());
    EXPECT_FALSE(host->start());
    EXPECT_EQ(host->engine(), nullptr);
  }
  EXPECT_TRUE(QDir(dataDir).isEmpty());
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(EngineHostTest, ACorruptDatabaseIsQuarantinedAndReplaced) {
  const QString folder = dataDir + QStringLiteral("/10001");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    QFile broken(folder + QStringLiteral("/pellumo.db"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(8192, 'x'));
  }
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_NE(host->engine(), nullptr);

  const QStringList quarantines = QDir(folder).entryList({QStringLiteral("db_broken_*")}, QDir::Dirs);
  ASSERT_EQ(quarantines.size(), 1);
  QFile moved(folder + QLatin1Char('/') + quarantines[0] + QStringLiteral("/pellumo.db"));
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll(), QByteArray(8192, 'x'));
  // The fresh store works and the engine runs on it.
  EXPECT_TRUE(host->store()->pendingMessages().empty());
  ASSERT_TRUE(waitOnline(*host));
  EXPECT_FALSE(host->engine()->sendText(kChat, v1::CONV_SINGLE, "after recovery").empty());
  EXPECT_EQ(log.count("rebuilt"), 1);
  // Nothing could be read from it: whatever it held only here is told as lost.
  EXPECT_EQ(log.rebuiltLost, (std::vector<int>{kLocalDrafts | kLocalUnsent | kLocalSettings}));
}

TEST_F(EngineHostTest, PushesThatFindTheDiskFullAreNotAcknowledgedAndComeBackOnceAfterARestart) {
  testing::FailingWrites disk;  // the store opens through it
  frames.setKeepHistory(true);
  {
    auto host = makeHost(options());
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(waitOnline(*host));
    disk.setFailing(true);
    for (int i = 1; i <= 50; ++i) ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat, kPeerUser, "full " + std::to_string(i))));
    ASSERT_TRUE(TestPeer::waitFor([&] { return log.count("changed:" + kChat) == 50; }));
    ASSERT_TRUE(TestPeer::waitFor([&] { return log.saw("storage:" + std::to_string(kStoreFaultFull)); }));
    EXPECT_TRUE(rows(*host).empty());
    EXPECT_TRUE(frames.pushAcks().empty());

    // Room again: the next message is stored, and the fifty before it stay asked for. The peer
    // answers no sync before the restart.
    disk.setFailing(false);
    frames.setAnswerSync(false);
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat, kPeerUser, "room again")));
    ASSERT_TRUE(TestPeer::waitFor([&] { return rows(*host).size() == 1; }));
    EXPECT_EQ(rows(*host)[0].seq, 51u);
    EXPECT_TRUE(frames.pushAcks().empty());
  }

  frames.setAnswerSync(true);
  const size_t syncsBefore = frames.framesOf(v1::CMD_SYNC).size();
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows(*host).size() == 51; }));
  std::set<uint64_t> expected;
  for (uint64_t seq = 1; seq <= 51; ++seq) expected.insert(seq);
  EXPECT_EQ(seqsOf(rows(*host)), expected);
  std::set<std::string> texts;
  for (const StoredMessage& m : rows(*host)) texts.insert(m.text);
  EXPECT_EQ(texts.size(), 51u);
  // The first sync after the restart asked from before the gap, and the rest was acknowledged.
  const auto syncs = frames.framesOf(v1::CMD_SYNC);
  ASSERT_GT(syncs.size(), syncsBefore);
  v1::SyncReq first;
  ASSERT_TRUE(first.ParseFromString(syncs[syncsBefore].payload()));
  ASSERT_EQ(first.convs_size(), 1);
  EXPECT_EQ(first.convs(0).conv_id(), kChat);
  EXPECT_EQ(first.convs(0).seq(), 0u);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !frames.pushAcks().empty(); }));
  EXPECT_EQ(frames.pushAcks().back().seq(), 51u);
}

// A sync answer of 20,000 messages is stored over several turns of the event loop: a timer of the
// GUI thread runs between them and finds the chat partly stored, and no second request goes out
// before the last slice.
TEST_F(EngineHostTest, ALongSyncAnswerIsStoredOverSeveralTurnsOfTheEventLoop) {
  constexpr int32_t kMessages = 20000;
  frames.setAnswerSync(false);
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == 1; }));
  v1::SyncResp page;
  for (int32_t i = 0; i < kMessages; ++i) *page.add_messages() = frames.makeIncoming(kChat, kPeerUser, "synced " + std::to_string(i));
  const auto storedCount = [&host] { return host->store()->countAfter(kChat, 0, kMessages + 1); };
  std::set<int32_t> partly;
  int syncsMeanwhile = 0;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const int32_t count = storedCount();
    if (count <= 0 || count >= kMessages) return;
    partly.insert(count);
    syncsMeanwhile = std::max(syncsMeanwhile, frames.count(v1::CMD_SYNC));
  });
  watcher.start();
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_SYNC).front(), 0, page.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedCount() == kMessages; }, 30000));
  watcher.stop();
  EXPECT_GE(partly.size(), 3u);
  EXPECT_EQ(syncsMeanwhile, 1);
  std::set<uint64_t> expected;
  for (uint64_t seq = 1; seq <= uint64_t(kMessages); ++seq) expected.insert(seq);
  EXPECT_EQ(seqsOf(host->store()->history(kChat, 0, kMessages + 10)), expected);
}

// A sync answer longer than the engine reads in a turn is decoded by the host's runner, away from
// the GUI thread: until that is done nothing of it is stored and no second request goes out; then it
// goes in whole, each message once, in slices.
TEST_F(EngineHostTest, ALongSyncAnswerIsDecodedAwayFromTheGuiThreadThenStoredWhole) {
  constexpr int32_t kMessages = 20000;
  std::vector<std::function<void()>> held;
  EngineHostOptions o = options();
  o.decodeRunner = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
  frames.setAnswerSync(false);
  auto host = makeHost(std::move(o));
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == 1; }));
  v1::SyncResp page;
  for (int32_t i = 0; i < kMessages; ++i) {
    *page.add_messages() = frames.makeIncoming(kChat, kPeerUser, "synced " + std::to_string(i) + std::string(60, '.'));
  }
  ASSERT_GT(page.ByteSizeLong(), PartReader::kPartBytes);
  const auto storedCount = [&host] { return host->store()->countAfter(kChat, 0, kMessages + 1); };
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_SYNC).front(), 0, page.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !held.empty(); }));
  // The loop goes on meanwhile; nothing of the answer is taken before its decoding is done.
  (void)TestPeer::waitFor([] { return false; }, 200);
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(storedCount(), 0);
  EXPECT_EQ(frames.count(v1::CMD_SYNC), 1);

  std::thread away(held.front());
  away.join();
  std::set<int32_t> partly;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const int32_t count = storedCount();
    if (count > 0 && count < kMessages) partly.insert(count);
  });
  watcher.start();
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedCount() == kMessages; }, 30000));
  watcher.stop();
  EXPECT_GE(partly.size(), 3u);
  std::set<uint64_t> expected;
  for (uint64_t seq = 1; seq <= uint64_t(kMessages); ++seq) expected.insert(seq);
  EXPECT_EQ(seqsOf(host->store()->history(kChat, 0, kMessages + 10)), expected);
}

// A long sync answer whose decoding the runner let go unrun is read by the engine itself, as are the
// long push after it, let go the same way: the answer is stored whole, the push after it, each
// message once, and the next sync goes out when asked for.
TEST_F(EngineHostTest, ALongFrameWhoseDecodingWasDroppedIsReadByTheEngineItself) {
  constexpr int32_t kMessages = 400;
  int dropped = 0;
  EngineHostOptions o = options();
  o.decodeRunner = [&dropped](const std::function<void()>&) { ++dropped; };
  frames.setAnswerSync(false);
  auto host = makeHost(std::move(o));
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == 1; }));
  const std::string pushedConv = "g_9001";
  v1::SyncResp page;
  v1::PushMsg push;
  for (int32_t i = 0; i < kMessages; ++i) {
    *page.add_messages() = frames.makeIncoming(kChat, kPeerUser, "synced " + std::to_string(i) + std::string(3000, '.'));
    *push.add_messages() = frames.makeIncoming(pushedConv, kPeerUser, "pushed " + std::to_string(i) + std::string(3000, '.'));
  }
  ASSERT_GT(page.ByteSizeLong(), PartReader::kPartBytes);
  ASSERT_GT(push.ByteSizeLong(), PartReader::kPartBytes);
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_SYNC).front(), 0, page.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dropped == 1; }));
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, push.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] {
    return host->store()->countAfter(pushedConv, 0, kMessages + 1) == kMessages &&
           host->store()->countAfter(kChat, 0, kMessages + 1) == kMessages;
  }, 30000));
  EXPECT_EQ(dropped, 2);
  std::set<uint64_t> expected;
  for (uint64_t seq = 1; seq <= uint64_t(kMessages); ++seq) expected.insert(seq);
  EXPECT_EQ(seqsOf(host->store()->history(kChat, 0, kMessages + 10)), expected);
  EXPECT_EQ(seqsOf(host->store()->history(pushedConv, 0, kMessages + 10)), expected);
  host->engine()->addSyncConversations({"g_9002"});
  EXPECT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == 2; }));
}

// A push of `each` rounds of a message in each of `convs` conversations, long enough that the engine
// does not read it in one turn.
v1::PushMsg longPush(FramePeer& frames, const std::vector<std::string>& convs, int32_t each) {
  v1::PushMsg push;
  for (int32_t round = 0; round < each; ++round) {
    for (const std::string& convId : convs) {
      *push.add_messages() = frames.makeIncoming(convId, kPeerUser, "pushed " + std::to_string(round) + std::string(60, '.'));
    }
  }
  EXPECT_GT(push.ByteSizeLong(), PartReader::kPartBytes);
  return push;
}

std::vector<std::string> convsFrom(int first, int count) {
  std::vector<std::string> convs;
  for (int i = 0; i < count; ++i) convs.push_back("g_" + std::to_string(first + i));
  return convs;
}

// A pushed frame longer than the engine reads in a turn is decoded by the host's runner, away from
// the GUI thread: until that is done nothing of it, nor of a short push right behind it, is stored;
// then the long one goes in whole, each message once, in slices, and the short one after it.
TEST_F(EngineHostTest, ALongPushIsDecodedAwayFromTheGuiThreadThenStoredWholeBeforeTheNext) {
  constexpr int32_t kEach = 500;
  std::vector<std::function<void()>> held;
  EngineHostOptions o = options();
  o.decodeRunner = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
  auto host = makeHost(std::move(o));
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  const std::vector<std::string> convs = convsFrom(800, 40);
  const v1::PushMsg push = longPush(frames, convs, kEach);
  v1::PushMsg behind;
  *behind.add_messages() = frames.makeIncoming(convs[0], kPeerUser, "behind");
  const auto storedCount = [&] {
    int32_t total = 0;
    for (const std::string& convId : convs) total += host->store()->countAfter(convId, 0, kEach + 10);
    return total;
  };
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, push.SerializeAsString()));
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, behind.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !held.empty(); }));
  // The loop goes on meanwhile; nothing of the push nor of the one behind it is taken before its
  // decoding is done.
  (void)TestPeer::waitFor([] { return false; }, 200);
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(storedCount(), 0);

  std::thread away(held.front());
  away.join();
  std::set<int32_t> partly;
  bool behindEarly = false;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const int32_t count = storedCount();
    if (count <= 0 || count >= int32_t(convs.size()) * kEach) return;
    partly.insert(count);
    behindEarly = behindEarly || host->store()->message(convs[0], kEach + 1).has_value();
  });
  watcher.start();
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedCount() == int32_t(convs.size()) * kEach + 1; }, 30000));
  watcher.stop();
  EXPECT_GE(partly.size(), 3u);
  EXPECT_FALSE(behindEarly);
  EXPECT_EQ(held.size(), 1u);
  std::set<uint64_t> expected;
  for (uint64_t seq = 1; seq <= uint64_t(kEach); ++seq) expected.insert(seq);
  for (size_t i = 1; i < convs.size(); ++i) EXPECT_EQ(seqsOf(host->store()->history(convs[i], 0, kEach + 10)), expected) << convs[i];
  expected.insert(uint64_t(kEach) + 1);
  EXPECT_EQ(seqsOf(host->store()->history(convs[0], 0, kEach + 10)), expected);
  EXPECT_EQ(host->store()->message(convs[0], kEach + 1)->text, "behind");
}

// A long push whose engine was stopped and started again while it was decoded counts for nothing
// when its decoding ends, even though the new engine waits for a long push of its own handed out
// with the same ticket: only that one is stored.
TEST_F(EngineHostTest, ALongPushDecodedForAStoppedEngineIsNotStored) {
  constexpr int32_t kEach = 500;
  std::vector<std::function<void()>> held;
  EngineHostOptions o = options();
  o.decodeRunner = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
  auto host = makeHost(std::move(o));
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  const std::vector<std::string> stale = convsFrom(900, 40);
  const std::vector<std::string> fresh = convsFrom(1000, 40);
  const auto storedOf = [&host, kEach](const std::vector<std::string>& convs) {
    int32_t total = 0;
    for (const std::string& convId : convs) total += host->store()->countAfter(convId, 0, kEach + 10);
    return total;
  };
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, longPush(frames, stale, kEach).SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return held.size() == 1; }));
  host->stop();
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, longPush(frames, fresh, kEach).SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return held.size() == 2; }));

  std::thread late(held.front());
  late.join();
  (void)TestPeer::waitFor([] { return false; }, 200);
  EXPECT_EQ(storedOf(stale), 0);
  EXPECT_EQ(storedOf(fresh), 0);
  std::thread away(held.back());
  away.join();
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedOf(fresh) == int32_t(fresh.size()) * kEach; }, 30000));
  EXPECT_EQ(storedOf(stale), 0);
}

// One pushed frame of 20,000 messages over 40 conversations (none far beyond what its
// conversation has seen) is stored the same way, over several turns, each message once; a push
// right behind it is stored after it.
TEST_F(EngineHostTest, ALongPushIsStoredOverSeveralTurnsOfTheEventLoop) {
  constexpr int kConvs = 40;
  constexpr int32_t kEach = 500;
  auto host = makeHost(options());
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(waitOnline(*host));
  const auto convOf = [](int i) { return "g_" + std::to_string(700 + i); };
  v1::PushMsg push;
  for (int32_t round = 0; round < kEach; ++round) {
    for (int i = 0; i < kConvs; ++i) *push.add_messages() = frames.makeIncoming(convOf(i), kPeerUser, "pushed " + std::to_string(round));
  }
  v1::PushMsg behind;
  *behind.add_messages() = frames.makeIncoming(convOf(0), kPeerUser, "behind");
  const auto storedCount = [&] {
    int32_t total = 0;
    for (int i = 0; i < kConvs; ++i) total += host->store()->countAfter(convOf(i), 0, kEach + 10);
    return total;
  };
  std::set<int32_t> partly;
  bool behindEarly = false;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const int32_t count = storedCount();
    if (count <= 0 || count >= kConvs * kEach) return;
    partly.insert(count);
    behindEarly = behindEarly || host->store()->message(convOf(0), kEach + 1).has_value();
  });
  watcher.start();
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, push.SerializeAsString()));
  ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, behind.SerializeAsString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedCount() == kConvs * kEach + 1; }, 30000));
  watcher.stop();
  EXPECT_GE(partly.size(), 3u);
  EXPECT_FALSE(behindEarly);
  std::set<uint64_t> expected;
  for (uint64_t seq = 1; seq <= uint64_t(kEach); ++seq) expected.insert(seq);
  for (int i = 1; i < kConvs; ++i) EXPECT_EQ(seqsOf(host->store()->history(convOf(i), 0, kEach + 10)), expected) << convOf(i);
  expected.insert(uint64_t(kEach) + 1);
  EXPECT_EQ(seqsOf(host->store()->history(convOf(0), 0, kEach + 10)), expected);
}

// A frame of 24,000 messages, pushed or answering the sync, is stored over many turns while the WAL
// is copied back into the file on a thread of its own. The copy catches up with the slices, so the
// WAL starts over along the way and its file stays short of what the frame wrote, also while
// another reader has the store open and reads it between the turns. A reader that keeps an older
// snapshot holds the WAL whole until it is done, and the frame is stored meanwhile all the same.
// Every message is stored once, in every case.
TEST_F(EngineHostTest, ALongFrameLeavesTheWalShortWhileItIsStored) {
  constexpr int kConvs = 40;
  constexpr int32_t kEach = 600;
  // Frames of 4 KiB pages, with their headers: the pages before a slice is held, and a slice.
  constexpr int64_t kWalBound = int64_t{MessageStore::kHeldWalPages + 1000} * (4096 + 24);
  enum class Reader { none, readsBetweenTurns, keepsASnapshot };
  struct Case {
    bool syncAnswer;
    Reader reader;
  };
  int round = 0;
  for (const Case& c : {Case{false, Reader::none}, Case{true, Reader::readsBetweenTurns}, Case{false, Reader::keepsASnapshot}}) {
    SCOPED_TRACE(std::string(c.syncAnswer ? "sync answer" : "push") + ", reader " + std::to_string(int(c.reader)));
    dataDir = test::scratchDir(QStringLiteral("engine-wal-%1").arg(round));
    const auto convOf = [round](int i) { return "g_" + std::to_string(1000 * (round + 1) + i); };
    ++round;
    frames.setAnswerSync(!c.syncAnswer);
    EngineHostOptions o = options();
    // The check after the start reads a snapshot of its own, which no frame waits for.
    o.storeCheckDelayMs = -1;
    const size_t syncsBefore = frames.framesOf(v1::CMD_SYNC).size();
    auto host = makeHost(std::move(o));
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(waitOnline(*host));
    ASSERT_TRUE(TestPeer::waitFor([&] { return frames.framesOf(v1::CMD_SYNC).size() > syncsBefore; }));
    std::vector<v1::Message> messages;
    for (int32_t each = 0; each < kEach; ++each) {
      for (int i = 0; i < kConvs; ++i) messages.push_back(frames.makeIncoming(convOf(i), kPeerUser, "long frame " + std::to_string(each)));
    }
    const QString wal = host->dbPath() + QStringLiteral("-wal");
    sqlite3* reader = nullptr;
    if (c.reader != Reader::none) {
      ASSERT_EQ(sqlite3_open_v2(host->dbPath().toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    if (c.reader == Reader::keepsASnapshot) {
      ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM messages;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    int64_t largest = 0;
    int reads = 0;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      // By its size alone: opening the file would drop the store's locks.
      largest = std::max<int64_t>(largest, QFileInfo(wal).size());
      if (c.reader == Reader::readsBetweenTurns && sqlite3_exec(reader, "SELECT count(*) FROM messages", nullptr, nullptr, nullptr) == SQLITE_OK) ++reads;
    });
    watcher.start();
    if (c.syncAnswer) {
      v1::SyncResp page;
      for (const v1::Message& m : messages) *page.add_messages() = m;
      ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_SYNC).back(), 0, page.SerializeAsString()));
    } else {
      v1::PushMsg push;
      for (const v1::Message& m : messages) *push.add_messages() = m;
      ASSERT_TRUE(frames.push(v1::CMD_PUSH_MSG, push.SerializeAsString()));
    }
    const auto stored = [&] {
      int32_t total = 0;
      for (int i = 0; i < kConvs; ++i) total += host->store()->countAfter(convOf(i), 0, kEach + 10);
      return total;
    };
    ASSERT_TRUE(TestPeer::waitFor([&] { return stored() == kConvs * kEach && !host->engine()->hasWorkLeft(); }, 60000));
    watcher.stop();
    largest = std::max<int64_t>(largest, QFileInfo(wal).size());
    if (c.reader == Reader::keepsASnapshot) {
      EXPECT_GT(largest, kWalBound) << "the snapshot held the WAL whole";
      ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
      // Once the reader is done, the copy has it all and the WAL is cut back.
      ASSERT_TRUE(TestPeer::waitFor([&] { return !host->store()->checkpointOwed(); }));
      EXPECT_LE(QFileInfo(wal).size(), MessageStore::kWalKeptBytes);
    } else {
      EXPECT_LE(largest, kWalBound);
    }
    if (c.reader == Reader::readsBetweenTurns) {
      EXPECT_GT(reads, 0);
    }
    sqlite3_close(reader);
    std::set<uint64_t> expected;
    for (uint64_t seq = 1; seq <= uint64_t(kEach); ++seq) expected.insert(seq);
    for (int i = 0; i < kConvs; ++i) EXPECT_EQ(seqsOf(host->store()->history(convOf(i), 0, kEach + 10)), expected) << convOf(i);
    host.reset();
  }
}

TEST_F(EngineHostTest, ADamagedPageFoundByAReadIsMovedAsideAndTheHistorySyncedAgain) {
  storeHistory(300);
  damagePageOf("messages");
  EngineHostOptions o = options();
  o.storeCheckDelayMs = -1;  // only the read may find it
  auto host = makeHost(std::move(o));
  host->setNetworkAvailable(false);
  ASSERT_TRUE(host->start());  // the damage lies inside: the file opens
  EXPECT_TRUE(quarantines().isEmpty());

  const std::vector<StoredMessage> before = rows(*host);
  EXPECT_TRUE(host->store()->lastHistoryFailed());
  EXPECT_LT(before.size(), 300u);
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.saw("rebuilt"); }));
  ASSERT_EQ(quarantines().size(), 1);
  EXPECT_TRUE(QFile::exists(accountFolder() + QLatin1Char('/') + quarantines()[0] + QStringLiteral("/pellumo.db")));

  host->setNetworkAvailable(true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows(*host).size() == 300; }));
  EXPECT_FALSE(host->store()->lastHistoryFailed());
  EXPECT_EQ(seqsOf(rows(*host)).size(), 300u);
  EXPECT_EQ(*seqsOf(rows(*host)).rbegin(), 300u);
  EXPECT_EQ(log.count("rebuilt"), 1);
}

// Damage found while the sync of all is out: that request was made for the old file, and its answer
// counts for nothing; the next request goes out at once and names every known conversation from
// what the new file holds, so the history comes back whole.
TEST_F(EngineHostTest, DamageFoundWhileTheSyncOfAllIsOutAsksForEverythingAgainFromTheNewFile) {
  storeHistory(300);
  damagePageOf("messages");
  frames.setAnswerSync(false);
  EngineHostOptions o = options();
  o.storeCheckDelayMs = -1;
  const int before = frames.count(v1::CMD_SYNC);
  auto host = makeHost(std::move(o));
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == before + 1; }));
  const v1::Frame old = frames.framesOf(v1::CMD_SYNC).back();

  (void)rows(*host);  // meets the damage
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.saw("rebuilt"); }));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == before + 2; }));
  v1::SyncReq fresh;
  ASSERT_TRUE(fresh.ParseFromString(frames.framesOf(v1::CMD_SYNC).back().payload()));
  ASSERT_EQ(fresh.convs_size(), 1);
  EXPECT_EQ(fresh.convs(0).conv_id(), kChat);
  EXPECT_EQ(fresh.convs(0).seq(), 0u);

  v1::SyncResp stale;
  *stale.add_messages() = frames.makeIncoming(kChat, kPeerUser, "an answer meant for the old file");
  ASSERT_TRUE(frames.answer(old, 0, stale.SerializeAsString()));
  frames.answerSync(frames.framesOf(v1::CMD_SYNC).back());
  // The answers come in order: the old one was handled before the new one filled the store.
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows(*host).size() >= 300; }));
  EXPECT_EQ(rows(*host).size(), 300u);
  EXPECT_EQ(seqsOf(rows(*host)).size(), 300u);
  EXPECT_EQ(*seqsOf(rows(*host)).rbegin(), 300u);
}

TEST_F(EngineHostTest, ARebuiltStoreKeepsTheDraftsSettingsAndUnsentMessagesOfTheDamagedOne) {
  storeHistory(300);
  std::string unsent;
  {
    auto host = makeHost(options());
    host->setNetworkAvailable(false);
    ASSERT_TRUE(host->start());
    unsent = host->engine()->sendText(kChat, v1::CONV_SINGLE, "written offline");
    ASSERT_FALSE(unsent.empty());
    ASSERT_TRUE(host->store()->saveDraft("g_team", "the group's draft", 1700));
    ASSERT_TRUE(host->store()->setMeta("msg_reminders", "[a reminder]"));
  }
  damagePageOf("messages");
  EngineHostOptions o = options();
  o.storeCheckDelayMs = -1;
  auto host = makeHost(std::move(o));
  host->setNetworkAvailable(false);
  ASSERT_TRUE(host->start());
  (void)rows(*host);  // meets the damage
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.saw("rebuilt"); }));

  EXPECT_EQ(host->store()->draft("g_team"), "the group's draft");
  EXPECT_EQ(host->store()->meta("msg_reminders"), "[a reminder]");
  const std::vector<StoredMessage> pending = host->store()->pendingMessages();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].clientMsgId, unsent);
  // The messages table was damaged in the middle, among received messages only: no unsent one
  // is lost, so none is told as lost.
  EXPECT_EQ(log.rebuiltLost, std::vector<int>{0});

  // The history comes back from the server and the unsent message goes out once.
  host->setNetworkAvailable(true);
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const auto all = rows(*host);
    return all.size() == 301 && std::all_of(all.begin(), all.end(), [](const StoredMessage& m) { return m.status == kMessageStored; });
  }));
  int sends = 0;
  for (const v1::Message& m : frames.sentMessages()) sends += m.client_msg_id() == unsent ? 1 : 0;
  EXPECT_EQ(sends, 1);
}

TEST_F(EngineHostTest, TheCheckAfterTheStartFindsDamageNoReadTouched) {
  storeHistory(300);
  damagePageOf("idx_messages_client");
  EngineHostOptions o = options();
  o.storeCheckDelayMs = 0;
  auto host = makeHost(std::move(o));
  host->setNetworkAvailable(false);  // nothing reads the store but the check
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return log.saw("rebuilt"); }, 15000));
  ASSERT_EQ(quarantines().size(), 1);

  host->setNetworkAvailable(true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows(*host).size() == 300; }));
  EXPECT_EQ(seqsOf(rows(*host)).size(), 300u);
  EXPECT_EQ(log.count("rebuilt"), 1);
}

// The check reads the file on a thread of its own; once it found nothing, what that thread freed
// goes back, and the store stays as it was.
TEST_F(EngineHostTest, ACheckThatFindsNothingGivesBackWhatItsThreadFreed) {
  storeHistory(300);
  EngineHostOptions o = options();
  o.storeCheckDelayMs = 0;
  auto host = makeHost(std::move(o));
  host->setNetworkAvailable(false);
  const int before = freedMemoryReleases();
  ASSERT_TRUE(host->start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return freedMemoryReleases() > before; }, 15000));
  EXPECT_EQ(freedMemoryReleases(), before + 1);
  EXPECT_EQ(log.count("rebuilt"), 0);
  EXPECT_TRUE(quarantines().isEmpty());
  EXPECT_EQ(rows(*host).size(), 300u);
}

TEST_F(EngineHostTest, ADatabaseThatCannotBeJudgedIsLeftAlone) {
  const QString db = dataDir + QStringLiteral("/10001/pellumo.db");
  ASSERT_TRUE(QDir().mkpath(db));  // a folder in place of the file: not openable, not judgeable
  auto host = makeHost(options());
  EXPECT_FALSE(host->start());
  EXPECT_EQ(host->engine(), nullptr);
  EXPECT_TRUE(QFileInfo(db).isDir());
  EXPECT_TRUE(QDir(dataDir + QStringLiteral("/10001")).entryList({QStringLiteral("db_broken_*")}, QDir::Dirs).isEmpty());
  EXPECT_EQ(peer.webSocketConnectionsSeen(), 0);
}

}  // namespace
}  // namespace pellumo::desktop
