// Group call media against the local media server on 127.0.0.1, with fake devices.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "desktop/calls/media/rtc/livekit_media.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "tests/desktop/calls/rtc_fakes.h"
#include "tests/support/livekit_peer.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::LiveKitPeer;

// Runs the Qt event loop on this thread until the condition holds or ms have passed. The condition
// is tested before the clock, so one that already holds returns true without handling an event,
// and the last batch of events still counts.
bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// One person in a call, with fake devices and a record of what the media object signalled. The
// signal handlers capture this, so a Member must stay where it was built and can't be moved into a
// container.
struct Member {
  QString identity;
  // A QPointer doesn't own the fake; it turns null if the fake is destroyed.
  QPointer<FakeAudioIo> audio;
  QPointer<FakeVideoSource> camera;
  std::unique_ptr<LiveKitMedia> media;
  int connected = 0;
  QStringList failures;
  // Frames counted by the identity they came from. The member's own identity appears here too, for
  // the local preview.
  QHash<QString, int> framesFrom;
  QList<QStringList> speaking;

  // The tone is the frequency this member's fake microphone gives. Tests give each member a
  // different one, so a voice can be told apart in what another member plays.
  Member(const QString& id, double tone) : identity(id) {
    audio = new FakeAudioIo(tone);
    camera = new FakeVideoSource();
    media = std::make_unique<LiveKitMedia>(nullptr, audio, camera);
    QObject::connect(media.get(), &GroupCallMedia::connected, [this] { ++connected; });
    QObject::connect(media.get(), &GroupCallMedia::failed, [this](const QString& reason) { failures.append(reason); });
    QObject::connect(media.get(), &GroupCallMedia::videoFrame,
                     [this](const QString& user, const QImage&) { ++framesFrom[user]; });
    QObject::connect(media.get(), &GroupCallMedia::speakingChanged,
                     [this](const QStringList& users) { speaking.append(users); });
  }

  [[nodiscard]] QStringList participantIds() const {
    QStringList ids;
    for (const auto& p : media->participants()) ids.append(p.identity);
    // Sorted so that comparisons don't depend on the order in which people joined.
    ids.sort();
    return ids;
  }
};

class LiveKitMediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qtApp();
    RtcPeer::setTestLoopbackOnly(true);
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so machines without the plugin
    // report a skip and not a failure.
    if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
    ASSERT_TRUE(server.start());
  }

  void join(Member& member, bool camera = false) {
    // Set before join, so the video track is requested along with the audio track; the test that
    // holds back publication counts on seeing two requests.
    member.media->setCameraEnabled(camera);
    member.media->join(server.url(), member.identity);
  }

  LiveKitPeer server;
};

TEST_F(LiveKitMediaTest, PublishesAndSubscribesWhilePeopleJoinAndLeave) {
  Member a(QStringLiteral("u_alice"), 600);
  Member b(QStringLiteral("u_bob"), 1500);
  join(a, true);
  join(b);
  ASSERT_TRUE(waitUntil([&] { return a.connected == 1 && b.connected == 1; }, 5000));
  EXPECT_TRUE(server.requestProblems().isEmpty()) << server.requestProblems().join(QLatin1Char(';')).toStdString();
  ASSERT_TRUE(waitUntil([&] { return a.participantIds().size() == 1; }, 2000));
  EXPECT_EQ(a.participantIds(), QStringList{QStringLiteral("u_bob")});
  EXPECT_EQ(b.participantIds(), QStringList{QStringLiteral("u_alice")});

  // Generous: with every test program running at once the first packets may come late.
  ASSERT_TRUE(waitUntil([&] { return b.audio->played.size() >= 24000 && b.framesFrom.value(a.identity) >= 1; }, 12000))
      << "audio " << b.audio->played.size() << " frames " << b.framesFrom.value(a.identity);
  // Bob must hear Alice's 600 tone at least 20 times stronger than 1500, which is his own, so his
  // microphone must not come back to him. The check on Alice's side is the mirror image.
  EXPECT_GT(goertzel(b.audio->played, 600), 20 * goertzel(b.audio->played, 1500));
  EXPECT_GE(a.framesFrom.value(a.identity), 1) << "the local preview";
  ASSERT_TRUE(waitUntil([&] { return a.audio->played.size() >= 24000; }, 3000));
  EXPECT_GT(goertzel(a.audio->played, 1500), 20 * goertzel(a.audio->played, 600));

  // Attached just before leave, so it counts only failures signalled from that point on.
  QSignalSpy bFailed(b.media.get(), &GroupCallMedia::failed);
  b.media->leave();
  ASSERT_TRUE(waitUntil([&] { return a.participantIds().isEmpty(); }, 3000));
  EXPECT_EQ(server.leaveRequests(), 1);
  // One more round of events lets a queued failure arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(bFailed.count(), 0) << "leave is silent";
  EXPECT_TRUE(a.failures.isEmpty());
}

