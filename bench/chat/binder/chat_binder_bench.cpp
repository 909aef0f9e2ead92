// What a user of an open chat feels: a pushed message reaching the screen with 50 or 1,000 rows
// loaded, the main thread's work for one own message from Enter to the painted tick, and how soon
// a key press shows while a flood of pushes, or one message of any length, pours into the chat. Real store and engine host, the
// frame peer on loopback in a thread of its own (as a server is), an offscreen chat panel. The
// main thread sleeps while it waits, so its CPU time is the program's.
#include <benchmark/benchmark.h>

#include <QAbstractSocket>
#include <QApplication>
#include <QKeyEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QInputDevice>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "bench/support/bench_app.h"
#include "bench/support/bulk_store.h"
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
// Ten times the 100,000-message chat of the everyday goals, for standing rows beside those of today.
constexpr int kLargeChat = 1'000'000;

QApplication& app() { return pellumo::bench::benchApplication("chat_binder_bench"); }

using pellumo::bench::threadCpuSeconds;

qint64 monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A key press that carries its number, so that the letter it types is paired with this press and
// no other: a press lost or taken by something else leaves its number without a letter.
class NumberedKey : public QKeyEvent {
 public:
  explicit NumberedKey(size_t number)
      : QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")), number_(number) {}
  [[nodiscard]] size_t number() const { return number_; }

 private:
  size_t number_;
};

// When each numbered key press put its letter in the composer: the composer's text changes while
// it handles the press, so a change during a numbered press is that press's letter.
class KeysTyped : public QObject {
 public:
  explicit KeysTyped(QPlainTextEdit* input) : QObject(input) {
    input->installEventFilter(this);
    QObject::connect(input, &QPlainTextEdit::textChanged, this, [this] {
      if (!current_) return;
      typedNs_.emplace_back(*current_, monotonicNs());
      current_.reset();
    });
  }
  // (press number, when its letter was in the composer), in the order typed.
  [[nodiscard]] const std::vector<std::pair<size_t, qint64>>& typedNs() const { return typedNs_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = dynamic_cast<const NumberedKey*>(event);
      current_ = key != nullptr ? std::optional<size_t>(key->number()) : std::nullopt;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::optional<size_t> current_;  // the press being handled
  std::vector<std::pair<size_t, qint64>> typedNs_;
};

// Runs the event loop until `done` holds, sleeping while no event is due: waiting for the peer is
// not the main thread's work. A coarse timer wakes the loop for the deadline.
bool waitSleeping(const std::function<bool()>& done, int timeoutMs = 5000) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;
  wake.start(50);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The test peer and the frame peer, living in a thread of their own.
class PeerThread {
 public:
  PeerThread() {
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    run([this] {
      peer_ = std::make_unique<TestPeer>();
      frames_ = std::make_unique<FramePeer>(peer_.get());
      frames_->setRecording(false);
      ok_ = peer_->start();
      url_ = peer_->wsUrl();
    });
  }
  ~PeerThread() {
    run([this] {
      frames_.reset();
      peer_.reset();
    });
    thread_.quit();
    thread_.wait();
  }
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  // A server writes each frame at once (TCP_NODELAY). The peer's accepted socket does not: a
  // push behind an answer the client had not yet acknowledged waited for its delayed ACK (up to
  // 40 ms), a stall of the peer, not of the program. Returns how many sockets were switched.
  int sendFramesAtOnce() {
    int switched = 0;
    run([this, &switched] {
      for (QAbstractSocket* socket : peer_->findChildren<QAbstractSocket*>()) {
        if (socket->state() != QAbstractSocket::ConnectedState) continue;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++switched;
      }
    });
    return switched;
  }
  [[nodiscard]] QString wsUrl() const { return url_; }

  // Runs `work` with the frame peer in its thread and returns when it is done.
  void run(const std::function<void()>& work) { QMetaObject::invokeMethod(context_, work, Qt::BlockingQueuedConnection); }
  void withFrames(const std::function<void(FramePeer&)>& work) { run([this, &work] { work(*frames_); }); }

