// Two one-to-one call media against each other on 127.0.0.1, with fake devices.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

#include <gst/gst.h>
#include <gst/video/video-event.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "desktop/calls/media/rtc/call_media_rtc.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "desktop/calls/media/rtc/rtc_track.h"
#include "tests/desktop/calls/rtc_fakes.h"
#include "tests/support/gallery.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// The tones differ so that a recording shows whose microphone it holds. 1500 is 2.5 times 600, so
// no harmonic of the lower tone falls on the higher one.
constexpr double kToneA = 600;
constexpr double kToneB = 1500;

// Runs the event loop in slices of up to 10 ms until `done` holds. The condition is tested before
// the clock, so one that already holds returns true with no event processed. The clock is read
// only between passes, so a condition that itself pumps events can overrun `ms`.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The condition never holds, so events are processed for the whole time and the result carries no
// news.
void pump(int ms) {
  waitFor([] { return false; }, ms);
}

// One end of the call with its fake devices and counters. The devices are held by QPointer because
// they go away with the media, which the stop test checks. The lambdas capture `this`, so a Side
// has to stay where it was constructed.
struct Side {
  QPointer<FakeAudioIo> audio;
  QPointer<FakeVideoSource> camera;
  std::unique_ptr<CallMediaRtc> media;
  int connectedCount = 0;
  int failedCount = 0;
  QImage lastRemote;
  int remoteFrames = 0;

  explicit Side(double tone) {
    audio = new FakeAudioIo(tone);
    camera = new FakeVideoSource();
    media = std::make_unique<CallMediaRtc>(nullptr, audio, camera);
    QObject::connect(media.get(), &CallMedia::connected, [this] { ++connectedCount; });
    QObject::connect(media.get(), &CallMedia::failed, [this] { ++failedCount; });
    // With no context object the lambda runs directly on the emitting thread, and the counters are
    // plain ints, so the tests rely on these signals being emitted on the thread that reads them.
    QObject::connect(media.get(), &CallMedia::remoteVideoFrame, [this](const QImage& image) {
      lastRemote = image;
      ++remoteFrames;
    });
  }
};

class CallMediaRtcTest : public ::testing::Test {
 protected:
  // Runs before any fixture object exists, so the Qt application is there when the Sides create
  // their QObjects, and the loopback switch is on before any media is made.
  static void SetUpTestSuite() {
    qtApp();
    RtcPeer::setTestLoopbackOnly(true);
  }
  // Both Sides are already constructed here; skipping only keeps the test body from running.
  void SetUp() override {
    if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
  }
  // Both switches are static and outlive the fixture. Resetting them here also covers a test that
  // an ASSERT ended early, so neither packet loss nor relay-only mode reaches the next test.
  void TearDown() override {
    RtcTrack::setTestDropEveryNth(0);
    RtcPeer::setTestRelayOnly(false);
  }

  // Offer and answer straight across; candidates too, unless the test holds A's back.
  void wire() {
    // Has to be connected before createOffer(), or the offer could be emitted with nobody
    // listening. Only A's offers and B's answers are passed on; any other type is ignored.
    QObject::connect(a.media.get(), &CallMedia::localDescription, [this](const QString& type, const QString& sdp) {
      if (type == QLatin1String("offer")) {
        // Only the offer stays back. A's candidates still go to B, which therefore gets them
        // before it has any description.
        if (holdOffer) {
          heldOffer = sdp;
          return;
        }
        b.media->acceptOffer(sdp);
      }
    });
    QObject::connect(b.media.get(), &CallMedia::localDescription, [this](const QString& type, const QString& sdp) {
      if (type == QLatin1String("answer")) a.media->applyAnswer(sdp);
    });
    QObject::connect(a.media.get(), &CallMedia::localCandidate,
                     [this](const QString& candidate, const QString& mid, int index) {
                       ++candidatesFromA;
                       b.media->addRemoteCandidate(candidate, mid, index);
                     });
    QObject::connect(b.media.get(), &CallMedia::localCandidate,
                     [this](const QString& candidate, const QString& mid, int index) {
                       a.media->addRemoteCandidate(candidate, mid, index);
                     });
  }