// A member without a microphone says so once joined, still hears the others, and says so again
// when a microphone comes.
TEST_F(LiveKitMediaTest, AMemberWithoutAMicrophoneSaysSoAndStillHears) {
  Member a(QStringLiteral("u_talks"), 600);
  Member b(QStringLiteral("u_mute"), 1500);
  // Set before the join, because the missing microphone is reported as part of joining.
  b.audio->microphone = false;
  QList<bool> changes;
  QObject::connect(b.media.get(), &GroupCallMedia::microphoneChanged,
                   [&changes](bool available) { changes.append(available); });
  join(a);
  join(b);
  ASSERT_TRUE(waitUntil([&] { return a.connected == 1 && b.connected == 1; }, 5000));
  EXPECT_EQ(changes, QList<bool>{false});
  ASSERT_TRUE(waitUntil([&] { return b.audio->played.size() >= 24000; }, 12000)) << b.audio->played.size();
  EXPECT_GT(goertzel(b.audio->played, 600), 20 * goertzel(b.audio->played, 1500));
  b.audio->setMicrophone(true);
  // No events are handled after setMicrophone, so the change has to reach the listener within that
  // call.
  EXPECT_EQ(changes, (QList<bool>{false, true}));
}

TEST_F(LiveKitMediaTest, MixesTwoVoicesForAThirdPerson) {
  Member a(QStringLiteral("u_a"), 500);
  Member b(QStringLiteral("u_b"), 1700);
  Member c(QStringLiteral("u_c"), 3100);
  join(a);
  join(b);
  ASSERT_TRUE(waitUntil([&] { return a.connected && b.connected; }, 6000));
  c.audio->stop();
  join(c);
  ASSERT_TRUE(waitUntil([&] { return c.connected == 1 && c.audio->played.size() >= 96000; }, 8000))
      << c.audio->played.size();
  // At least 96000 bytes have been played and only the last 48000 are measured, which leaves out
  // the start, where one of the voices may not have arrived yet.
  const QByteArray heard = c.audio->played.right(48000);
  // Nobody sends 1100: the tones are 500, 1700 and 3100. Its strength is the floor that both
  // voices must exceed 20 times.
  const double noise = goertzel(heard, 1100);
  EXPECT_GT(goertzel(heard, 500), 20 * noise);
  EXPECT_GT(goertzel(heard, 1700), 20 * noise);
}

