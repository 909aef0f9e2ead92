/*
 * Checks the privacy half of MyProfile: which replies replace its stored copy and when a change
 * counts as confirmed. loadPrivacy() drives a GET and set() drives a PUT through a test peer, and
 * both wait for the outcome. A change ends in 0 when the reply is a complete settings object that
 * shows the requested value; otherwise the callback gets 1003, the peer's own code or -1, and the
 * copy stays. The spy on changed shows whether the copy was touched.
 */
#include "desktop/directory/my_profile.h"

#include "tests/desktop/directory/directory_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The text stops before its closing brace because privacy() adds it after the optional extra
// members: an extra of "junk":true gives ten members, a comma, that member and then the brace.
const QByteArray kPrivacy =
    R"({"show_phone":"friends","show_last_seen":"everyone","show_avatar":"everyone","show_bio":"nobody",)"
    R"("find_by_phone":"friends","allow_stranger_msg":"everyone","allow_add_to_group":"friends",)"
    R"("allow_forward":true,"allow_peer_delete":false,"allow_peer_edit":false)";

QByteArray privacy(const QByteArray& extra = {}) { return kPrivacy + (extra.isEmpty() ? "" : "," + extra) + "}"; }

class MyProfilePrivacy : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    profile = std::make_unique<MyProfile>(*api, nullptr);
    changes = std::make_unique<QSignalSpy>(profile.get(), &MyProfile::changed);
    peer.route("GET", "/v1/users/me", PeerResponse::envelope(5000));  // profile halves stay out of the way
  }

  void loadPrivacy(const QByteArray& data) {
    peer.route("GET", "/v1/users/me/privacy", ok(data));
    const int before = finishedReplies;
    profile->load();
    // load() sends two GETs, so the count rises by two even though the profile one fails.
    ASSERT_TRUE(waitReplies(before + 2));
  }

  int set(const QString& key, const QJsonValue& value) {
    int code = 12345;
    profile->setPrivacy(key, value, [&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    return code;
  }

  std::unique_ptr<MyProfile> profile;
  std::unique_ptr<QSignalSpy> changes;
};

TEST_F(MyProfilePrivacy, LoadKeepsTheNormalisedCopyAndRefusesBadReplies) {
  loadPrivacy(privacy(R"("auto_delete_months":6.0,"extra":1)"));
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(profile->privacy().value(QStringLiteral("auto_delete_months")), QJsonValue(6));
  EXPECT_FALSE(profile->privacy().contains(QStringLiteral("extra")));

  // The first reply lacks required members and the second has null for an optional one. Both are
  // refused whole, so the 6 from the first load remains.
  loadPrivacy(R"({"show_phone":"friends"})");
  loadPrivacy(privacy(R"("allow_video_call":null)"));
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(profile->privacy().value(QStringLiteral("auto_delete_months")), QJsonValue(6));
}

TEST_F(MyProfilePrivacy, AConfirmedChangeIsSentAsOneMemberAndUpdatesTheCopy) {
  loadPrivacy(privacy());
  peer.route("PUT", "/v1/users/me/privacy", ok(privacy(R"("allow_video_call":"friends")")));
  changes->clear();
  peer.clearRequests();
  EXPECT_EQ(set(QStringLiteral("allow_video_call"), QStringLiteral("friends")), 0);
  ASSERT_EQ(peer.requests().size(), 1);
  EXPECT_EQ(peer.requests().first().method, "PUT");
  EXPECT_EQ(peer.requests().first().target, "/v1/users/me/privacy");
  EXPECT_EQ(peer.requests().first().body, R"({"allow_video_call":"friends"})");
  EXPECT_EQ(profile->privacy().value(QStringLiteral("allow_video_call")).toString(), QStringLiteral("friends"));
  EXPECT_EQ(changes->size(), 1);

  peer.route("PUT", "/v1/users/me/privacy", ok(privacy(R"("auto_delete_months":6)")));
  EXPECT_EQ(set(QStringLiteral("auto_delete_months"), 6.0), 0);  // 6.0 and 6 are the same value
  EXPECT_EQ(peer.requests().last().body, R"({"auto_delete_months":6})");
  EXPECT_EQ(profile->privacy().value(QStringLiteral("auto_delete_months")), QJsonValue(6));
  // Only the changed key moves; the rest of the copy stays as it was.
  EXPECT_EQ(profile->privacy().value(QStringLiteral("allow_video_call")).toString(), QStringLiteral("friends"));

  // A well-formed reply is not enough: allow_forward is still true in it, so the change to false
  // ends in 1003.
  peer.route("PUT", "/v1/users/me/privacy", ok(privacy()));
  EXPECT_EQ(set(QStringLiteral("allow_forward"), false), 1003);  // the reply still says true
  EXPECT_EQ(peer.requests().last().body, R"({"allow_forward":false})");
  EXPECT_EQ(profile->privacy().value(QStringLiteral("allow_forward")), QJsonValue(true));
}

TEST_F(MyProfilePrivacy, UnconfirmedOrFailedChangesLeaveTheCopy) {
  loadPrivacy(privacy());
  changes->clear();
  peer.route("PUT", "/v1/users/me/privacy", ok(privacy()));
  EXPECT_EQ(set(QStringLiteral("show_phone"), QStringLiteral("nobody")), 1003);  // reply keeps "friends"
  EXPECT_EQ(set(QStringLiteral("no_such_key"), QStringLiteral("nobody")), 1003);  // sent, never confirmed
  EXPECT_EQ(peer.requests().last().body, R"({"no_such_key":"nobody"})");
  peer.route("PUT", "/v1/users/me/privacy", ok(R"({"show_phone":"nobody"})"));
  EXPECT_EQ(set(QStringLiteral("show_phone"), QStringLiteral("nobody")), 1003);  // incomplete object
  // From here on the failure reaches the callback as it is: 4003 from the envelope, -1 for a
  // dropped connection.
  peer.route("PUT", "/v1/users/me/privacy", PeerResponse::envelope(4003));
  EXPECT_EQ(set(QStringLiteral("show_phone"), QStringLiteral("nobody")), 4003);
  peer.route("PUT", "/v1/users/me/privacy", dropped());
  EXPECT_EQ(set(QStringLiteral("show_phone"), QStringLiteral("nobody")), -1);
  EXPECT_EQ(profile->privacy().value(QStringLiteral("show_phone")).toString(), QStringLiteral("friends"));
  EXPECT_EQ(changes->size(), 0);
}

TEST_F(MyProfilePrivacy, AChangeBeforeAnyLoadTakesTheWholeReply) {
  peer.route("PUT", "/v1/users/me/privacy", ok(privacy(R"("allow_voice_call":"nobody","junk":true)")));
  EXPECT_EQ(set(QStringLiteral("allow_voice_call"), QStringLiteral("nobody")), 0);
  // The ten members of kPrivacy plus allow_voice_call make 11, and junk is filtered out. With no
  // copy to patch, the unchanged members come from the reply too.
  EXPECT_EQ(profile->privacy().size(), 11);
  EXPECT_EQ(profile->privacy().value(QStringLiteral("show_bio")).toString(), QStringLiteral("nobody"));
}

TEST_F(MyProfilePrivacy, ALoadSentBeforeAConfirmedChangeIsDropped) {
  // The GET answers after 800 ms with settings that lack allow_voice_call; applied late, it would
  // undo the change the PUT has just confirmed.
  peer.route("GET", "/v1/users/me/privacy", delayed(ok(privacy()), 800));
  peer.route("PUT", "/v1/users/me/privacy", ok(privacy(R"("allow_voice_call":"nobody")")));
  profile->load();
  EXPECT_EQ(set(QStringLiteral("allow_voice_call"), QStringLiteral("nobody")), 0);
  // Two GETs and one PUT make three, so the late privacy reply has finished by now and the single
  // signal belongs to the PUT.
  ASSERT_TRUE(waitReplies(3));
  EXPECT_EQ(profile->privacy().value(QStringLiteral("allow_voice_call")).toString(), QStringLiteral("nobody"));
  EXPECT_EQ(changes->size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::testing