  // Both sides are started before A makes its offer, because wire() hands that offer straight to
  // B. The empty server list leaves only the direct path between the two.
  void startCall(bool video) {
    wire();
    a.media->setCameraEnabled(true);
    b.media->setCameraEnabled(true);
    a.media->start({}, video);
    b.media->start({}, video);
    a.media->createOffer();
  }

  // The counters only grow, so a test that reconnects passes 2 to wait for the second connection
  // instead of being satisfied by the first. The 8 seconds cover both sides together.
  bool bothConnected(int times = 1) {
    return waitFor([&] { return a.connectedCount >= times && b.connectedCount >= times; }, 8000);
  }

  Side a{kToneA};
  Side b{kToneB};
  bool holdOffer = false;
  QString heldOffer;
  int candidatesFromA = 0;
};

// Waits for 48000 bytes, which are 24000 samples of 16 bits, so that the tone measurement has
// enough sound to work on.
TEST_F(CallMediaRtcTest, CarriesAudioAndVideoBothWays) {
  startCall(true);
  ASSERT_TRUE(bothConnected());
  // A loaded machine (every test program at once) may take a while for the first key frame.
  ASSERT_TRUE(waitFor([&] { return b.audio->played.size() >= 48000 && b.remoteFrames >= 3; }, 15000))
      << "audio bytes " << b.audio->played.size() << ", frames " << b.remoteFrames;
  // Compares two strengths in the same recording, so the check does not depend on the volume. It
  // also fails if B were played its own microphone.
  EXPECT_GT(goertzel(b.audio->played, kToneA), 20 * goertzel(b.audio->played, kToneB));
  ASSERT_TRUE(waitFor([&] { return a.audio->played.size() >= 48000; }, 3000));
  EXPECT_GT(goertzel(a.audio->played, kToneB), 20 * goertzel(a.audio->played, kToneA));

  // Keeps one frame for all the checks below, as lastRemote is replaced with every new arrival.
  const QImage frame = b.lastRemote;
  ASSERT_EQ(frame.size(), QSize(640, 480));
  // The four blocks are 160 pixels wide, and the samples at x = 80, 240, 400 and 560 are their
  // centres, away from edges that video coding blurs. The distance of 60 allows for the colour
  // shift of lossy coding.
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(colourDistance(frame.pixelColor(80 + i * 160, 120), kBlockColours[i]), 60) << "block " << i;
  }
  frame.save(galleryDir() + QStringLiteral("/call_media_rtc_remote_frame.png"));
  EXPECT_TRUE(a.media->videoReady());
  EXPECT_EQ(a.failedCount + b.failedCount, 0);
}

