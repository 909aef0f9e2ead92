// A chat binder over the real engine host, connected to the local test peer and its frame peer,
// with an offscreen chat panel (signed in as 100; one-to-one chat with 200 "s_100_200").
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QScrollBar>
#include <QUuid>

#include <memory>
#include <string>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "core/engine/server_clock.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

using pellumo::testing::FramePeer;
using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Gives each test a connected engine host, a binder and a panel over a fresh data directory, with
// helpers that fill the store and read the rows back. The peer starts first because the host and
// the API client take their addresses from it, and set-up goes on only once the engine is online.
// HTTP requests go to the replaceable http function, chat frames through frames. The storing
// helpers write past the binder, so a test calls show or onConversationChanged afterwards to see
// the change in the rows.
inline const QString kSelfId = QStringLiteral("100");
inline const QString kChat = QStringLiteral("s_100_200");
inline const QString kGroupChat = QStringLiteral("g_5");

class BinderTest : public ::testing::Test {
 public:
  void SetUp() override {
    qtApp();
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    ASSERT_TRUE(peer.start());
    peer.setHandler([this](const PeerRequest& request) {
      // Looks at http on each request, so a test may set or replace it at any time after set-up.
      return http ? http(request) : PeerResponse::envelope(0, "{}");
    });
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    // Twelve hex digits of a random UUID keep the directories of parallel runs apart.
    dataDir = root + QStringLiteral("/binder-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(dataDir);

    EngineHostOptions options;
    options.webSocketUrl = QUrl(peer.wsUrl());
    options.dataDir = dataDir;
    options.userId = kSelfId.toStdString();
    options.token = "token-1";
    options.platform = 4;
    options.deviceId = "device-1";
    options.model = "test-pc";
    options.appVersion = "0.1.16";
    options.language = "en";
    options.mediaDir = (dataDir + QStringLiteral("/media")).toStdString();
    options.tickIntervalMs = 20;
    host = std::make_unique<EngineHost>(options);
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(waitOnline());

    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    binder = std::make_unique<ChatBinder>(host.get(), api.get(), i18n, kSelfId);
    // Reads the flag at each call, so a test opens or closes the gate just by setting readable.
    binder->readGate = [this](ChatPanel*) { return readable; };
    panel = std::make_unique<ChatPanel>(i18n, nullptr, false);
    installChatPanelParts(i18n, panel.get());
    panel->resize(720, 640);
    panel->show();
  }

  void TearDown() override {
    // The binder goes first because it was given plain pointers to the host and the API client.
    // The directory is removed only after the host that uses it is gone. GoogleTest also runs this
    // after a failed set-up, where resetting an empty pointer does nothing.
    binder.reset();
    panel.reset();
    api.reset();
    host.reset();
    QDir(dataDir).removeRecursively();
  }

  bool waitOnline() {
    return TestPeer::waitFor([this] {
      // The null check comes first, as the engine may not exist yet when polling starts.
      return host->engine() != nullptr && host->engine()->connectionState() == ConnectionState::online;
    });
  }

  // Valid only while the host lives; resetting the binder alone does not affect it.
  MessageStore& store() { return *host->store(); }
  MessageListView& list() { return *panel->messageList(); }
  [[nodiscard]] QStringList keys() { return list().rowKeys(); }

  // A stored text message as the server would deliver it; its key is "c<seq>" unless given.
  StoredMessage stored(const QString& convId, quint64 seq, const QString& sender, const QString& text,
                       const std::string& clientId = {}) {
    v1::Message message;
    message.set_conv_id(convId.toStdString());
    message.set_conv_type(convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id(sender.toStdString());
    message.set_client_msg_id(clientId.empty() ? "c" + std::to_string(seq) : clientId);
    // One second per sequence, so time order and sequence order agree: sequence 7 is sent at
    // 1700000007000.
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    message.set_type(v1::MSG_TEXT);
    message.mutable_text()->set_text(text.toStdString());
    return storeMessage(message);
  }

  // Stores a whole message as the engine keeps one that arrived.
  StoredMessage storeMessage(const v1::Message& message) {
    StoredMessage row;
    row.convId = message.conv_id();
    row.seq = message.seq();
    row.clientMsgId = message.client_msg_id();
    row.senderId = message.sender_id();
    row.type = message.type();
    row.sendTimeMs = message.send_time_ms();
    // The body keeps the whole message; row.text is filled only for text messages.
    row.body = message.SerializeAsString();
    if (message.has_text()) row.text = message.text().text();
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value. A
    // failed write is reported and the row is returned all the same.
    EXPECT_TRUE(store().upsert(row)) << store().lastError();
    return row;
  }

  // A message from the peer as the server pushes it.
  static v1::Message incoming(const QString& convId, quint64 seq, const QString& sender, const QString& text) {
    // Sets no client id, unlike stored, and writes nothing to the store; the message gets there
    // only by being pushed.
    v1::Message message;
    message.set_conv_id(convId.toStdString());
    message.set_conv_type(convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id(sender.toStdString());
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    message.set_type(v1::MSG_TEXT);
    message.mutable_text()->set_text(text.toStdString());
    return message;
  }

  void storeRange(const QString& convId, quint64 from, quint64 to, const QString& sender = QStringLiteral("200")) {
    // Stays open for the whole loop. Both ends are included, so 31 to 80 stores 50 messages, and a
    // start above the end stores none.
    MessageStore::BatchScope batch(&store());
    for (quint64 seq = from; seq <= to; ++seq) stored(convId, seq, sender, QStringLiteral("message %1").arg(seq));
  }

  // The sequences of the rows, top to bottom (0 for unsent rows and tips).
  [[nodiscard]] QList<quint64> rowSeqs() {
    QList<quint64> out;
    for (const QString& key : keys()) out.append(list().seqOfKey(key));
    return out;
  }

  static QList<quint64> seqRange(quint64 from, quint64 to) {
    QList<quint64> out;
    // Includes both ends like storeRange, so the same pair of numbers describes what was stored
    // and what is expected.
    for (quint64 seq = from; seq <= to; ++seq) out.append(seq);
    return out;
  }

  // The newest request the peer received on a path.
  [[nodiscard]] PeerRequest lastRequestTo(const QByteArray& path) {
    const QList<PeerRequest> all = peer.requestsTo(path);
    // An empty request stands for none received, since last() must not be called on an empty list.
    return all.isEmpty() ? PeerRequest{} : all.last();
  }

  I18n i18n;
  TestPeer peer;
  // Takes the address of peer, so it has to stay declared after it: members are built in this
  // order and destroyed in reverse.
  FramePeer frames{&peer};
  std::function<PeerResponse(const PeerRequest&)> http;
  QString dataDir;
  bool readable = false;
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ChatBinder> binder;
  std::unique_ptr<ChatPanel> panel;
};

}  // namespace pellumo::desktop::test
