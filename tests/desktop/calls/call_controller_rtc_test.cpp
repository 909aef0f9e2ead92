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

QByteArray callJson(const char* state) {
  QJsonObject call{{QStringLiteral("call_id"), QStringLiteral("c1")},
                   {QStringLiteral("caller_id"), QStringLiteral("1001")},
                   {QStringLiteral("callee_id"), QStringLiteral("2002")},
                   {QStringLiteral("media"), QStringLiteral("video")},
                   {QStringLiteral("state"), QString::fromLatin1(state)}};
  return QJsonDocument(call).toJson(QJsonDocument::Compact);
}

TEST(CallControllerRtc, TwoControllersConnectAndCarryAudioAndVideo) {
  qtApp();
  if (!RtcPeer::available()) GTEST_SKIP() << "webrtcbin is not installed";
  RtcPeer::setTestLoopbackOnly(true);
  TestPeer peer;
  ASSERT_TRUE(peer.start());
  ApiClient apiA(QUrl(peer.httpUrl()), 5000);
  ApiClient apiB(QUrl(peer.httpUrl()), 5000);
  apiA.setBearerToken(QStringLiteral("token-a"));
  apiB.setBearerToken(QStringLiteral("token-b"));

  QPointer<FakeAudioIo> audioB;
  auto factory = [](double tone, QPointer<FakeAudioIo>* keep) {
    return [tone, keep](QObject* parent) -> CallMedia* {
      auto* audio = new FakeAudioIo(tone);
      if (keep != nullptr) *keep = audio;
      return new CallMediaRtc(parent, audio, new FakeVideoSource());
    };
  };
  CallController a(apiA, QStringLiteral("1001"), factory(600, nullptr));
  CallController b(apiB, QStringLiteral("2002"), factory(1500, &audioB));
  int framesAtB = 0;
  QObject::connect(&b, &CallController::remoteVideoFrame, [&](const QImage&) { ++framesAtB; });

  const QByteArray reply = "{\"call\":" + callJson("ringing") + ",\"ice\":[]}";
  peer.setHandler([&](const PeerRequest& request) {
    if (request.path.endsWith("/signal")) {
      const bool fromA = request.header("Authorization").endsWith("token-a");
      QJsonObject push = QJsonDocument::fromJson(request.body).object();
      push.insert(QStringLiteral("call_id"), QStringLiteral("c1"));
      const QByteArray payload = QJsonDocument(push).toJson(QJsonDocument::Compact);
      CallController* to = fromA ? &b : &a;
      QMetaObject::invokeMethod(to, [to, payload] { to->handlePush(QStringLiteral("call_signal"), payload); },
                                Qt::QueuedConnection);
    }
    return PeerResponse::envelope(0, reply);
  });

  a.startCall(QStringLiteral("2002"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return a.current() && !a.current()->callId.isEmpty(); }));
  b.handlePush(QStringLiteral("call_invite"), callJson("ringing"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return b.current() && b.current()->state == CallState::Ringing; }));
  b.accept(false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return b.media() != nullptr; }));
  a.handlePush(QStringLiteral("call_accepted"), callJson("active"));

  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        return a.current() && a.current()->state == CallState::Active && b.current() &&
               b.current()->state == CallState::Active;
      },
      8000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return audioB && audioB->played.size() >= 24000 && framesAtB >= 1; }, 8000))
      << (audioB ? audioB->played.size() : -1) << " " << framesAtB;
  EXPECT_GT(goertzel(audioB->played, 600), 20 * goertzel(audioB->played, 1500));
  a.hangup();
  b.hangup();
}

}  // namespace
}  // namespace pellumo::desktop::test
