// The call windows over real call services: a local REST peer that answers everything, pushes
// handed to the services directly, and fake media.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/calls/call_cameras.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_calls.h"
#include "desktop/calls/media/media_permissions.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/calls/fake_call_media.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

// Gives a test real one-to-one and group call services that talk to a local peer, with fake media
// in place of sound and picture. SetUp starts the peer and builds the services; dial, connecting
// and active then carry the user's own call forward, ring brings an incoming one, and the group
// helpers do the same for group calls. Replies from the peer arrive asynchronously, so dial,
// groupJoin and groupStart wait for them, while pushes are handed over directly and show their
// effect at once. A window watches controller or session, both of which makeServices replaces, so
// it is made after that call.
class CallWindowFixture : public ::testing::Test {
 public:  // the table rows of the window test drive the fixture
  void SetUp() override {
    qtApp();
    // The stored ringtone choice outlives a test, so it is removed both here and in TearDown.
    QSettings().remove(QStringLiteral("notify/call_sound"));
    ASSERT_TRUE(peer.start());
    peer.setHandler([this](const pellumo::testing::PeerRequest& request) {
      // While startReply is empty a start request gets the plain "{}" answer like other requests;
      // dial fills it before it starts a call.
      if (request.path.endsWith("/v1/calls") && !startReply.isEmpty())
        return pellumo::testing::PeerResponse::envelope(0, startReply);
      return pellumo::testing::PeerResponse::envelope(0, "{}");
    });
    makeServices();
  }

  // Fresh call services over the same peer.
  void makeServices() {
    // Users go before what they use: session holds a raw pointer to groupCalls, and both group
    // calls and controller hold a reference to the old api, which the assignment below destroys.
    session.reset();
    groupCalls.reset();
    controller.reset();
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    api->setBearerToken(QStringLiteral("token-1"));
    controller = std::make_unique<CallController>(*api, QStringLiteral("1001"), [this](QObject* parent) {
      auto* media = new FakeCallMedia(parent);
      media->ready = true;
      // The controller's side owns the media through parent; lastMedia just watches it and turns
      // null once it is deleted.
      lastMedia = media;
      return media;
    });
    // A minute is far longer than the 5 second waits of the tests, so an ended call stays to be
    // looked at until dropCurrentCall removes it.
    controller->setClearDelays(60000, 60000);
    groupCalls = std::make_unique<GroupCalls>(*api, QStringLiteral("1001"));
    session = std::make_unique<GroupCallSession>(groupCalls.get(), [this](QObject* parent) {
      auto* media = new FakeGroupCallMedia(parent);
      lastGroupMedia = media;
      return media;
    });
    cameras = 1;
    // CallCameras is one instance for the process and these lambdas hold this, so TearDown has to
    // replace them before the fixture is gone.
    CallCameras::instance().setSource([this] { return cameras; }, [this] { ++switches; });
  }

  void TearDown() override {
    // Tests install permission hooks that capture their own locals; empty hooks keep those from
    // being called later.
    setMediaPermissionHooks({});
    CallCameras::instance().setSource({}, {});
    QSettings().remove(QStringLiteral("notify/call_sound"));
  }

  // The same object serves as reply and as push. The user is 1001, so 1001 as caller makes an
  // outgoing call and 1001 as callee an incoming one.
  static QByteArray callJson(const char* id, const char* caller, const char* callee, const char* media,
                             const char* state) {
    QJsonObject call{{"call_id", id}, {"caller_id", caller}, {"callee_id", callee}, {"media", media}, {"state", state}};
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
  }