// When someone leaves, the server takes their stream away and the listener's mix drops their queue
// at once, instead of playing what was left of it and keeping the queue until the call ends.
TEST_F(LiveKitMediaTest, AVoiceThatLeftLeavesTheMixAtOnce) {
  Member a(QStringLiteral("u_stay"), 500);
  Member b(QStringLiteral("u_go"), 1700);
  Member c(QStringLiteral("u_hear"), 3100);
  join(a);
  join(b);
  ASSERT_TRUE(waitUntil([&] { return a.connected && b.connected; }, 6000));
  c.audio->stop();
  join(c);
  ASSERT_TRUE(waitUntil([&] { return c.connected == 1 && c.media->mixedSources() == 2; }, 12000))
      << c.media->mixedSources();
  b.media->leave();
  EXPECT_TRUE(waitUntil([&] { return c.media->mixedSources() == 1; }, 4000)) << c.media->mixedSources();
  // The participant list and the mix are checked apart, since each has to drop the leaver.
  EXPECT_TRUE(waitUntil([&] { return c.participantIds() == QStringList{QStringLiteral("u_stay")}; }, 2000));
  // The one who stays is still heard.
  const int before = c.audio->played.size();
  // Waits for 48000 new bytes and then measures only the last 24000, so sound played around the
  // departure doesn't count.
  EXPECT_TRUE(waitUntil([&] { return c.audio->played.size() >= before + 48000; }, 4000));
  EXPECT_GT(goertzel(c.audio->played.right(24000), 500), 20 * goertzel(c.audio->played.right(24000), 1700));
  EXPECT_TRUE(c.failures.isEmpty());
}

TEST_F(LiveKitMediaTest, CameraOffBeforePublicationIsReportedMuted) {
  Member a(QStringLiteral("u_cam"), 700);
  // The server now holds track requests until releaseTracks, which opens a gap between asking for
  // a track and having it confirmed.
  server.publishTracks = false;
  join(a, true);
  // Both tracks requested, neither confirmed yet.
  ASSERT_TRUE(waitUntil([&] { return server.heldTracks(a.identity) == 2; }, 3000));
  // A mute request names the track by the id the server gives it, and there is none yet. The
  // change has to be remembered and sent once the track is published.
  a.media->setCameraEnabled(false);
  server.releaseTracks();
  ASSERT_TRUE(waitUntil([&] { return !server.muteRequests(a.identity).isEmpty(); }, 3000));
  const auto mutes = server.muteRequests(a.identity);
  // Exactly one request: the camera track is muted and the audio track, which didn't change, sends
  // nothing.
  ASSERT_EQ(mutes.size(), 1);
  EXPECT_TRUE(mutes.first().second);
  EXPECT_FALSE(a.camera->running());
}

TEST_F(LiveKitMediaTest, SpeakersFollowTheServerInOrder) {
  Member a(QStringLiteral("u_x"), 700);
  Member b(QStringLiteral("u_y"), 900);
  join(a);
  join(b);
  ASSERT_TRUE(waitUntil([&] { return a.participantIds().size() == 1; }, 4000));
  // Each message carries changes and not the whole list, and a leading ! marks someone who
  // stopped. The list goes x, then x y; naming x again moves it to the end, giving y x, and the
  // unknown u_nobody adds nothing; !u_x then leaves y.
  server.sendSpeakers({QStringLiteral("u_x")});
  server.sendSpeakers({QStringLiteral("u_y")});
  server.sendSpeakers({QStringLiteral("u_x"), QStringLiteral("!u_nobody")});
  server.sendSpeakers({QStringLiteral("!u_x")});
  ASSERT_TRUE(waitUntil([&] { return a.speaking.size() == 4; }, 3000)) << a.speaking.size();
  EXPECT_EQ(a.speaking[0], QStringList({QStringLiteral("u_x")}));
  EXPECT_EQ(a.speaking[1], QStringList({QStringLiteral("u_x"), QStringLiteral("u_y")}));
  EXPECT_EQ(a.speaking[2], QStringList({QStringLiteral("u_y"), QStringLiteral("u_x")}));
  EXPECT_EQ(a.speaking[3], QStringList({QStringLiteral("u_y")}));
}

