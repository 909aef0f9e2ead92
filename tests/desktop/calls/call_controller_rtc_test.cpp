// Two call controllers with real WebRTC media, their signalling relayed by the local test peer: one
// side's "signal" request becomes the other side's "call_signal" push.
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/calls/call_controller.h"
#include "desktop/calls/media/rtc/call_media_rtc.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "desktop/host/api_client.h"
#include "tests/desktop/calls/rtc_fakes.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Caller A (1001, token-a) and callee B (2002, token-b), each with fake devices; the peer relays
// their signals and answers everything else with the call.
class CallControllerRtc : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
    RtcPeer::setTestLoopbackOnly(true);
    ASSERT_TRUE(peer.start());
    apiA = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    apiB = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    apiA->setBearerToken(QStringLiteral("token-a"));
    apiB->setBearerToken(QStringLiteral("token-b"));
  }

  static CallMediaFactory factory(double tone, bool microphone, QPointer<FakeAudioIo>* keep) {
    return [tone, microphone, keep](QObject* parent) -> CallMedia* {
      auto* audio = new FakeAudioIo(tone);
      audio->microphone = microphone;
      if (keep != nullptr) *keep = audio;
      return new CallMediaRtc(parent, audio, new FakeVideoSource());
    };
  }

  // A calls B, B answers, and both connect.
  void connectCall(bool video, bool microphoneB = true) {
    a = std::make_unique<CallController>(*apiA, QStringLiteral("1001"), factory(600, true, &audioA));
    b = std::make_unique<CallController>(*apiB, QStringLiteral("2002"), factory(1500, microphoneB, &audioB));
    QObject::connect(b.get(), &CallController::remoteVideoFrame, [this](const QImage&) { ++framesAtB; });
    const QByteArray reply = "{\"call\":" + callJson("ringing", video) + ",\"ice\":[]}";
    peer.setHandler([this, reply](const PeerRequest& request) {
      if (request.path.endsWith("/signal")) {
        const bool fromA = request.header("Authorization").endsWith("token-a");
        QJsonObject push = QJsonDocument::fromJson(request.body).object();
        push.insert(QStringLiteral("call_id"), QStringLiteral("c1"));
        const QByteArray payload = QJsonDocument(push).toJson(QJsonDocument::Compact);
        CallController* to = fromA ? b.get() : a.get();
        QMetaObject::invokeMethod(to, [to, payload] { to->handlePush(QStringLiteral("call_signal"), payload); },
                                  Qt::QueuedConnection);
      }
      return PeerResponse::envelope(0, reply);
    });

    a->startCall(QStringLiteral("2002"), video);
    ASSERT_TRUE(TestPeer::waitFor([&] { return a->current() && !a->current()->callId.isEmpty(); }));
    b->handlePush(QStringLiteral("call_invite"), callJson("ringing", video));
    ASSERT_TRUE(TestPeer::waitFor([&] { return b->current() && b->current()->state == CallState::Ringing; }));
    b->accept(false);
    ASSERT_TRUE(TestPeer::waitFor([&] { return b->media() != nullptr; }));
    a->handlePush(QStringLiteral("call_accepted"), callJson("active", video));
    ASSERT_TRUE(TestPeer::waitFor(
        [&] {
          return a->current() && a->current()->state == CallState::Active && b->current() &&
                 b->current()->state == CallState::Active;
        },
        8000));
  }

  // The hang-ups A sent.
  [[nodiscard]] QList<PeerRequest> hangupsOfA() const {
    QList<PeerRequest> out;
    for (const PeerRequest& request : peer.requestsTo("/v1/calls/c1/hangup"))
      if (request.header("Authorization").endsWith("token-a")) out.append(request);
    return out;
  }

  static QByteArray callJson(const char* state, bool video) {
    QJsonObject call{{QStringLiteral("call_id"), QStringLiteral("c1")},
                     {QStringLiteral("caller_id"), QStringLiteral("1001")},
                     {QStringLiteral("callee_id"), QStringLiteral("2002")},
                     {QStringLiteral("media"), video ? QStringLiteral("video") : QStringLiteral("voice")},
                     {QStringLiteral("state"), QString::fromLatin1(state)}};
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
  }

  TestPeer peer;
  std::unique_ptr<ApiClient> apiA;
  std::unique_ptr<ApiClient> apiB;
  std::unique_ptr<CallController> a;
  std::unique_ptr<CallController> b;
  QPointer<FakeAudioIo> audioA;
  QPointer<FakeAudioIo> audioB;
  int framesAtB = 0;
};