  void dial(bool video) {
    // The reply must be in place before startCall sends its request. The call gets its id c1 from
    // it, which is what the wait below looks for.
    startReply = "{\"call\":" + callJson("c1", "1001", "2002", video ? "video" : "voice", "ringing") + "}";
    controller->startCall(QStringLiteral("2002"), video);
    ASSERT_TRUE(pellumo::testing::TestPeer::waitFor(
        [&] { return controller->current() && !controller->current()->callId.isEmpty(); }, 5000));
  }
  void ring(bool video, const char* id = "in1") {
    controller->handlePush(QStringLiteral("call_invite"), callJson(id, "3003", "1001", video ? "video" : "voice", "ringing"));
    // No wait is needed, because handlePush has changed the state by the time it returns.
    ASSERT_TRUE(controller->current() && controller->current()->state == CallState::Ringing);
  }
  void connecting(bool video) {
    dial(video);
    // A failed ASSERT in dial returns from dial alone, so the caller has to stop by itself before
    // it uses a call that is not there.
    if (HasFatalFailure()) return;
    controller->handlePush(QStringLiteral("call_accepted"), callJson("c1", "1001", "2002", video ? "video" : "voice", "active"));
    ASSERT_EQ(controller->current()->state, CallState::Connecting);
  }
  void active(bool video) {
    connecting(video);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(lastMedia);
    emit lastMedia->connected();
    ASSERT_EQ(controller->current()->state, CallState::Active);
  }
  void peerSays(const char* data) {
    // The text in data is spliced in as raw JSON and must be a complete value. The id is fixed to
    // c1, so this reaches a dialled call but not one from ring, whose id is in1 by default.
    controller->handlePush(QStringLiteral("call_signal"),
                           QByteArray(R"({"call_id":"c1","kind":"media","data":)") + data + "}");
  }

  // A group call as the service reports it.
  static QByteArray groupCallJson(const char* media, const QStringList& participants, const QStringList& invited,
                                  int max = 0) {
    QJsonArray people;
    for (const QString& id : participants) people.append(QJsonObject{{"user_id", id}});
    QJsonObject call{{"call_id", "gc1"},   {"group_id", "77"},          {"media", media},
                     {"state", "active"},  {"participants", people},    {"invited", QJsonArray::fromStringList(invited)}};
    // With max at 0 the field is left out, and the group call falls back to
    // GroupCallInfo::kDefaultCapacity.
    if (max > 0) call.insert(QStringLiteral("max_participants"), max);
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
  }
  void groupRing(const char* media, const QStringList& participants) {
    // The user 1001 is among the invited and 2002 is the inviter, whose name the ringing window
    // puts in its title.
    const QByteArray payload =
        "{\"call\":" + groupCallJson(media, participants, {QStringLiteral("1001")}) + ",\"inviter_id\":\"2002\"}";
    groupCalls->handlePush(QStringLiteral("group_call_invite"), payload);
    ASSERT_EQ(session->state(), GroupCallSession::Ringing);
  }
  // The service's answer that lets the user into the call.
  static QByteArray enteredReply(const QByteArray& call) {
    return "{\"call\":" + call + ",\"livekit\":{\"url\":\"ws://127.0.0.1:1\",\"token\":\"t\",\"room\":\"r\"}}";
  }
  // Joined through the peer; the session is in the call once the reply came.
  void groupJoin(const char* media, const QStringList& participants, const QStringList& invited, int max = 0) {
    const QByteArray call = groupCallJson(media, participants, invited, max);
    joinReply = enteredReply(call);
    peer.route("POST", "/v1/group-calls/gc1/join", pellumo::testing::PeerResponse::envelope(0, joinReply));
    // joinGroup names just the group, so this push first makes call gc1 known as the one running
    // in group 77.
    groupCalls->handlePush(QStringLiteral("group_call_updated"), call);
    ASSERT_TRUE(session->joinGroup(QStringLiteral("77")));
    ASSERT_TRUE(pellumo::testing::TestPeer::waitFor([&] { return session->state() == GroupCallSession::InCall; }, 5000));
  }
  // Started by the user (1001) with `invited` rung, who have not answered yet.
  void groupStart(const char* media, const QStringList& invited) {
    peer.route("POST", "/v1/group-calls",
               pellumo::testing::PeerResponse::envelope(0, enteredReply(groupCallJson(media, {"1001"}, invited))));
    // The media text decides both the call in the reply and the flag given to start, so the two
    // agree.
    ASSERT_TRUE(session->start(QStringLiteral("77"), QLatin1String(media) == QLatin1String("video"), invited));
    ASSERT_TRUE(pellumo::testing::TestPeer::waitFor([&] { return session->state() == GroupCallSession::InCall; }, 5000));
  }

  const I18n& i18n = englishTexts();
  // Members are destroyed from the last to the first, so session goes before groupCalls, the
  // services before api, and the peer after them.
  pellumo::testing::TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<CallController> controller;
  std::unique_ptr<GroupCalls> groupCalls;
  std::unique_ptr<GroupCallSession> session;
  QPointer<FakeCallMedia> lastMedia;
  QPointer<FakeGroupCallMedia> lastGroupMedia;
  QByteArray startReply;
  QByteArray joinReply;
  int cameras = 1;
  int switches = 0;
};

}  // namespace pellumo::desktop::test
