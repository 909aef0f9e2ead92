// Work that a signed-in controller (against the local test peer) does for things the user did not
// change, and what a hostile avatar costs it.
// - Decodes of avatar and background pictures caused by 50 finished downloads of unrelated files.
//   Goal: 0. The picture reader counts every decode; the main window is painted before and after,
//   so a cleared avatar cache or a background applied again would show as decodes.
// - `forgetChatUnlocks` with 20 recorded chat panels, 10 of them locked and unlocked. Goal: <= 16 ms.
// - A friend's avatar becomes a PNG of about 0.4 MB that declares 11000 x 11000 pixels, until the
//   conversation list paints it: the longest GUI-thread turn (goal < 16.7 ms) and the growth of the
//   resident memory at its peak (goal < 50 MB).

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_app.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/security/chat_lock_gate.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// The body the peer answers a token refresh with. Both expiries are absolute times in ms, one hour
// and one day after the call. A double holds them exactly, since ms since the epoch stay far below
// 2^53.
QByteArray tokens() {
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a2")},
                                   {QStringLiteral("refresh_token"), QStringLiteral("r2")},
                                   {QStringLiteral("access_expire_ms"), now + 3'600'000},
                                   {QStringLiteral("refresh_expire_ms"), now + 86'400'000}})
      .toJson(QJsonDocument::Compact);
}

// Puts the rows under the one key the route's reader looks for. Conversations also carry
// `has_more` = false, which ends the listing after this page, so the sync has the full list from
// one answer.
QByteArray envelopeList(const char* key, const QJsonArray& rows) {
  QJsonObject data{{QLatin1String(key), rows}};
  if (QLatin1String(key) == QLatin1String("conversations")) data.insert(QStringLiteral("has_more"), false);
  return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

// A signed-in controller over the test peer (with its file service) and a data folder of its own.
struct SignedIn {
  // Prepares routes, stored session and options first, and only then starts the controller, which
  // may ask for any of them at once. If the peer does not start, `app` stays null and `ready`
  // false, so a caller has to check `ready` before it touches `app`.
  explicit SignedIn(const QJsonArray& conversations, const QJsonArray& groups) {
    if (!peer.start()) return;
    files = std::make_unique<test::FakeFileService>(peer);
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, envelopeList("conversations", conversations)));
    peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, envelopeList("groups", groups)));
    peer.route("POST", "/v1/auth/refresh", PeerResponse::envelope(0, tokens()));
    peer.route("POST", "/v1/auth/logout", PeerResponse::envelope(0));
    peer.route("POST", "/v1/chat-lock/verify", PeerResponse::envelope(0));
    // Stored before the controller is made, which gets the same credential store and so finds a
    // user to sign in. The expiries lie ahead of the clock, so the session is still valid for the
    // length of a run.
    Session session;
    session.user_id = QStringLiteral("10001");
    session.nickname = QStringLiteral("Ann");
    session.access_token = QStringLiteral("a");
    session.refresh_token = QStringLiteral("r");
    session.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    session.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
    (void)saveSession(credentials, session);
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
    app = std::make_unique<AppController>(options, credentials, i18n);
    app->start();
    // The account and its sync come into being while the wait runs, hence the null checks on each
    // try. The sizes have to match exactly: with 20 rows served, 19 known conversations keep it
    // waiting, for 20 s at most.
    ready = TestPeer::waitFor(
        [&] {
          return app->account() && app->account()->conversationSync() && app->account()->conversationSync()->conversationIds().size() == conversations.size();
        },
        20000);
    // Also requires the store and the main window, because the benchmarks dereference both without
    // checks of their own once `ready` is true.
    ready = ready && app->account() && app->account()->engineHost() && app->account()->engineHost()->store() &&
            app->account()->mainWindow();
  }

  // The order of these members matters. `credentials` takes its path from `dir`, so `dir` has to
  // come first; and as destruction runs backwards, the controller goes while the texts,
  // credentials, peer and folder it was given still exist.
  QTemporaryDir dir;
  TestPeer peer;
  std::unique_ptr<test::FakeFileService> files;
  CredentialStore credentials{QStringLiteral("com.pellumo.bench"), dir.filePath(QStringLiteral("credentials")), true};
  I18n i18n;
  std::unique_ptr<AppController> app;
  bool ready = false;
};