// Muted, a side sends silence now and then, so that the peer can tell it from one that vanished.
TEST_F(CallMediaRtcTest, MicOffSilencesThePeerWhoStillHearsFromThisSide) {
  startCall(false);
  ASSERT_TRUE(bothConnected());
  // Sound has to be flowing first, or the silence measured later would prove nothing about the
  // mute.
  ASSERT_TRUE(waitFor([&] { return b.audio->playCount >= 10; }, 5000));
  a.media->setMicEnabled(false);
  // Lets audio that was sent before the mute arrive, so that it is not counted as sent by a muted
  // side.
  pump(200);
  const int countAfterOff = b.audio->playCount;
  const qsizetype bytesAfterOff = b.audio->played.size();
  pump(1500);
  EXPECT_GT(b.audio->playCount, countAfterOff) << "nothing arrives from a muted side";
  // Together with the check above this allows 1 to 19 plays in 1.5 seconds: from a count of 50,
  // anything from 51 to 69 passes.
  EXPECT_LT(b.audio->playCount, countAfterOff + 20) << "a muted side sends at a low rate";
  EXPECT_LT(b.media->silentForMs(), 1000);
  // The decoder's fade from the tone into the first silence aside.
  const QByteArray heard = b.audio->played.mid(bytesAfterOff + 2 * kCallAudioFrameBytes);
  // Two bytes make one sample. Widening to int before abs() lets -32768 count as 32768.
  const auto* samples = reinterpret_cast<const qint16*>(heard.constData());
  int loudest = 0;
  for (qsizetype i = 0; i < heard.size() / 2; ++i) loudest = std::max(loudest, std::abs(int(samples[i])));
  // Without this check an empty recording would leave `loudest` at 0 and pass as silence.
  EXPECT_FALSE(heard.isEmpty());
  EXPECT_LT(loudest, 200) << "the microphone's tone still arrives";
  a.media->setMicEnabled(true);
  // The muted stretch may have added up to 19 plays to this count, so at least 7 more have to come
  // after the microphone is back on.
  EXPECT_TRUE(waitFor([&] { return b.audio->playCount > countAfterOff + 25; }, 3000));
}

TEST_F(CallMediaRtcTest, CameraOffStopsFramesAndOnResumesThem) {
  startCall(true);
  ASSERT_TRUE(bothConnected());
  ASSERT_TRUE(waitFor([&] { return b.remoteFrames >= 1; }, 15000));
  QSignalSpy preview(a.media.get(), &CallMedia::localVideoFrame);
  a.media->setCameraEnabled(false);
  // No events run between the two calls, so the camera has to stop within setCameraEnabled()
  // itself.
  EXPECT_FALSE(a.camera->running());
  // Frames already on their way still arrive (late on a loaded machine); then the stream goes quiet.
  int framesAfterOff = b.remoteFrames;
  // Each pass compares the frame count across 400 ms. If it goes from 10 to 12 the pass fails and
  // the next one starts from 12; 12 to 12 ends the wait. framesAfterOff is renewed in each pass
  // and so ends as the final count.
  const bool quiet = waitFor([&] {
    const int seen = b.remoteFrames;
    pump(400);
    const bool still = b.remoteFrames == seen;
    framesAfterOff = b.remoteFrames;
    return still;
  }, 6000);
  ASSERT_TRUE(quiet) << "frames go on arriving with the camera off";
  // Drops the previews recorded up to now, so that only those from the quiet stretch count.
  preview.clear();
  pump(500);
  EXPECT_EQ(b.remoteFrames, framesAfterOff);
  EXPECT_EQ(preview.count(), 0);
  a.media->setCameraEnabled(true);
  EXPECT_TRUE(a.camera->running());
  EXPECT_TRUE(waitFor([&] { return b.remoteFrames > framesAfterOff + 2; }, 4000));
}

TEST_F(CallMediaRtcTest, CameraThatCannotStartReportsUnavailable) {
  // Set before startCall(), which is where the camera is turned on.
  a.camera->available = false;
  QSignalSpy unavailable(a.media.get(), &CallMedia::cameraUnavailable);
  startCall(true);
  // Read before any events are pumped, so the report has to come during startCall(), and just once
  // although the camera is enabled first and the call started after.
  EXPECT_EQ(unavailable.count(), 1);
  ASSERT_TRUE(bothConnected());
  EXPECT_TRUE(waitFor([&] { return b.audio->playCount >= 5; }, 4000)) << "audio goes on without the camera";
}

TEST_F(CallMediaRtcTest, CandidatesBeforeTheOfferAreAppliedAfterIt) {
  holdOffer = true;
  startCall(false);
  // A candidate count above zero shows that B was handed at least one candidate while the offer
  // was still held.
  ASSERT_TRUE(waitFor([&] { return !heldOffer.isEmpty() && candidatesFromA > 0; }, 5000));
  pump(100);
  EXPECT_EQ(b.connectedCount, 0);
  b.media->acceptOffer(heldOffer);
  EXPECT_TRUE(bothConnected());
}