  // Pushes from the peer's thread without waiting; sentAtNs() is when the frame left.
  void pushMessage(const v1::Message& message) {
    sentAt_.store(0);
    QMetaObject::invokeMethod(context_, [this, message] {
      sentAt_.store(monotonicNs());
      frames_->pushMessage(message);
    }, Qt::QueuedConnection);
  }
  [[nodiscard]] qint64 sentAtNs() const { return sentAt_.load(); }

  // From the peer's thread: `count` messages from `firstSeq` on, `perTick` of them every
  // millisecond, and every `keyEveryMs` a key press posted to `keyTarget`, as a keyboard would
  // press it whatever the program is doing. Returns at once; floodDone() tells when all left.
  void flood(quint64 firstSeq, int count, int perTick, int keyEveryMs, QObject* keyTarget) {
    floodLeft_.store(count);
    QMetaObject::invokeMethod(context_, [=, this] {
      auto* timer = new QTimer(context_);
      timer->setTimerType(Qt::PreciseTimer);
      const qint64 started = monotonicNs();
      auto next = std::make_shared<quint64>(firstSeq);
      auto keys = std::make_shared<int>(0);
      QObject::connect(timer, &QTimer::timeout, context_, [=, this] {
        for (int i = 0; i < perTick && floodLeft_.load() > 0; ++i) {
          frames_->pushMessage(incomingFor((*next)++));
          floodLeft_.fetch_sub(1);
        }
        if (keyTarget != nullptr && (monotonicNs() - started) / 1000000 >= qint64(*keys + 1) * keyEveryMs) {
          ++*keys;
          postKey(keyTarget);
        }
        if (floodLeft_.load() <= 0) timer->deleteLater();
      });
      timer->start(1);
    }, Qt::QueuedConnection);
  }
  [[nodiscard]] bool floodDone() const { return floodLeft_.load() <= 0; }

  // From the peer's thread: `message` pushed, and for `forMs` after it a key press posted to
  // `keyTarget` every `keyEveryMs`. Returns at once; keysDone() tells when the last key left.
  void pushWithKeys(const v1::Message& message, int forMs, int keyEveryMs, QObject* keyTarget) {
    keysLeft_.store(forMs / keyEveryMs);
    QMetaObject::invokeMethod(context_, [=, this] {
      frames_->pushMessage(message);
      auto* timer = new QTimer(context_);
      timer->setTimerType(Qt::PreciseTimer);
      QObject::connect(timer, &QTimer::timeout, context_, [=, this] {
        postKey(keyTarget);
        if (keysLeft_.fetch_sub(1) <= 1) timer->deleteLater();
      });
      timer->start(keyEveryMs);
    }, Qt::QueuedConnection);
  }
  [[nodiscard]] bool keysDone() const { return keysLeft_.load() <= 0; }
  // When each key press was posted, by its number.
  [[nodiscard]] std::vector<qint64> keyPostedNs() const {
    const std::lock_guard<std::mutex> lock(keysMutex_);
    return keyPostedNs_;
  }

  // The message the flood sends with that sequence (set by the bench before it starts).
  std::function<v1::Message(quint64)> incomingFor;

 private:
  // From the peer's thread: the next numbered key press, posted as a keyboard would press it.
  void postKey(QObject* target) {
    size_t number = 0;
    {
      const std::lock_guard<std::mutex> lock(keysMutex_);
      number = keyPostedNs_.size();
      keyPostedNs_.push_back(monotonicNs());
    }
    QCoreApplication::postEvent(target, new NumberedKey(number));
  }

