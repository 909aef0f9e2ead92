// Long lists in the signed-in program, offscreen, against the local test peer serving from a thread
// of its own (its writing of an answer is no turn of the program's GUI thread):
//  - BM_FriendsBulkLoad: 100,000 friends (a 9 MB answer) arriving while the contacts page is open,
//    until the column holds them and the title snapshot that follows is written: the longest
//    GUI-thread turn (goal at most 100 ms; "longest_turn_ms") and the growth of the resident memory
//    ("peak_growth_mb", goal under 300);
//  - BM_FriendsScroll: one wheel step of that column, painted (goal at most 16.7 ms);
//  - BM_MergedBulkOpen: a merged message of 100,000 messages pushed into the open chat, opened,
//    scrolled to its end and closed: the longest GUI-thread turn and the growth of the resident
//    memory once closed ("after_close_growth_mb");
//  - BM_TitleSnapshotGroups: 100,000 groups listed (with members of their grid pictures), then a name
//    changes: the longest GUI-thread turn after the change's own ("loaded_ms") until the title
//    snapshot that follows is stored ("longest_turn_ms"; the document is made and
//    written off the GUI thread), the GUI thread's shares of it ("state_copy_ms", the shared copies
//    the document is made from; "grid_names_ms", the names of the groups' picture members, looked
//    up there a slice per turn, here measured whole), the document's size ("snapshot_mb"), and the
//    turn the same document took when made and written on the GUI thread ("whole_on_gui_ms",
//    measured afterwards); then one group renamed, as when the service says a group's information
//    changed and the lists are asked for again: the longest GUI-thread turn from there until the
//    snapshot that follows is stored ("rename_longest_turn_ms", "rename_longest_turn_cpu_ms"), when
//    the cache showed the new name ("rename_shown_ms") and whether the stored titles carry it
//    ("rename_stored");
//  - BM_OpenChatPushes: messages pushed one after another into the open chat: the resident memory
//    each thousand more costs once the list holds its window ("kb_per_message", measured over the
//    second half), the heap in use it adds ("heap_b_per_message", the same span; steadier than the
//    resident figure), and the rows the list holds at the end. The peer keeps none of the frames
//    the client sends, so that both figures are the program's alone.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "core/engine/chat_engine.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/directory/title_cache.h"
#include "desktop/directory/title_snapshot_state.h"
#include "desktop/directory/title_snapshot_store.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::FramePeer;
using testing::PeerResponse;
using testing::TestPeer;

const QString kChat = QStringLiteral("s_10001_20002");

QByteArray tokens() {
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a2")},
                                   {QStringLiteral("refresh_token"), QStringLiteral("r2")},
                                   {QStringLiteral("access_expire_ms"), now + 3'600'000},
                                   {QStringLiteral("refresh_expire_ms"), now + 86'400'000}})
      .toJson(QJsonDocument::Compact);
}

// About 90 bytes a friend, as the service lists them.
QByteArray friendsJson(int count) {
  QByteArray list = R"({"friends":[)";
  list.reserve(count * 110);
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    const char letter = char('A' + i % 26);
    list += R"({"friend_id":")" + QByteArray::number(40000000 + i) + R"(","nickname":")" + QByteArray(1, letter) +
            " Friend " + QByteArray::number(i) + R"(","initial":")" + QByteArray(1, letter) + R"(","pinyin":")" +
            QByteArray(1, char(letter - 'A' + 'a')) + "friend" + QByteArray::number(i) + R"(","version":)" +
            QByteArray::number(i + 1) + "}";
  }
  return list + "]}";
}

// A merged message of `count` text messages from as many senders, into the chat.
v1::Message mergedMessage(int count, quint64 seq) {
  v1::Message message;
  message.set_conv_id(kChat.toStdString());
  message.set_conv_type(v1::CONV_SINGLE);
  message.set_seq(seq);
  message.set_sender_id("20002");
  message.set_client_msg_id("merged" + std::to_string(seq));
  message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
  message.set_type(v1::MSG_MERGED);
  v1::MergedContent* merged = message.mutable_merged();
  merged->set_title("Everything");
  for (int i = 0; i < count; ++i) {
    v1::Message* inner = merged->add_messages();
    inner->set_sender_id(std::to_string(50000000 + i));
    inner->set_type(v1::MSG_TEXT);
    inner->set_send_time_ms(1600000000000 + qint64(i) * 1000);
    inner->mutable_text()->set_text("message " + std::to_string(i));
  }
  return message;
}