TEST_F(CallMediaRtcTest, RestartIceGivesNewStreamsAndBothReconnect) {
  startCall(true);
  ASSERT_TRUE(bothConnected());
  const uint32_t oldA = a.media->audioSsrc();
  const uint32_t oldB = b.media->audioSsrc();
  const uint32_t oldVideoA = a.media->videoSsrc();
  // No createOffer() follows: the new offer and answer travel through the connections that wire()
  // made.
  a.media->restartIce();
  EXPECT_NE(a.media->audioSsrc(), oldA);
  EXPECT_NE(a.media->videoSsrc(), oldVideoA);
  ASSERT_TRUE(bothConnected(2));
  // B's new stream is checked only after the second connection, while A's numbers have to differ
  // as soon as restartIce() returns.
  EXPECT_NE(b.media->audioSsrc(), oldB);
  // Baselines taken after the reconnect, so media that arrived over the first connection cannot
  // satisfy the wait.
  const int played = b.audio->playCount;
  const int frames = b.remoteFrames;
  EXPECT_TRUE(waitFor([&] { return b.audio->playCount > played + 10 && b.remoteFrames > frames + 2; }, 5000))
      << "audio " << b.audio->playCount - played << ", frames " << b.remoteFrames - frames << ", back "
      << a.audio->playCount << " " << a.remoteFrames;
}

TEST_F(CallMediaRtcTest, StopThenDestructionEmitsNothing) {
  startCall(true);
  ASSERT_TRUE(bothConnected());
  // The spies start after the connection is up, so they hold only what is emitted around stop()
  // and destruction. They can still be read once the media is gone.
  QSignalSpy descriptions(a.media.get(), &CallMedia::localDescription);
  QSignalSpy candidates(a.media.get(), &CallMedia::localCandidate);
  QSignalSpy disconnected(a.media.get(), &CallMedia::disconnected);
  QSignalSpy failed(a.media.get(), &CallMedia::failed);
  QSignalSpy remote(a.media.get(), &CallMedia::remoteVideoFrame);
  QSignalSpy local(a.media.get(), &CallMedia::localVideoFrame);
  const int connected = a.connectedCount;
  const int played = a.audio->playCount;
  a.media->stop();
  EXPECT_FALSE(a.camera->running());
  EXPECT_FALSE(a.media->videoReady());
  // Gives work already queued in the event loop a chance to surface as a signal, once after stop()
  // and again after the destruction.
  pump(400);
  a.media.reset();
  pump(100);
  EXPECT_EQ(descriptions.count() + candidates.count() + disconnected.count() + failed.count() + remote.count() +
                local.count(),
            0);
  EXPECT_EQ(a.connectedCount, connected);
  EXPECT_TRUE(a.audio.isNull()) << "the audio device goes with the media";
  EXPECT_TRUE(a.camera.isNull());
  (void)played;
}