  std::atomic<int> floodLeft_{0};
  std::atomic<int> keysLeft_{0};
  mutable std::mutex keysMutex_;
  std::vector<qint64> keyPostedNs_;
  QThread thread_;
  QObject* context_ = nullptr;
  std::unique_ptr<TestPeer> peer_;
  std::unique_ptr<FramePeer> frames_;
  bool ok_ = false;
  QString url_;
  std::atomic<qint64> sentAt_{0};
};

v1::Message incoming(quint64 seq) {
  v1::Message message;
  message.set_conv_id(kChat.toStdString());
  message.set_conv_type(v1::CONV_SINGLE);
  message.set_seq(seq);
  message.set_sender_id("200");
  std::string clientMsgId = "c";
  clientMsgId += std::to_string(seq);
  message.set_client_msg_id(clientMsgId);
  message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
  message.set_type(v1::MSG_TEXT);
  message.mutable_text()->set_text("message number " + std::to_string(seq) + " with a few more words in it");
  return message;
}

StoredMessage storedRow(quint64 seq) {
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
  return row;
}

// A store whose chat holds `stored` messages, written once under the benchmark's scratch folder
// and copied into the account's folder for each use.
bool copyLargeChat(int stored, const QString& accountFolder) {
  const std::filesystem::path cached =
      pellumo::bench::benchScratchDir("pellumo-binder-bench") / ("chat-" + std::to_string(stored) + ".db");
  quint64 seq = 0;
  const bool ready = pellumo::bench::ensureBulkStore(
      cached, std::to_string(stored) + " messages in " + kChat.toStdString() + ", v1",
      [&seq, stored](std::vector<StoredMessage>* rows) {
        rows->clear();
        while (rows->size() < 20000 && seq < quint64(stored)) rows->push_back(storedRow(++seq));
        return !rows->empty();
      });
  if (!ready || !QDir().mkpath(accountFolder)) return false;
  const QString target = accountFolder + QStringLiteral("/pellumo.db");
  QFile::remove(target);
  return QFile::copy(QString::fromStdString(cached.string()), target);
}

// One signed-in account with an open one-to-one chat holding `rows` loaded rows of `stored` ones
// (as many when not given).
struct OpenChat {
  explicit OpenChat(int rows, int stored = 0) {
    stored = std::max(stored, rows);
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    ok = peer.ok();
    EngineHostOptions options;
    options.webSocketUrl = QUrl(peer.wsUrl());
    options.dataDir = dir.path();
    options.userId = "100";
    options.token = "token";
    options.tickIntervalMs = 1000;
    // The chat is stored before the engine starts, so that it knows the chat's newest sequence
    // (a push far above what it knows would wait for the gap to be filled). A large chat comes
    // as a file of its own: stored here in one batch, its WAL would be the subject of the run.
    const QString accountFolder = dir.path() + QStringLiteral("/100");
    if (stored > rows) {
      ok = ok && copyLargeChat(stored, accountFolder);
    } else {
      MessageStore store;
      ok = ok && QDir().mkpath(accountFolder) && store.open((accountFolder + QStringLiteral("/pellumo.db")).toStdString());
      MessageStore::BatchScope batch(&store);
      for (quint64 seq = 1; ok && seq <= quint64(rows); ++seq) store.upsert(storedRow(seq));
    }
    host = std::make_unique<EngineHost>(options);
    ok = ok && host->start() && waitSleeping([this] {
           return host->engine() != nullptr && host->engine()->connectionState() == ConnectionState::online;
         });
    next = quint64(stored) + 1;
    peerSocketsAtOnce = peer.sendFramesAtOnce();
    // The server numbers an own message after the stored ones, as it would have numbered them.
    peer.withFrames([stored](FramePeer& frames) {
      for (int i = 0; i < stored; ++i) (void)frames.makeIncoming(kChat.toStdString(), "200", std::string());
    });
    binder = std::make_unique<ChatBinder>(host.get(), nullptr, i18n, QStringLiteral("100"));
    panel = std::make_unique<ChatPanel>(i18n, nullptr, false);
    installChatPanelParts(i18n, panel.get());
    panel->resize(720, 900);
    panel->show();
    binder->show(kChat, panel.get());
    if (rows > 0) binder->loadBackTo(panel.get(), kChat, quint64(stored - rows + 1));
    settle();
  }

  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QApplication& application = app();  // before the peer's thread runs an event loop
  I18n i18n;
  QTemporaryDir dir;
  PeerThread peer;
  bool ok = false;
  int peerSocketsAtOnce = 0;
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<ChatBinder> binder;
  std::unique_ptr<ChatPanel> panel;
  quint64 next = 1;
};

// Each press's latency, from its posting to its letter in the composer, paired by number; empty
// unless every press posted typed its letter once (a run that measured no key measured nothing).
std::vector<double> keyLatenciesMs(const std::vector<qint64>& postedNs, const KeysTyped& keys) {
  std::vector<double> latencyMs;
  std::vector<bool> typed(postedNs.size(), false);
  for (const auto& [number, atNs] : keys.typedNs()) {
    if (number >= postedNs.size() || typed[number]) return {};
    typed[number] = true;
    latencyMs.push_back(double(atNs - postedNs[number]) / 1e6);
  }
  if (latencyMs.size() != postedNs.size()) return {};
  std::sort(latencyMs.begin(), latencyMs.end());
  return latencyMs;
}

// Ends the run with an error unless every key press posted typed its letter.
bool everyKeyTyped(benchmark::State& state, const std::vector<qint64>& postedNs, const KeysTyped& keys,
                   const std::vector<double>& latencyMs) {
  if (!postedNs.empty() && latencyMs.size() == postedNs.size()) return true;
  const std::string message = std::to_string(keys.typedNs().size()) + " letters typed for " +
                              std::to_string(postedNs.size()) + " key presses";
  state.SkipWithError(message.c_str());
  return false;
}

// From the frame leaving the peer to the new row laid out and painted.
void BM_PushedMessageShown(benchmark::State& state) {
  OpenChat chat(int(state.range(0)), int(state.range(1)));
  if (!chat.ok) {
    state.SkipWithError("engine did not come online");
    return;
  }
  MessageListView* list = chat.panel->messageList();
  const quint64 updatesBefore = chat.binder->rowUpdates();
  double cpuTotal = 0;
  for (auto _ : state) {
    const int before = list->rowCount();
    const double cpu = threadCpuSeconds();
    chat.peer.pushMessage(incoming(chat.next++));
    waitSleeping([&] { return list->rowCount() > before; });
    QCoreApplication::processEvents();
    const qint64 painted = monotonicNs();
    cpuTotal += threadCpuSeconds() - cpu;
    state.SetIterationTime(double(painted - chat.peer.sentAtNs()) / 1e9);
  }
  state.counters["main_thread_cpu_ms"] = cpuTotal * 1e3 / double(state.iterations());
  state.counters["peer_nodelay_sockets"] = double(chat.peerSocketsAtOnce);
  state.counters["rows"] = double(list->rowCount());
  state.counters["unchanged_rows_pushed"] = double(chat.binder->rowUpdates() - updatesBefore);
}
BENCHMARK(BM_PushedMessageShown)->Args({50, 50})->Args({1000, 1000})->Args({1000, kLargeChat})->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The synchronous part of the above, without the socket: the message stored, the engine's change
// notice, the binder's reload and the new row laid out.
void BM_ChangeNoticeToRow(benchmark::State& state) {
  OpenChat chat(int(state.range(0)), int(state.range(1)));
  if (!chat.ok) {
    state.SkipWithError("engine did not come online");
    return;
  }
  MessageListView* list = chat.panel->messageList();
  const quint64 reloads = chat.binder->reloadCount();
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
    // A notice close behind the last one waits for its turn: each iteration takes in its own.
    if (!waitSleeping([&] { return !chat.binder->engineChangesPending(); })) {
      state.SkipWithError("the notice was never taken in");
      return;
    }
    QCoreApplication::processEvents();
    state.SetIterationTime(threadCpuSeconds() - cpu);
  }
  state.counters["rows"] = double(list->rowCount());
  state.counters["reconciles_per_notice"] = double(chat.binder->reloadCount() - reloads) / double(state.iterations());
}
BENCHMARK(BM_ChangeNoticeToRow)->Args({50, 50})->Args({1000, 1000})->Args({1000, kLargeChat})->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// A flood into the open chat, 5,000 messages in 10 s scaled down to range(0) messages a second
// for 2 s: the time from a key press (posted every 50 ms by another thread, as a keyboard would)
// to the composer holding its letter. The iteration time is the slowest key; the counters give
// the median key, the reconciles a second and the main thread's busy share during the flood.
void BM_FloodKeyLatency(benchmark::State& state) {
  const int perSecond = int(state.range(0));
  const int seconds = 2;
  for (auto _ : state) {
    state.PauseTiming();
    OpenChat chat(50);
    if (!chat.ok) {
      state.SkipWithError("engine did not come online");
      return;
    }
    MessageListView* list = chat.panel->messageList();
    ChatInput* input = chat.panel->input();
    input->setFocus();
    // The keyboard the key events name is made here, on the main thread, not by the first event.
    (void)QInputDevice::primaryKeyboard();
    const KeysTyped* keys = new KeysTyped(input);
    chat.peer.incomingFor = incoming;
    const quint64 first = chat.next;
    const int count = perSecond * seconds;
    const quint64 reloads = chat.binder->reloadCount();
    const double cpu = threadCpuSeconds();
    const qint64 started = monotonicNs();
    state.ResumeTiming();
    chat.peer.flood(first, count, std::max(1, perSecond / 1000), 50, input);
    const quint64 lastSeq = first + quint64(count) - 1;
    const bool shown = waitSleeping([&] { return chat.peer.floodDone() && list->seqOfKey(list->rowKeys().last()) == lastSeq; },
                                    60000);
    const double wallSeconds = double(monotonicNs() - started) / 1e9;
    const double busy = threadCpuSeconds() - cpu;
    OpenChat::settle();
    const std::vector<qint64> posted = chat.peer.keyPostedNs();
    const std::vector<double> latencyMs = keyLatenciesMs(posted, *keys);
    if (!everyKeyTyped(state, posted, *keys, latencyMs)) return;
    state.SetIterationTime(latencyMs.back() / 1e3);
    state.counters["key_median_ms"] = latencyMs[latencyMs.size() / 2];
    state.counters["keys"] = double(latencyMs.size());
    state.counters["reconciles_per_s"] = double(chat.binder->reloadCount() - reloads) / wallSeconds;
    state.counters["main_thread_busy_share"] = busy / wallSeconds;
    state.counters["flood_shown"] = shown ? 1.0 : 0.0;
    state.counters["flood_seconds"] = wallSeconds;
  }
}
BENCHMARK(BM_FloodKeyLatency)->Arg(500)->Arg(2500)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One message a sender or the service pushed into the open chat (range(0): 0 a megabyte of words,
// 1 fifty thousand emoji, 2 ten thousand lines), with a key pressed every 10 ms from the moment it
// left the peer for a second: the iteration time is the slowest key from press to the composer
// holding its letter. The counters give the median key and the main thread's CPU time.
v1::Message hostileMessage(quint64 seq, int kind) {
  v1::Message message = incoming(seq);
  std::string text;
  if (kind == 0) {
    while (text.size() < (1u << 20)) text += "lorem ipsum dolor sit amet ";
  } else if (kind == 1) {
    for (int i = 0; i < 50000; ++i) text += "\xF0\x9F\xA6\x84";
  } else {
    for (int i = 0; i < 10000; ++i) text += "line " + std::to_string(i) + "\n";
  }
  message.mutable_text()->set_text(text);
  if (kind < 3) return message;
  // A megabyte in one field of another kind of message, in the order the report names them.
  std::string mb;
  while (mb.size() < (1u << 20)) mb += "lorem ipsum dolor sit amet ";
  message.clear_text();
  switch (kind) {
    case 3:
      message.set_type(v1::MSG_FILE);
      message.mutable_media()->set_file_id("f1");
      message.mutable_media()->set_name(mb);
      break;
    case 4:
      message.set_type(v1::MSG_LOCATION);
      message.mutable_location()->set_name(mb);
      break;
    case 5:
      message.set_type(v1::MSG_LINK);
      message.mutable_link()->set_url("https://example.com/");
      message.mutable_link()->set_title(mb);
      break;
    case 6:
      message.set_type(v1::MSG_CARD);
      message.mutable_card()->set_user_id("300");
      message.mutable_card()->set_nickname(mb);
      break;
    case 7:
      message.set_type(v1::MSG_NOTE);
      message.mutable_note()->set_share_id("n1");
      message.mutable_note()->set_preview(mb);
      break;
    case 8:
      message.set_type(v1::MSG_SYSTEM);
      message.mutable_system()->set_text(mb);
      break;
    case 9:
      message.set_type(v1::MSG_RED_PACKET);
      message.mutable_coin()->set_id("c1");
      message.mutable_coin()->set_greeting(mb);
      break;
    case 10:
      message.set_type(v1::MSG_TEXT);
      message.mutable_text()->set_text("hi");
      message.mutable_quote()->set_seq(1);
      message.mutable_quote()->set_sender_id("200");
      message.mutable_quote()->set_preview(mb);
      break;
    default: {
      message.set_type(v1::MSG_MERGED);
      message.mutable_merged()->set_title("Chat history");
      v1::Message* inner = message.mutable_merged()->add_messages();
      inner->set_type(v1::MSG_TEXT);
      inner->mutable_text()->set_text(mb);
      break;
    }
  }
  return message;
}

void BM_HostilePushKeyLatency(benchmark::State& state) {
  const int kind = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    OpenChat chat(50);
    if (!chat.ok) {
      state.SkipWithError("engine did not come online");
      return;
    }
    MessageListView* list = chat.panel->messageList();
    ChatInput* input = chat.panel->input();
    input->setFocus();
    (void)QInputDevice::primaryKeyboard();
    const KeysTyped* keys = new KeysTyped(input);
    const quint64 seq = chat.next++;
    const double cpu = threadCpuSeconds();
    state.ResumeTiming();
    chat.peer.pushWithKeys(hostileMessage(seq, kind), 1000, 10, input);
    const bool shown = waitSleeping([&] { return chat.peer.keysDone() && list->seqOfKey(list->rowKeys().last()) == seq; },
                                    60000);
    const double busy = threadCpuSeconds() - cpu;
    OpenChat::settle();
    const std::vector<qint64> posted = chat.peer.keyPostedNs();
    const std::vector<double> latencyMs = keyLatenciesMs(posted, *keys);
    if (!everyKeyTyped(state, posted, *keys, latencyMs)) return;
    state.SetIterationTime(latencyMs.back() / 1e3);
    state.counters["key_median_ms"] = latencyMs[latencyMs.size() / 2];
    state.counters["keys"] = double(latencyMs.size());
    state.counters["main_thread_cpu_ms"] = busy * 1e3;
    state.counters["push_shown"] = shown ? 1.0 : 0.0;
  }
}
BENCHMARK(BM_HostilePushKeyLatency)->DenseRange(0, 11)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Main-thread time of one own message: Enter in the composer, the pending row, the acknowledgement
// and the row turning sent, painted. Reloads per send are counted.
void BM_OwnSendMainThread(benchmark::State& state) {
  OpenChat chat(int(state.range(0)), int(state.range(1)));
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
    waitSleeping([&] { return list->seqOfKey(key) != 0; });
    QCoreApplication::processEvents();
    state.SetIterationTime(threadCpuSeconds() - cpu);
    ++sends;
  }
  state.counters["reloads_at_enter_per_send"] = double(reloadsAtEnter) / double(sends == 0 ? 1 : sends);
}
BENCHMARK(BM_OwnSendMainThread)->Args({50, 50})->Args({1000, 1000})->Args({1000, kLargeChat})->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
