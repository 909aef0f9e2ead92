// What a user of an open chat feels: a pushed message reaching the screen with 50 or 1,000 rows
// loaded, and the main thread's work for one own message from Enter to the painted tick. Real
// store and engine host, the frame peer on loopback, an offscreen chat panel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>


#include <memory>
#include <string>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "bench/support/bench_app.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/test_peer.h"

namespace {

using namespace pellumo;
using namespace pellumo::desktop;
using pellumo::testing::FramePeer;
using pellumo::testing::TestPeer;

const QString kChat = QStringLiteral("s_100_200");

QApplication& app() { return pellumo::bench::benchApplication("chat_binder_bench"); }

using pellumo::bench::threadCpuSeconds;

v1::Message incoming(quint64 seq) {
  v1::Message message;
  message.set_conv_id(kChat.toStdString());
  message.set_conv_type(v1::CONV_SINGLE);
  message.set_seq(seq);
  message.set_sender_id("200");
  message.set_client_msg_id("c" + std::to_string(seq));
  message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
  message.set_type(v1::MSG_TEXT);
  message.mutable_text()->set_text("message number " + std::to_string(seq) + " with a few more words in it");
  return message;
}

// One signed-in account with an open one-to-one chat holding `rows` loaded rows.
struct OpenChat {
  explicit OpenChat(int rows) {
    app();
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    ok = peer.start();
    frames.setRecording(false);
    EngineHostOptions options;
    options.webSocketUrl = QUrl(peer.wsUrl());
    options.dataDir = dir.path();
    options.userId = "100";
    options.token = "token";
    options.tickIntervalMs = 1000;
    host = std::make_unique<EngineHost>(options);
    ok = ok && host->start() && TestPeer::waitFor([this] {
           return host->engine() != nullptr && host->engine()->connectionState() == ConnectionState::online;
         });
    {
      MessageStore::BatchScope batch(host->store());
      for (quint64 seq = 1; seq <= quint64(rows); ++seq) {
        const v1::Message m = incoming(seq);
        StoredMessage row;
        row.convId = m.conv_id();
        row.seq = seq;
        row.clientMsgId = m.client_msg_id();
        row.senderId = m.sender_id();
        row.type = v1::MSG_TEXT;
        row.sendTimeMs = m.send_time_ms();
        row.body = m.SerializeAsString();
        row.text = m.text().text();
        host->store()->upsert(row);
      }
    }
    next = quint64(rows) + 1;
    // The server numbers an own message after the stored ones, as it would have numbered them.
    for (int i = 0; i < rows; ++i) (void)frames.makeIncoming(kChat.toStdString(), "200", std::string());
    binder = std::make_unique<ChatBinder>(host.get(), nullptr, i18n, QStringLiteral("100"));
    panel = std::make_unique<ChatPanel>(i18n, nullptr, false);
    installChatPanelParts(i18n, panel.get());
    panel->resize(720, 900);
    panel->show();
    binder->show(kChat, panel.get());
    if (rows > 0) binder->loadBackTo(panel.get(), kChat, 1);
    settle();
  }

  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  I18n i18n;
  QTemporaryDir dir;
  TestPeer peer;
  FramePeer frames{&peer};
  bool ok = false;
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<ChatBinder> binder;
  std::unique_ptr<ChatPanel> panel;
  quint64 next = 1;
};

// From the frame leaving the peer to the new row laid out and painted.
void BM_PushedMessageShown(benchmark::State& state) {
  OpenChat chat(int(state.range(0)));
  if (!chat.ok) {
    state.SkipWithError("engine did not come online");
    return;
  }
  MessageListView* list = chat.panel->messageList();
  const quint64 updatesBefore = chat.binder->rowUpdates();
  for (auto _ : state) {
    const int before = list->rowCount();
    QElapsedTimer timer;
    timer.start();
    chat.frames.pushMessage(incoming(chat.next++));
    TestPeer::waitFor([&] { return list->rowCount() > before; }, 5000);
    QCoreApplication::processEvents();
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["rows"] = double(list->rowCount());
  state.counters["unchanged_rows_pushed"] = double(chat.binder->rowUpdates() - updatesBefore);
}
BENCHMARK(BM_PushedMessageShown)->Arg(50)->Arg(1000)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The synchronous part of the above, without the socket: the message stored, the engine's change
// notice, the binder's reload and the new row laid out.
void BM_ChangeNoticeToRow(benchmark::State& state) {
  OpenChat chat(int(state.range(0)));
  if (!chat.ok) {
    state.SkipWithError("engine did not come online");
    return;
  }
  MessageListView* list = chat.panel->messageList();
  for (auto _ : state) {
    const v1::Message m = incoming(chat.next++);
    StoredMessage row;
    row.convId = m.conv_id();
    row.seq = m.seq();
    row.clientMsgId = m.client_msg_id();
    row.senderId = m.sender_id();
    row.type = v1::MSG_TEXT;
    row.sendTimeMs = m.send_time_ms();
    row.body = m.SerializeAsString();
    row.text = m.text().text();
    const double cpu = threadCpuSeconds();
    chat.host->store()->upsert(row);
    emit chat.host->conversationChanged(kChat);
    QCoreApplication::processEvents();
    state.SetIterationTime(threadCpuSeconds() - cpu);
  }
  state.counters["rows"] = double(list->rowCount());
}
BENCHMARK(BM_ChangeNoticeToRow)->Arg(50)->Arg(1000)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// Main-thread time of one own message: Enter in the composer, the pending row, the acknowledgement
// and the row turning sent, painted. Reloads per send are counted.
void BM_OwnSendMainThread(benchmark::State& state) {
  OpenChat chat(int(state.range(0)));
  if (!chat.ok) {
    state.SkipWithError("engine did not come online");
    return;
  }
  MessageListView* list = chat.panel->messageList();
  ChatInput* input = chat.panel->input();
  quint64 sends = 0;
  quint64 reloadsAtEnter = 0;
  for (auto _ : state) {
    const double cpu = threadCpuSeconds();
    const quint64 reloads = chat.binder->reloadCount();
    input->setPlainText(QStringLiteral("on my way"));
    input->submit();
    reloadsAtEnter += chat.binder->reloadCount() - reloads;
    const QString key = list->rowKeys().last();
    TestPeer::waitFor([&] { return list->seqOfKey(key) != 0; }, 5000);
    QCoreApplication::processEvents();
    state.SetIterationTime(threadCpuSeconds() - cpu);
    ++sends;
  }
  state.counters["reloads_at_enter_per_send"] = double(reloadsAtEnter) / double(sends == 0 ? 1 : sends);
}
BENCHMARK(BM_OwnSendMainThread)->Arg(50)->Arg(1000)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
