// The call windows' GUI-thread work at a device pixel ratio of 2: rebuilding the group call grid
// after a speaker change (16 and 4 tiles), one video frame into a 170 px tile, 16 video tiles at
// 15 frames a second, and a refresh of either window that rebuilds nothing.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>

#include <memory>

#include "bench/support/bench_app.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/group_calls.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/calls/fake_call_media.h"
#include "tests/support/test_peer.h"

namespace {

using namespace pellumo::desktop;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Loaded on the first call and kept for the rest of the run, so the windows can be given a
// reference that outlives them.
const I18n& texts() {
  static I18n i18n = [] {
    I18n loaded;
    loaded.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return loaded;
  }();
  return i18n;
}

// A 640 x 480 test pattern. The phase moves red and green, wrapping at 256: x = 250 with phase 7
// gives red 1. Blue depends on the position alone, so frames of different phase still share it.
QImage cameraFrame(int phase) {
  QImage image(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x + phase) & 0xFF, (y + phase) & 0xFF, (x ^ y) & 0xFF);
  }
  return image;
}

// A group call of `count` people, every camera on, joined through a local peer.
struct GroupCallRig {
  // Brings the call up in order: peer, API client, call list, session, window, join, roster. It
  // may stop early when the peer does not start or no media is made, so callers must check ready()
  // before using the rig.
  explicit GroupCallRig(int count, bool video) {
    pellumo::bench::benchApplication("call_windows_bench");
    if (!peer.start()) return;
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    calls = std::make_unique<GroupCalls>(*api, QStringLiteral("1000"));
    session = std::make_unique<GroupCallSession>(calls.get(), [this](QObject* parent) {
      // The session calls this factory when it wants its media, and the rig keeps a pointer to the
      // result so that benchmarks can emit its signals. The QPointer turns null if the object is
      // deleted.
      media = new pellumo::desktop::test::FakeGroupCallMedia(parent);
      return media;
    });
    QJsonArray people;
    for (int i = 0; i < count; ++i) {
      // The ids run up from 1000, the id GroupCalls was given above, so ids.at(0) is the local
      // user and ids.at(1) is someone else.
      ids.append(QString::number(1000 + i));
      people.append(QJsonObject{{"user_id", ids.last()}});
    }
    const QJsonObject call{{"call_id", "gc1"}, {"group_id", "7"}, {"media", video ? "video" : "voice"},
                           {"state", "active"}, {"participants", people}};
    const QByteArray json = QJsonDocument(call).toJson(QJsonDocument::Compact);
    // The answer is registered before joinGroup() is called, and it carries the same call object
    // as the push below.
    peer.route("POST", "/v1/group-calls/gc1/join",
               PeerResponse::envelope(0, "{\"call\":" + json + R"(,"livekit":{"url":"ws://127.0.0.1:1","token":"t"}})"));
    calls->handlePush(QStringLiteral("group_call_updated"), json);
    window = std::make_unique<GroupCallWindow>(session.get(), texts(), [](const QString&, const QString& id) { return QStringLiteral("Member ") + id; },
                                               [](const QString&) { return QStringLiteral("Team"); }, false);
    session->joinGroup(QStringLiteral("7"));
    // The result is not looked at here; ready() tests the state again.
    TestPeer::waitFor([this] { return session->state() == GroupCallSession::InCall; }, 5000);
    if (!media) return;
    QList<livekit::Participant> roster;
    for (const QString& id : ids)
      roster.append(livekit::Participant{QStringLiteral("PA_") + id, id, {}, 0,
                                         {livekit::TrackInfo{QStringLiteral("V"), 1, false, 1}}});
    // The roster is filled in before the signals go out, so a slot that reads it finds all
    // participants.
    media->roster = roster;
    emit media->participantsChanged();
    emit media->connected();
  }
  // The pointers are tested first: after an early return from the constructor the session may be
  // null, and the && chain then stops before reaching it.
  [[nodiscard]] bool ready() const { return media && window && session->state() == GroupCallSession::InCall; }

  // The order matters on destruction, which runs backwards: the window goes before the session,
  // the session before the calls, and those before the API client and the peer they were built on.
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<GroupCalls> calls;
  std::unique_ptr<GroupCallSession> session;
  std::unique_ptr<GroupCallWindow> window;
  QPointer<pellumo::desktop::test::FakeGroupCallMedia> media;
  QStringList ids;
};

void BM_UpdateTilesAfterSpeakerChange(benchmark::State& state) {
  GroupCallRig rig(int(state.range(0)), true);
  if (!rig.ready()) {
    state.SkipWithError("no call");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    // The turn is raised before use, so with 4 people the speakers are 1, 2, 3, 0 and so on. No
    // iteration names the same speaker as the one before.
    emit rig.media->speakingChanged({rig.ids.at(++turn % rig.ids.size())});
    benchmark::DoNotOptimize(rig.window->gridBuilds());
  }
}
BENCHMARK(BM_UpdateTilesAfterSpeakerChange)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ShowVideoFrame170(benchmark::State& state) {
  GroupCallRig rig(2, true);
  // The tile size follows from the window's layout. If that changes, the benchmark is skipped,
  // with the same message, instead of reporting a time under the wrong size.
  if (!rig.ready() || rig.window->tileAvatarSize() != 170) {
    state.SkipWithError("no call");
    return;
  }
  const QImage frame = cameraFrame(3);
  // Reported beside the time to show which pixel ratio the run really had.
  state.counters["dpr"] = rig.window->tileAvatar(rig.ids.at(1))->devicePixelRatioF();
  for (auto _ : state) emit rig.media->videoFrame(rig.ids.at(1), frame);
}
BENCHMARK(BM_ShowVideoFrame170)->Unit(benchmark::kMicrosecond);

// One second of 16 cameras at 15 frames each; the counter is the share of one core it took.
void BM_SixteenVideoTilesAt15Fps(benchmark::State& state) {
  GroupCallRig rig(16, true);
  if (!rig.ready() || rig.window->tileAvatarSize() != 112) {
    state.SkipWithError("no call");
    return;
  }
  // Fifteen different frames, with phases 0 to 98, are made before the loop so that drawing the
  // pattern is not counted.
  QList<QImage> frames;
  for (int i = 0; i < 15; ++i) frames.append(cameraFrame(i * 7));
  double cpu = 0;
  for (auto _ : state) {
    const double start = pellumo::bench::threadCpuSeconds();
    // One iteration sends 15 * 16 = 240 frames back to back, without pacing them over a real
    // second.
    for (const QImage& frame : frames)
      for (const QString& id : rig.ids) emit rig.media->videoFrame(id, frame);
    cpu += pellumo::bench::threadCpuSeconds() - start;
  }
  // Each iteration stands for one second of video, so CPU seconds per iteration are the share
  // directly: 0.3 s would be 30 % of a core.
  state.counters["core_share"] = benchmark::Counter(cpu / double(state.iterations()));
}
BENCHMARK(BM_SixteenVideoTilesAt15Fps)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GroupWindowRefreshWithoutRebuild(benchmark::State& state) {
  GroupCallRig rig(16, true);
  if (!rig.ready()) {
    state.SkipWithError("no call");
    return;
  }
  const int builds = rig.window->gridBuilds();
  for (auto _ : state) rig.window->refresh();
  // A rebuild during the loop would make the time mean something else, so the result is then
  // marked as an error.
  if (rig.window->gridBuilds() != builds) state.SkipWithError("rebuilt");
}
BENCHMARK(BM_GroupWindowRefreshWithoutRebuild)->Unit(benchmark::kMicrosecond);

void BM_CallWindowRefresh(benchmark::State& state) {
  pellumo::bench::benchApplication("call_windows_bench");
  TestPeer peer;
  if (!peer.start()) return;
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  CallController controller(api, QStringLiteral("1000"), [](QObject* parent) {
    return new pellumo::desktop::test::FakeCallMedia(parent);
  });
  CallWindow window(&controller, texts(), [](const QString&) { return QStringLiteral("Bo Li"); }, false);
  // The callee is the controller's own id, 1000, which makes this an incoming call. The window
  // already exists when it arrives.
  controller.handlePush(QStringLiteral("call_invite"),
                        R"({"call_id":"c1","caller_id":"2000","callee_id":"1000","media":"video","state":"ringing"})");
  if (!controller.current()) {
    state.SkipWithError("no call");
    return;
  }
  for (auto _ : state) window.refresh();
}
BENCHMARK(BM_CallWindowRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The tiles are measured at the pixel ratio of a high-density screen.
  qputenv("QT_SCALE_FACTOR", "2");
  // Qt reads the scale factor when the application is constructed, so this comes after the
  // variable is set and before any benchmark can ask for the application.
  pellumo::bench::benchApplication("call_windows_bench");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