// The test peer and the frame peer in a thread of their own.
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
      http_ = peer_->httpUrl();
      ws_ = peer_->wsUrl();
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

  void run(const std::function<void()>& work) { QMetaObject::invokeMethod(context_, work, Qt::BlockingQueuedConnection); }
  void route(const QByteArray& method, const QByteArray& path, const PeerResponse& response) {
    run([&] { peer_->route(method, path, response); });
  }
  void push(const v1::Message& message) {
    run([&] { frames_->pushMessage(message); });
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] QString httpUrl() const { return http_; }
  [[nodiscard]] QString wsUrl() const { return ws_; }

 private:
  QThread thread_;
  QObject* context_ = nullptr;
  std::unique_ptr<TestPeer> peer_;
  std::unique_ptr<FramePeer> frames_;
  bool ok_ = false;
  QString http_;
  QString ws_;
};

// Waits in the event loop, sleeping between events, until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

void settle(int ms) { (void)waitFor([] { return false; }, ms); }

// A signed-in controller against the peer thread, its main window shown.
struct SignedIn {
  QTemporaryDir dir;
  PeerThread peer;
  std::unique_ptr<CredentialStore> credentials;
  I18n i18n;
  std::unique_ptr<AppController> app;

  explicit SignedIn(const std::function<void(PeerThread&)>& routes) {
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                         R"("has_more":false})"));
    peer.route("POST", "/v1/auth/refresh", PeerResponse::envelope(0, tokens()));
    peer.route("POST", "/v1/auth/logout", PeerResponse::envelope(0));
    peer.route("GET", "/v1/friends/requests", PeerResponse::envelope(0, R"({"requests":[],"seen_ms":100})"));
    routes(peer);
    credentials = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.bench"),
                                                    dir.filePath(QStringLiteral("credentials")), true);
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
  }

  [[nodiscard]] Account* account() const { return app->account(); }
  [[nodiscard]] bool ready() const {
    return peer.ok() && waitFor([this] { return account() && account()->mainWindow() && account()->chatBinder(); }, 30000);
  }
  [[nodiscard]] bool online() const {
    return waitFor([this] { return account() && account()->engineHost() && account()->engineHost()->engine() &&
                                   account()->engineHost()->engine()->connectionState() == ConnectionState::online; },
                   30000);
  }
};