// A TURN relay on 127.0.0.1 with time-limited credentials, whose user names hold a ":".
TEST_F(CallMediaRtcTest, ConnectsThroughARelayOnly) {
  const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
  if (turnserver.isEmpty()) GTEST_SKIP() << "coturn is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Derived from the process id so that test programs running side by side rarely collide. Process
  // 50123 listens on 30123 and relays on 30124 to 30323.
  const int port = 20000 + int(QCoreApplication::applicationPid() % 20000);
  const QByteArray secret = "relay-secret";
  QProcess relay;
  relay.setProcessChannelMode(QProcess::MergedChannels);
  relay.start(turnserver, {QStringLiteral("-n"), QStringLiteral("--listening-ip=127.0.0.1"),
                           QStringLiteral("--relay-ip=127.0.0.1"), QStringLiteral("--listening-port=%1").arg(port),
                           QStringLiteral("--min-port=%1").arg(port + 1), QStringLiteral("--max-port=%1").arg(port + 200),
                           QStringLiteral("--use-auth-secret"), QStringLiteral("--static-auth-secret=") + secret,
                           QStringLiteral("--realm=pellumo"), QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"),
                           QStringLiteral("--no-cli"), QStringLiteral("--allow-loopback-peers"),
                           QStringLiteral("--userdb=") + dir.filePath(QStringLiteral("turndb")),
                           QStringLiteral("--pidfile=") + dir.filePath(QStringLiteral("pid")),
                           QStringLiteral("--log-file=stdout"), QStringLiteral("--simple-log")});
  ASSERT_TRUE(relay.waitForStarted(3000));
  QByteArray log;
  // The log is collected across reads, so a line split between two of them is still found. An
  // early exit of the relay also ends the wait, and the check below then prints the log.
  ASSERT_TRUE(waitFor([&] {
    log += relay.readAll();
    return log.contains("SQLite DB connection success") || relay.state() != QProcess::Running;
  }, 4000));
  ASSERT_EQ(relay.state(), QProcess::Running) << log.toStdString();
  pump(200);

  // The user name starts with the expiry time in Unix seconds, here one hour ahead. The password
  // is the Base64 of an HMAC-SHA1 over that name, keyed with the secret the relay was started
  // with, so the relay can compute it for itself.
  const QString user = QStringLiteral("%1:alice").arg(QDateTime::currentSecsSinceEpoch() + 3600);
  const QString credential = QString::fromLatin1(
      QMessageAuthenticationCode::hash(user.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
  const QList<IceServer> servers = {{{QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port)}, user, credential}};
  // Has to be on before the sides start. With direct paths excluded, a connection proves that the
  // relay carried it.
  RtcPeer::setTestRelayOnly(true);
  wire();
  a.media->start(servers, false);
  b.media->start(servers, false);
  a.media->createOffer();
  const bool connected = bothConnected();
  log += relay.readAll();
  EXPECT_TRUE(connected) << log.right(2000).toStdString();

  // With a wrong credential the relay refuses, and relay-only ICE has nothing else to use.
  Side c(kToneA);
  Side d(kToneB);
  QObject::connect(c.media.get(), &CallMedia::localDescription, [&](const QString& type, const QString& sdp) {
    if (type == QLatin1String("offer")) d.media->acceptOffer(sdp);
  });
  QObject::connect(d.media.get(), &CallMedia::localDescription, [&](const QString& type, const QString& sdp) {
    if (type == QLatin1String("answer")) c.media->applyAnswer(sdp);
  });
  QObject::connect(c.media.get(), &CallMedia::localCandidate,
                   [&](const QString& cand, const QString& mid, int i) { d.media->addRemoteCandidate(cand, mid, i); });
  QObject::connect(d.media.get(), &CallMedia::localCandidate,
                   [&](const QString& cand, const QString& mid, int i) { c.media->addRemoteCandidate(cand, mid, i); });
  // Only the credential changes. The user name stays valid and unexpired, so a refusal can come
  // only from the password.
  QList<IceServer> wrong = servers;
  wrong[0].credential = QStringLiteral("wrong");
  c.media->start(wrong, false);
  d.media->start(wrong, false);
  c.media->createOffer();
  // When the test passes, this takes the full 3 seconds.
  EXPECT_FALSE(waitFor([&] { return c.connectedCount > 0 || d.connectedCount > 0; }, 3000));
  c.media->stop();
  d.media->stop();
  relay.terminate();
  relay.waitForFinished(2000);
}

// The session turns a request with "all headers" into a full intra request, which the description
// does not offer; a picture-loss indication is what it offers and what a sender is to expect.
TEST(RtcTrackKeyFrames, ARequestAsksForAPictureLossIndication) {
  if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
  // allHeaders starts as TRUE, so the check at the end fails unless an event was really parsed and
  // cleared it.
  struct Seen {
    int requests = 0;
    gboolean allHeaders = TRUE;
  } seen;
  // The received stream's sink as the peer connection links it, with the session's pad above it.
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  ASSERT_NE(sink, nullptr);
  // Takes over the floating reference, so the element lives until the unref at the end of the
  // test.
  gst_object_ref_sink(sink);
  GstPad* session = gst_pad_new("src", GST_PAD_SRC);
  // The event function is a plain C callback and its lambda can capture nothing, so the counters
  // reach it through the pad.
  gst_pad_set_element_private(session, &seen);
  gst_pad_set_event_function(
      session,
      [](GstPad* pad, GstObject*, GstEvent* event) -> gboolean {
        auto* seen = static_cast<Seen*>(gst_pad_get_element_private(pad));
        if (gst_video_event_is_force_key_unit(event)) {
          ++seen->requests;
          gst_video_event_parse_upstream_force_key_unit(event, nullptr, &seen->allHeaders, nullptr);
        }
        // An event function owns the event it is given, so it has to release it on each path.
        gst_event_unref(event);
        return TRUE;
      });
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  ASSERT_EQ(gst_pad_link(session, sinkPad), GST_PAD_LINK_OK);
  // An inactive pad refuses events, so both ends are activated before the track sends its request.
  gst_pad_set_active(session, TRUE);
  gst_pad_set_active(sinkPad, TRUE);
  {
    // The scope ends the track before the pads are unlinked and the sink is released.
    RtcTrack track("video");
    track.attachSink(sink);
    track.requestKeyframe();
  }
  EXPECT_EQ(seen.requests, 1);
  EXPECT_FALSE(seen.allHeaders) << "asks for a full intra request";
  gst_pad_set_active(sinkPad, FALSE);
  gst_pad_set_active(session, FALSE);
  gst_pad_unlink(session, sinkPad);
  gst_object_unref(sinkPad);
  gst_object_unref(session);
  gst_object_unref(sink);
}

TEST_F(CallMediaRtcTest, LostVideoPacketsAreRecoveredThroughKeyFrames) {
  a.camera->noisy = true;
  startCall(true);
  ASSERT_TRUE(bothConnected());
  ASSERT_TRUE(waitFor([&] { return b.remoteFrames >= 2; }, 15000));
  // Only A sends video now: the key-frame requests counted below are B's.
  b.media->setCameraEnabled(false);
  // Loss starts only once frames have come through, so it cannot hold up the connection or the
  // first picture.
  RtcTrack::setTestDropEveryNth(40);
  pump(300);
  const int before = b.remoteFrames;
  // The counter is static and keeps growing, so only the difference from this value belongs to the
  // test.
  const uint64_t requests = RtcTrack::testKeyframeRequestsReceived();
  // Every loss breaks a frame and leaves the receiver waiting for a key frame; the encoder's own
  // key frames are as large and break as well, so frames come through only when the receiver's
  // requests reach the sender (none did when the request was sent the wrong way: 0 frames). A
  // requested key frame breaks too when a lost packet falls in it: the wait lasts until a frame
  // comes through or the sender has answered a dozen requests, about what an idle machine answers
  // in six seconds; a loaded one answers fewer in any given time.
  constexpr uint64_t kAnswered = 12;
  // The result is ignored because either condition may end the wait. If a dozen answers bring no
  // frame, the check below fails.
  waitFor([&] { return b.remoteFrames > before || RtcTrack::testKeyframeRequestsReceived() - requests >= kAnswered; },
          30000);
  EXPECT_GE(b.remoteFrames - before, 1) << "key-frame requests answered: "
                                        << RtcTrack::testKeyframeRequestsReceived() - requests;
}

}  // namespace
}  // namespace pellumo::desktop::test