TEST_F(LiveKitMediaTest, EveryFailureHasItsReason) {
  // Either function may be empty. Without act the test doesn't wait for the connection, because
  // those failures come before there is one.
  struct Case {
    const char* name;
    std::function<void(LiveKitPeer&, Member&)> arrange;  // before join
    std::function<void(LiveKitPeer&, Member&)> act;      // once joined
    QString reason;
  };
  const Case cases[] = {
      {"socket dropped", {}, [](LiveKitPeer& s, Member& m) { s.dropSocket(m.identity); }, QStringLiteral("signal_closed")},
      {"server leave", {}, [](LiveKitPeer& s, Member& m) { s.sendLeave(m.identity); }, QStringLiteral("server_leave")},
      {"signal message past the bound",
       {},
       [](LiveKitPeer& s, Member& m) {
         // One byte over the bound is enough to end the call.
         s.sendRaw(m.identity, QByteArray(qsizetype(LiveKitMedia::kMaxSignalBytes) + 1, 'x'));
       },
       QStringLiteral("signal_closed")},
      {"publisher never answered", [](LiveKitPeer& s, Member&) { s.answerPublisher = false; }, {},
       QStringLiteral("ice_failed")},
      {"silent socket",
       [](LiveKitPeer& s, Member&) {
         // The publisher is left unanswered as well, so the call never connects, and the short
         // ping interval lets the silence be noticed within the wait.
         s.answerPings = false;
         s.answerPublisher = false;
         s.pingIntervalSeconds = 1;
       },
       {}, QStringLiteral("signal_closed")},
  };
  for (const Case& c : cases) {
    // A fresh server for each case, so switches set by one arrange don't carry over to the next.
    LiveKitPeer local;
    ASSERT_TRUE(local.start());
    Member m(QStringLiteral("u_f"), 800);
    // Only the ice_failed case is meant to run into this limit. The others get 8000, longer than
    // the 6000 allowed for the failure below, so their own cause should end the call first.
    m.media->setTimeLimits(c.reason == QLatin1String("ice_failed") ? 1500 : 8000, 0);
    if (c.arrange) c.arrange(local, m);
    m.media->join(local.url(), m.identity);
    // The server must know the identity before act can drop, write to or dismiss that member's
    // socket.
    ASSERT_TRUE(waitUntil([&] { return local.identities().contains(m.identity); }, 3000)) << c.name;
    if (c.act) {
      ASSERT_TRUE(waitUntil([&] { return m.connected == 1; }, 5000)) << c.name;
      c.act(local, m);
    }
    EXPECT_TRUE(waitUntil([&] { return !m.failures.isEmpty(); }, 6000)) << c.name;
    // Another round of events gives a second failure the chance to show; the comparison below
    // accepts exactly one reason.
    QCoreApplication::processEvents();
    EXPECT_EQ(m.failures, QStringList{c.reason}) << c.name;
  }
}

TEST_F(LiveKitMediaTest, AServerThatNeverUpgradesEndsTheJoin) {
  Member m(QStringLiteral("u_wait"), 800);
  // With a server that stays silent, this limit is what ends the join, and the reason is the same
  // as for a dropped socket.
  m.media->setTimeLimits(800, 0);
  m.media->join(server.silentUrl(), m.identity);
  EXPECT_TRUE(waitUntil([&] { return !m.failures.isEmpty(); }, 4000));
  EXPECT_EQ(m.failures, QStringList{QStringLiteral("signal_closed")});
}

TEST_F(LiveKitMediaTest, PingIntervalComesFromTheJoinResponse) {
  struct Case {
    int seconds;
    int expectedMs;
  };
  // An interval of 0 in the join response falls back to 10000 ms; 5 seconds becomes 5000.
  for (const Case c : {Case{0, 10000}, Case{5, 5000}}) {
    LiveKitPeer local;
    ASSERT_TRUE(local.start());
    local.pingIntervalSeconds = c.seconds;
    Member m(QStringLiteral("u_p"), 800);
    m.media->join(local.url(), m.identity);
    // With 5 the wait ends when the interval leaves its default. With 0 it stays at 10000, so
    // being connected is the sign that the response has been read.
    ASSERT_TRUE(waitUntil([&] { return m.media->pingIntervalMs() != 10000 || m.connected; }, 4000));
    EXPECT_EQ(m.media->pingIntervalMs(), c.expectedMs);
    m.media->leave();
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