// Writes a PNG of one flat colour and gives back its path, or an empty string when saving failed.
QString writeCounted(const QString& path, QColor colour, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image.save(path, "PNG") ? path : QString();
}

// The condition is never true, so the wait lasts its full `ms` while events are handled; it gives
// timers, queued results and paints time to happen.
void settle(int ms) { TestPeer::waitFor([] { return false; }, ms); }

// Shows the window until its pictures have been read, then compares the decode counter before and
// after a batch of downloads that concern none of them.
void BM_DecodesAfterUnrelatedDownloads(benchmark::State& state) {
  constexpr int kGroups = 6;
  constexpr int kDownloads = 50;
  QJsonArray conversations;
  QJsonArray groups;
  for (int i = 1; i <= kGroups; ++i) {
    const QString convId = QStringLiteral("g_%1").arg(i);
    QJsonObject row{
        {QStringLiteral("conv_id"), convId}, {QStringLiteral("conv_type"), 2}, {QStringLiteral("version"), 1}};
    // Only the first group has a background, and it is the chat opened below, so a background
    // applied again would have a picture to decode.
    if (i == 1) row.insert(QStringLiteral("background_file_id"), QStringLiteral("bg1"));
    conversations.append(row);
    groups.append(QJsonObject{{QStringLiteral("conv_id"), convId},
                              {QStringLiteral("name"), QStringLiteral("Group %1").arg(i)},
                              {QStringLiteral("member_count"), 3},
                              {QStringLiteral("avatar_file_id"), QStringLiteral("av%1").arg(i)}});
  }
  SignedIn signedIn(conversations, groups);
  if (!signedIn.ready) {
    state.SkipWithError("not signed in");
    return;
  }
  AppController& app = *signedIn.app;
  MessageStore& store = *app.account()->engineHost()->store();
  const QString folder = signedIn.dir.filePath(QStringLiteral("pictures"));
  QDir().mkpath(folder);
  for (int i = 1; i <= kGroups; ++i) {
    const QString path = writeCounted(folder + QStringLiteral("/av%1.png").arg(i), Qt::darkCyan, QSize(96, 96));
    // Recorded as already on disk before the window is shown, so the avatars need no download and
    // `finished` counts the unrelated files alone.
    store.setLocalFile(QStringLiteral("av%1").arg(i).toStdString(), path.toStdString());
  }
  const QString background = writeCounted(folder + QStringLiteral("/bg1.png"), Qt::darkGreen, QSize(800, 600));
  store.setLocalFile("bg1", background.toStdString());
  for (int i = 0; i < kDownloads; ++i) {
    // The ids u0 to u49 match no avatar or background id. The fill letter repeats after 26 files:
    // file 27 holds 2048 times 'b', as 27 % 26 = 1.
    signedIn.files->addFile(QStringLiteral("u%1").arg(i), QByteArray(2048, char('a' + i % 26)));
  }

  MainWindow* window = app.account()->mainWindow();
  window->resize(1000, 700);
  window->show();
  window->showConversation(QStringLiteral("g_1"));
  // The group avatars in the list and the background of the open chat, once.
  TestPeer::waitFor(
      [&] { return app.account() && app.account()->titleCache() && !app.avatars()->resolveAvatarOwner(QStringLiteral("g_3")).isEmpty(); }, 8000);
  // The first wait lets the list ask for its pictures, the loader then finishes reading them, and
  // the second wait lets the results reach the widgets before the grab paints them. A decode left
  // over from here would be counted against the downloads.
  settle(400);
  (void)PictureLoader::shared().waitForIdle(10'000);
  settle(50);
  (void)window->grab();
  // Reported apart from the result. If it were 0, no picture had been read at all, and 0 decodes
  // afterwards would prove nothing.
  const quint64 atStart = PictureReader::decodeCount();

  int finished = 0;
  // Connected before the first download is asked for, so that no finish is missed.
  QObject::connect(app.account()->downloader(), &MediaDownloader::finished, [&finished] { ++finished; });
  quint64 after = 0;
  for (auto _ : state) {
    const quint64 before = PictureReader::decodeCount();
    for (int i = 0; i < kDownloads; ++i) {
      (void)app.account()->downloader()->download(QStringLiteral("u%1").arg(i), QStringLiteral("file-%1.bin").arg(i));
    }
    // Gives up after 20 s without failing the run; `downloads_finished` below 50 then tells that
    // the decode count covers only part of the batch.
    TestPeer::waitFor([&] { return finished >= kDownloads; }, 20000);
    // Past the avatars' 200 ms coalescing, then everything painted again.
    settle(400);
    (void)window->grab();
    (void)PictureLoader::shared().waitForIdle(10'000);
    after = PictureReader::decodeCount() - before;
  }
  state.counters["decodes_at_start"] = double(atStart);
  state.counters["downloads_finished"] = finished;
  state.counters["decodes"] = double(after);
}
// Fixed at one pass: `finished` is not set back, so a second pass would find 50 already reached
// and not wait for its own downloads.
BENCHMARK(BM_DecodesAfterUnrelatedDownloads)->Unit(benchmark::kMillisecond)->Iterations(1);

// Ben's avatar becomes a PNG that declares 11000 x 11000 pixels, as a friend-changed push leaves it:
// from the change until the conversation list has painted the avatar.
void BM_HugeAvatarOfAFriend(benchmark::State& state) {
  // Joins the signed-in user's id, 10001, with the friend's, 20002, whose avatar is changed and
  // looked up below.
  const QString chat = QStringLiteral("s_10001_20002");
  SignedIn signedIn(QJsonArray{QJsonObject{{QStringLiteral("conv_id"), chat},
                                           {QStringLiteral("conv_type"), 1},
                                           {QStringLiteral("version"), 1}}},
                    QJsonArray());
  if (!signedIn.ready) {
    state.SkipWithError("not signed in");
    return;
  }
  AppController& app = *signedIn.app;
  MessageStore& store = *app.account()->engineHost()->store();
  // Small as a file, but 11000 x 11000 are 121 million pixels: at 4 bytes each a full decode would
  // take 484 MB, nearly ten times the memory goal.
  const QByteArray png = test::bandedPng({11000, 11000});
  const QString path = test::writeBytes(signedIn.dir.filePath(QStringLiteral("huge.png")), png);
  // The file is known locally beforehand, so no download falls into the measured time.
  store.setLocalFile("f-huge", path.toStdString());
  MainWindow* window = app.account()->mainWindow();
  window->resize(1000, 700);
  window->show();
  // The window's first layout and paint are done before the clocks start, so that their long turns
  // are not taken for the avatar's.
  settle(400);
  (void)window->grab();

  // A 5 ms ticker: the longest gap between its ticks is the longest time the GUI thread was busy;
  // the GUI thread's CPU time between two ticks is the same without the machine's other load.
  QElapsedTimer gap;
  double longest = 0;
  double longestCpu = 0;
  double cpuAtTick = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    // An idle loop already reads about 5 ms here, the ticker's own interval. A turn that blocks
    // for 30 ms holds the next tick back and so reads at least 30.
    longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
    gap.restart();
    const double cpu = bench::threadCpuSeconds();
    // CPU seconds turned into ms: 0.012 s used since the last tick count as 12.
    longestCpu = std::max(longestCpu, (cpu - cpuAtTick) * 1e3);
    cpuAtTick = cpu;
  });
  AvatarImages* images = AvatarImages::instance();
  double shownMs = 0;
  qint64 growthKb = 0;
  bool shown = false;
  for (auto _ : state) {
    (void)test::resetPeakResident();
    // Read after the peak was reset and before the avatar changes, so the peak less this value is
    // the growth of this pass.
    const qint64 residentKb = test::residentKb();
    QElapsedTimer total;
    total.start();
    // The gap and the CPU mark start right before the ticker; otherwise the first tick would count
    // the setup as a busy turn.
    gap.start();
    cpuAtTick = bench::threadCpuSeconds();
    ticker.start();
    app.account()->titleCache()->addUnknownUser(QStringLiteral("20002"), QStringLiteral("f-huge"));
    shown = TestPeer::waitFor(
        [&] {
          if (images->ownerImage(QStringLiteral("20002")).isNull()) return false;
          // `repaint` paints at once instead of queueing an update, so the time taken after the
          // wait includes painting the avatar.
          window->repaint();
          return true;
        },
        30'000);
    shownMs = double(total.nsecsElapsed()) / 1e6;
    // The repaint ran inside the wait, and its gap is recorded only by the next tick; stopping the
    // ticker right away would lose that turn.
    settle(100);
    ticker.stop();
    growthKb = test::peakResidentKb() - residentKb;
  }
  // When this is 0, `shown_ms` is merely the 30 s limit of the wait and no result.
  state.counters["shown"] = shown ? 1 : 0;
  state.counters["shown_ms"] = shownMs;
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
  state.counters["peak_growth_mb"] = double(growthKb) / 1024.0;
  state.counters["file_kb"] = double(png.size()) / 1024.0;
}
BENCHMARK(BM_HugeAvatarOfAFriend)->Unit(benchmark::kMillisecond)->Iterations(1);

// Times only the forgetting itself: each pass first unlocks the ten locked chats with the clock
// paused, and afterwards counts the gates that are back.
void BM_ForgetChatUnlocks(benchmark::State& state) {
  constexpr int kPanels = 20;
  QJsonArray conversations;
  QStringList ids;
  for (int i = 0; i < kPanels; ++i) {
    const QString convId = QStringLiteral("s_10001_%1").arg(20000 + i);
    ids << convId;
    QJsonObject row{
        {QStringLiteral("conv_id"), convId}, {QStringLiteral("conv_type"), 1}, {QStringLiteral("version"), 1}};
    // Even indexes are locked, 0 to 18, which makes ten. The unlocking below steps by 2 and waits
    // for `kPanels / 2`, so the three have to change together.
    if (i % 2 == 0) row.insert(QStringLiteral("chat_lock"), true);
    conversations.append(row);
  }
  SignedIn signedIn(conversations, QJsonArray());
  if (!signedIn.ready) {
    state.SkipWithError("not signed in");
    return;
  }
  AppController& app = *signedIn.app;
  // Declared after `signedIn`, so the panels are destroyed before the controller and the texts
  // they were made with.
  std::vector<std::unique_ptr<ChatPanel>> panels;
  for (int i = 0; i < kPanels; ++i) {
    panels.push_back(std::make_unique<ChatPanel>(signedIn.i18n, nullptr, false));
    panels.back()->resize(700, 600);
    app.locks()->onConversationShown(ids[i], panels.back().get());
  }
  // Every locked panel's passcode accepted, so that each forgetting gates ten panels again.
  const auto unlockAll = [&] {
    for (int i = 0; i < kPanels; i += 2) {
      ChatLockGate* gate = findChatLockGate(panels[i].get());
      // Sends the gate's own signal, as if a passcode had been entered. The peer answers every
      // verify request with code 0, so the digits do not matter.
      if (gate) emit gate->submitted(ids[i], QStringLiteral("123456"));
    }
    // The answers arrive later through the event loop, so the chats count as unlocked only once
    // all ten are listed.
    return TestPeer::waitFor([&] { return app.locks()->unlockedChats().size() == kPanels / 2; }, 8000);
  };
  int gated = 0;
  for (auto _ : state) {
    // Unlocking means ten requests to the peer, which would outweigh the call being measured.
    state.PauseTiming();
    if (!unlockAll()) {
      state.SkipWithError("not unlocked");
      break;
    }
    state.ResumeTiming();
    app.locks()->forgetChatUnlocks();
    state.PauseTiming();
    gated = 0;
    // Each panel adds 0 or 1, so 10 is expected: the locked chats gated again and the other ten
    // left open. It is read with no events handled in between, so it shows what the call did
    // before returning.
    for (const auto& panel : panels) gated += findChatLockGate(panel.get()) != nullptr;
    state.ResumeTiming();
  }
  state.counters["gated_after"] = gated;
}
// A fixed number of passes, as each one costs ten untimed round trips that the library would not
// see when choosing a count itself.
BENCHMARK(BM_ForgetChatUnlocks)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  // The peers and the controller need the application before anything else exists.
  pellumo::bench::benchApplication("avatar_decode_bench");
  // Takes the flags it knows out of `argv`; what remains is reported as unrecognized and ends the
  // program with 1 before anything is run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

