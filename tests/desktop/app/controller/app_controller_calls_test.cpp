// Group calls as the controller wires them: the service lives with the main window, receives the
// pushes and leaves the joined call when the account goes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "desktop/calls/group_calls.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

class AppControllerCalls : public ControllerTest {
 protected:
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = startOnline();
    return app;
  }
};

QByteArray callJson(const char* callId, const char* groupId, const QJsonArray& participants, const QJsonArray& invited) {
  QJsonObject call;
  call.insert(QStringLiteral("call_id"), QString::fromLatin1(callId));
  call.insert(QStringLiteral("group_id"), QString::fromLatin1(groupId));
  call.insert(QStringLiteral("media"), QStringLiteral("voice"));
  call.insert(QStringLiteral("state"), QStringLiteral("active"));
  call.insert(QStringLiteral("participants"), participants);
  call.insert(QStringLiteral("invited"), invited);
  return QJsonDocument(call).toJson(QJsonDocument::Compact);
}

TEST_F(AppControllerCalls, GroupCallPushesRingAndTheJoinedCallIsLeftWithTheAccount) {
  AppController& app = signedIn();
  ASSERT_NE(app.groupCalls(), nullptr);
  GroupCalls* calls = app.groupCalls();

  const QByteArray invite = "{\"call\":" + callJson("gc1", "77", {QJsonObject{{"user_id", "20002"}}}, {"10001"}) +
                            ",\"inviter_id\":\"20002\"}";
  ASSERT_TRUE(frames.notify("group_call_invite", invite.toStdString()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return calls->ringing().has_value(); }, 8000));
  EXPECT_EQ(calls->ringing()->callId, QStringLiteral("gc1"));
  EXPECT_EQ(calls->ringingInviterId(), QStringLiteral("20002"));
  EXPECT_TRUE(calls->callForGroup(QStringLiteral("77")).has_value());

  // Joined through the service, the call is left on the server when the user logs out.
  const QByteArray joined = "{\"call\":" + callJson("gc1", "77", {QJsonObject{{"user_id", "10001"}}}, {}) +
                            ",\"livekit\":{\"url\":\"ws://127.0.0.1:1\",\"token\":\"room\"}}";
  peer.route("POST", "/v1/group-calls/gc1/join", testing::PeerResponse::envelope(0, joined));
  int code = -99;
  calls->join(QStringLiteral("gc1"), [&](int c, const GroupCallInfo&, const LiveKitAccess&, const QList<QString>&) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }, 8000));
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(calls->ringing());
  ASSERT_TRUE(calls->current());

  app.logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(app.groupCalls(), nullptr);
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/leave").isEmpty(); }, 8000));
}

}  // namespace
}  // namespace pellumo::desktop::test