TEST_F(CallControllerRtc, TwoControllersConnectAndCarryAudioAndVideo) {
  connectCall(true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(TestPeer::waitFor([&] { return audioB && audioB->played.size() >= 24000 && framesAtB >= 1; }, 8000))
      << (audioB ? audioB->played.size() : -1) << " " << framesAtB;
  EXPECT_GT(goertzel(audioB->played, 600), 20 * goertzel(audioB->played, 1500));
  a->hangup();
  b->hangup();
}

// B's side stops without a word (its program died): A notices from its media alone, shows the
// interruption, and ends the call with a failed hang-up once the watchdog runs out.
TEST_F(CallControllerRtc, APeerThatVanishesIsNoticedByItsSilenceAndTheCallFails) {
  connectCall(false);
  if (HasFatalFailure()) return;
  a->setMediaStallTimeout(1000);
  a->setRecoveryIntervals(2000, 100000);
  TestPeer::waitFor([] { return false; }, 1500);
  ASSERT_FALSE(a->current()->interrupted);

  b.reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return a->current()->interrupted; }, 8000));
  EXPECT_EQ(a->current()->state, CallState::Active);
  ASSERT_TRUE(TestPeer::waitFor([&] { return a->current()->state == CallState::Ended; }, 8000));
  EXPECT_EQ(a->current()->endNoticeKey, QStringLiteral("call.end_failed"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !hangupsOfA().isEmpty(); }, 8000));
  EXPECT_TRUE(QJsonDocument::fromJson(hangupsOfA().first().body).object().value(QStringLiteral("failed")).toBool());
}

// B mutes and then its program dies: while muted it still sends silence, so A holds the call; once it
// is gone, A notices from its media alone and the call fails.
TEST_F(CallControllerRtc, APeerWhoMutedAndThenVanishesIsNoticedAndTheCallFails) {
  connectCall(false);
  if (HasFatalFailure()) return;
  a->setMediaStallTimeout(1000);
  a->setRecoveryIntervals(2000, 100000);
  bool everInterrupted = false;
  QObject::connect(a.get(), &CallController::stateChanged, [&] {
    if (a->current() && a->current()->interrupted) everInterrupted = true;
  });
  b->toggleMic();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !a->current()->peerMicOn; }, 8000));
  TestPeer::waitFor([] { return false; }, 2500);
  EXPECT_FALSE(everInterrupted) << "a muted peer is still heard from";

  b.reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return a->current()->interrupted; }, 8000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return a->current()->state == CallState::Ended; }, 8000));
  EXPECT_EQ(a->current()->endNoticeKey, QStringLiteral("call.end_failed"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !hangupsOfA().isEmpty(); }, 8000));
}

// B answers without a microphone: its controller knows, A still reaches B's speaker, and once a
// microphone comes B is heard at A and no longer counted as missing one.
TEST_F(CallControllerRtc, AMicrophoneThatComesLaterIsHeardAndNoLongerMissing) {
  connectCall(false, false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(b->current()->microphoneMissing);
  EXPECT_FALSE(a->current()->microphoneMissing);
  ASSERT_TRUE(TestPeer::waitFor([&] { return audioB && audioB->played.size() >= 24000; }, 8000));
  EXPECT_GT(goertzel(audioB->played, 600), 20 * goertzel(audioB->played, 1500));
  ASSERT_TRUE(audioB);
  ASSERT_TRUE(audioA);
  const qsizetype heardBefore = audioA->played.size();
  audioB->setMicrophone(true);
  EXPECT_FALSE(b->current()->microphoneMissing);
  ASSERT_TRUE(TestPeer::waitFor([&] { return audioA->played.size() >= heardBefore + 24000; }, 8000));
  const QByteArray heard = audioA->played.mid(heardBefore);
  EXPECT_GT(goertzel(heard, 1500), 20 * goertzel(heard, 600));
  a->hangup();
  b->hangup();
}

// Without a microphone B captures nothing, yet A keeps hearing from it and the call stays whole.
TEST_F(CallControllerRtc, APeerWithoutAMicrophoneIsNoInterruption) {
  connectCall(false, false);
  if (HasFatalFailure()) return;
  a->setMediaStallTimeout(1000);
  bool everInterrupted = false;
  QObject::connect(a.get(), &CallController::stateChanged, [&] {
    if (a->current() && a->current()->interrupted) everInterrupted = true;
  });
  TestPeer::waitFor([] { return false; }, 3500);
  EXPECT_FALSE(everInterrupted);
  EXPECT_EQ(a->current()->state, CallState::Active);
  a->hangup();
  b->hangup();
}

}  // namespace
}  // namespace pellumo::desktop::test