void BM_FriendsBulkLoad(benchmark::State& state) {
  bench::benchApplication("bulk_views_bench");
  const int count = int(state.range(0));
  for (auto _ : state) {
    PeerResponse friends = PeerResponse::envelope(0, friendsJson(count));
    // Late enough for the page to be open when the list comes.
    friends.delayMs = 1500;
    SignedIn signedIn([&](PeerThread& peer) { peer.route("GET", "/v1/friends", friends); });
    if (!signedIn.ready()) {
      state.SkipWithError("not signed in");
      return;
    }
    MainWindow* window = signedIn.account()->mainWindow();
    window->showContactsTab();
    settle(100);
    bench::LoadWatch watch;
    watch.start();
    TitleCache* titles = signedIn.account()->titleCache();
    const bool loaded = waitFor([&] { return titles->contactBook().friends.size() == size_t(count); }, 120000);
    watch.loaded();
    // The title snapshot is written a while after the names changed.
    settle(3000);
    watch.stop();
    watch.report(state);
    state.counters["rows"] = loaded ? double(count) : 0.0;
  }
}
BENCHMARK(BM_FriendsBulkLoad)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FriendsScroll(benchmark::State& state) {
  bench::benchApplication("bulk_views_bench");
  const int count = int(state.range(0));
  SignedIn signedIn([&](PeerThread& peer) { peer.route("GET", "/v1/friends", PeerResponse::envelope(0, friendsJson(count))); });
  if (!signedIn.ready()) {
    state.SkipWithError("not signed in");
    return;
  }
  signedIn.account()->mainWindow()->showContactsTab();
  TitleCache* titles = signedIn.account()->titleCache();
  if (!waitFor([&] { return titles->contactBook().friends.size() == size_t(count); }, 120000)) {
    state.SkipWithError("friends not loaded");
    return;
  }
  settle(3000);
  PeopleWiring* people = signedIn.app->people();
  QListView* list = people->contactList()->listView();
  bench::WheelSteps wheel(list->verticalScrollBar());
  for (auto _ : state) {
    wheel.step();
    list->viewport()->repaint();
  }
  state.counters["widgets"] = double(list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
}
BENCHMARK(BM_FriendsScroll)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MergedBulkOpen(benchmark::State& state) {
  bench::benchApplication("bulk_views_bench");
  const int count = int(state.range(0));
  for (auto _ : state) {
    SignedIn signedIn([](PeerThread&) {});
    if (!signedIn.ready() || !signedIn.online()) {
      state.SkipWithError("not signed in");
      return;
    }
    MainWindow* window = signedIn.account()->mainWindow();
    window->showConversation(kChat);
    ChatPanel* panel = window->chatPanel();
    ChatBinder* binder = signedIn.account()->chatBinder();
    signedIn.peer.push(mergedMessage(count, 1));
    if (!waitFor([&] { return panel->messageList()->hasRow(QStringLiteral("merged1")); }, 60000)) {
      state.SkipWithError("the record did not arrive");
      return;
    }
    settle(500);
    const long long beforeKb = bench::statusKb("VmRSS:");
    bench::LoadWatch watch;
    watch.start();
    binder->openMessage(panel, QStringLiteral("merged1"));
    QPointer<MergedDialog> dialog = binder->mergedDialog();
    if (!dialog) {
      state.SkipWithError("no viewer");
      return;
    }
    settle(200);
    watch.loaded();
    QScrollBar* bar = dialog->recordList()->verticalScrollBar();
    for (int step = 0; step < 400 && dialog->recordOfListRow(dialog->recordList()->model()->rowCount() - 1) >= 0; ++step) {
      bar->setValue(bar->maximum());
      settle(5);
    }
    state.counters["held_rows"] = double(dialog->heldRowCount());
    dialog->close();
    settle(500);
    watch.stop();
    watch.report(state);
    state.counters["after_close_growth_mb"] = double(bench::statusKb("VmRSS:") - beforeKb) / 1024.0;
    state.counters["closed"] = dialog ? 0.0 : 1.0;
  }
}
BENCHMARK(BM_MergedBulkOpen)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the service lists a user's groups, each with its member count and two members its grid picture
// shows (some 125 bytes a group: 100,000 stay under the largest answer read).
// `renamed`, when not empty, is the name of the group at the list's middle.
QByteArray groupsJson(int count, const QByteArray& renamed = {}) {
  QByteArray list = R"({"groups":[)";
  list.reserve(count * 130);
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    const QByteArray name = i == count / 2 && !renamed.isEmpty() ? renamed : "Group " + QByteArray::number(i);
    list += R"({"conv_id":"g_)" + QByteArray::number(70000000 + i) + R"(","name":")" + name +
            R"(","member_count":)" + QByteArray::number(3 + i % 500) + R"(,"grid_members":[)";
    for (int m = 0; m < 2; ++m)
      list += (m > 0 ? R"(,{"user_id":")" : R"({"user_id":")") + QByteArray::number(30000000 + (i * 2 + m) % 50000) + R"("})";
    list += "]}";
  }
  return list + "]}";
}

void BM_TitleSnapshotGroups(benchmark::State& state) {
  bench::benchApplication("bulk_views_bench");
  const int count = int(state.range(0));
  for (auto _ : state) {
    SignedIn signedIn([&](PeerThread& peer) { peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, groupsJson(count))); });
    if (!signedIn.ready()) {
      state.SkipWithError("not signed in");
      return;
    }
    TitleCache* titles = signedIn.account()->titleCache();
    if (!waitFor([&] { return titles->titleBook().groupOrder.size() == size_t(count); }, 120000)) {
      state.SkipWithError("groups not loaded");
      return;
    }
    // The snapshot the list itself caused is stored by then.
    settle(4000);
    bench::LoadWatch watch;
    watch.start();
    titles->setUserSummary(QStringLiteral("20002"), QStringLiteral("Bob"));
    // The change's own turn (what shows the name) is no turn of the snapshot's.
    watch.loaded();
    watch.restartTurns();
    settle(4000);
    watch.stop();
    watch.report(state);

    QElapsedTimer clock;
    clock.start();
    TitleSnapshotState taken = titles->snapshotState();
    state.counters["state_copy_ms"] = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    (void)nameSnapshotGrids(*titles, taken, -1);
    state.counters["grid_names_ms"] = double(clock.nsecsElapsed()) / 1e6;
    MessageStore* store = signedIn.account()->messageStore();
    const std::string stored = store->meta(kTitleSnapshotKey);
    state.counters["snapshot_mb"] = double(stored.size()) / (1024.0 * 1024.0);
    state.counters["stored_current"] = stored == titleSnapshotText(taken).toStdString() ? 1.0 : 0.0;
    // The former way, for comparison: made and written in one turn of the GUI thread.
    clock.restart();
    const bool written = store->setMeta(kTitleSnapshotKey, titles->snapshot().toStdString());
    state.counters["whole_on_gui_ms"] = written ? double(clock.nsecsElapsed()) / 1e6 : -1.0;

    // A group renamed: the service says its information changed and the lists are asked for
    // again, the renamed one among the same 100,000.
    settle(1000);
    const QString renamedId = QStringLiteral("g_") + QString::number(70000000 + count / 2);
    signedIn.peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, groupsJson(count, "A renamed group")));
    bench::GuiTurns turns;
    turns.start();
    clock.restart();
    signedIn.account()->pushDispatcher()->handlePush(QStringLiteral("group_info_changed"));
    const bool shown = waitFor([&] { return titles->convTitle(renamedId) == QLatin1String("A renamed group"); }, 120000);
    state.counters["rename_shown_ms"] = shown ? double(clock.nsecsElapsed()) / 1e6 : -1.0;
    // Until the snapshot that follows is written (a while after the change, named a slice per turn).
    TitleSnapshotStore* snapshots = signedIn.account()->titleSnapshotStore();
    const int writtenBefore = snapshots->written();
    (void)waitFor([&] { return snapshots->written() > writtenBefore; }, 60000);
    settle(200);
    turns.stop();
    state.counters["rename_longest_turn_ms"] = turns.longestMs();
    state.counters["rename_longest_turn_cpu_ms"] = turns.longestCpuMs();
    state.counters["rename_stored"] = store->meta(kTitleSnapshotKey).find("A renamed group") != std::string::npos ? 1.0 : 0.0;
  }
}
BENCHMARK(BM_TitleSnapshotGroups)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

v1::Message incoming(quint64 seq) {
  v1::Message message;
  message.set_conv_id(kChat.toStdString());
  message.set_conv_type(v1::CONV_SINGLE);
  message.set_seq(seq);
  message.set_sender_id("20002");
  // Appended, not "c" + to_string(): GCC 12 warns falsely (-Wrestrict) on that sum.
  std::string clientId = "c";
  clientId += std::to_string(seq);
  message.set_client_msg_id(clientId);
  message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
  message.set_type(v1::MSG_TEXT);
  message.mutable_text()->set_text("message number " + std::to_string(seq) + " with a few more words in it");
  return message;
}

void BM_OpenChatPushes(benchmark::State& state) {
  bench::benchApplication("bulk_views_bench");
  const int count = int(state.range(0));
  for (auto _ : state) {
    SignedIn signedIn([](PeerThread&) {});
    if (!signedIn.ready() || !signedIn.online()) {
      state.SkipWithError("not signed in");
      return;
    }
    MainWindow* window = signedIn.account()->mainWindow();
    window->showConversation(kChat);
    MessageListView* list = window->chatPanel()->messageList();
    const auto pushUpTo = [&](quint64 last, quint64 from) {
      for (quint64 seq = from; seq <= last; ++seq) {
        signedIn.peer.push(incoming(seq));
        if (seq % 20 == 0) QCoreApplication::processEvents();
      }
      return waitFor([&] { return list->newestSeq() == last; }, 120000);
    };
    const quint64 half = quint64(count / 2);
    if (!pushUpTo(half, 1)) {
      state.SkipWithError("the first half was not shown");
      return;
    }
    settle(500);
    // Every thread's arena, the peer's too.
    const auto heapNow = [] {
      const struct mallinfo2 m = mallinfo2();
      return double(m.uordblks + m.hblkhd);
    };
    const double heapBefore = heapNow();
    const long long before = bench::statusKb("VmRSS:");
    if (!pushUpTo(quint64(count), half + 1)) {
      state.SkipWithError("the second half was not shown");
      return;
    }
    settle(500);
    const long long after = bench::statusKb("VmRSS:");
    state.counters["kb_per_message"] = double(after - before) / double(count - half);
    state.counters["heap_b_per_message"] = (heapNow() - heapBefore) / double(count - half);
    state.counters["rows"] = double(list->rowCount());
  }
}
BENCHMARK(BM_OpenChatPushes)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
