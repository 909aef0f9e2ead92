/*
 * Checks the signed-in user's own record as a whole: loading it, changing single members, and
 * deciding where codes are sent. A load sends two independent GETs, and replies that are unusable
 * or overtaken by a newer load or a change leave the record alone. Setters first check their value
 * locally, then send one member and report a code through a callback. The fixture scripts a test
 * peer, waits through the event loop, and counts changed signals to tell an applied reply from an
 * ignored one.
 */
#include "desktop/directory/my_profile.h"

#include <QNetworkProxy>

#include "desktop/directory/privacy_settings.h"
#include "tests/desktop/directory/directory_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The numeric id is read as the text "10001". The same zero means different things in the last two
// members: avatar_file_id 0 becomes an empty string, while avatar_preset "0" is kept.
const QByteArray kProfile =
    R"({"id":10001,"nickname":"Ann","phone":"+100","email":"ann@example.com","avatar_file_id":0,"avatar_preset":"0"})";
const QByteArray kPrivacy =
    R"({"show_phone":"friends","show_last_seen":"everyone","show_avatar":"everyone","show_bio":"nobody",)"
    R"("find_by_phone":"friends","allow_stranger_msg":"everyone","allow_add_to_group":"friends",)"
    R"("allow_forward":true,"allow_peer_delete":false,"allow_peer_edit":false,"allow_video_call":"everyone"})";


class MyProfileTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    profile = std::make_unique<MyProfile>(*api, nullptr);
    changes = std::make_unique<QSignalSpy>(profile.get(), &MyProfile::changed);
  }

  // Leaves a loaded record with the signal and request lists emptied, so tests can count from
  // zero. The finishedReplies count is not put back: two replies are already in it, and later
  // waits have to include them.
  void loadDefaults() {
    peer.route("GET", "/v1/users/me", ok(kProfile));
    peer.route("GET", "/v1/users/me/privacy", ok(kPrivacy));
    const int before = finishedReplies;
    profile->load();
    ASSERT_TRUE(waitReplies(before + 2));
    changes->clear();
    peer.clearRequests();
  }

  // Runs a change and waits for its code.
  int answer(const std::function<void(MyProfile::Done)>& change) {
    // A start value that no reply here uses; the wait ends once the callback has overwritten it.
    int code = 12345;
    change([&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    return code;
  }

  std::unique_ptr<MyProfile> profile;
  std::unique_ptr<QSignalSpy> changes;
};

TEST_F(MyProfileTest, LoadFetchesProfileAndPrivacy) {
  loadDefaults();
  EXPECT_EQ(profile->profile().id, QStringLiteral("10001"));
  EXPECT_EQ(profile->profile().avatarFileId, QString());
  EXPECT_EQ(profile->profile().avatarPreset, QStringLiteral("0"));
  EXPECT_EQ(profile->privacy().value(QStringLiteral("show_bio")).toString(), QStringLiteral("nobody"));
  EXPECT_FALSE(profile->privacy().contains(QStringLiteral("allow_voice_call")));
}

TEST_F(MyProfileTest, LoadRequestsAreTwoPlainGets) {
  peer.route("GET", "/v1/users/me", ok(kProfile));
  peer.route("GET", "/v1/users/me/privacy", ok(kPrivacy));
  profile->load();
  ASSERT_TRUE(waitReplies(2));
  ASSERT_EQ(peer.requests().size(), 2);
  for (const PeerRequest& r : peer.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.body.isEmpty());
  }
  EXPECT_EQ(to("/v1/users/me").size(), 1);
  EXPECT_EQ(to("/v1/users/me/privacy").size(), 1);
  EXPECT_EQ(changes->size(), 2);  // profile and privacy apply on their own
}

TEST_F(MyProfileTest, UnusableLoadRepliesKeepTheRecord) {
  loadDefaults();
  // A profile without an id and an incomplete privacy object arrive as successful replies, yet
  // neither may replace what is loaded.
  peer.route("GET", "/v1/users/me", ok(R"({"nickname":"no id"})"));
  peer.route("GET", "/v1/users/me/privacy", ok(R"({"show_phone":"friends"})"));
  profile->load();
  // Two replies from loadDefaults() and two from this load; the next round brings the total to
  // six.
  ASSERT_TRUE(waitReplies(4));
  peer.route("GET", "/v1/users/me", PeerResponse::envelope(2002));
  peer.route("GET", "/v1/users/me/privacy", dropped());
  profile->load();
  ASSERT_TRUE(waitReplies(6));
  EXPECT_EQ(changes->size(), 0);
  EXPECT_EQ(profile->profile().nickname, QStringLiteral("Ann"));
  EXPECT_EQ(profile->privacy().value(QStringLiteral("show_bio")).toString(), QStringLiteral("nobody"));
}

TEST_F(MyProfileTest, TheLaterLoadWinsWhateverTheArrivalOrder) {
  int calls = 0;
  peer.route("GET", "/v1/users/me/privacy", PeerResponse::envelope(5000));  // only profiles count here
  // The first profile request is held for 1000 ms and the second is answered at once, so the
  // replies arrive in reverse order.
  peer.setHandler([&calls](const PeerRequest&) {
    ++calls;
    return calls == 1 ? delayed(ok(R"({"id":"1","nickname":"First"})"), 1000) : ok(R"({"id":"1","nickname":"Second"})");
  });
  profile->load();
  profile->load();
  // The first three to finish are both privacy replies and the second profile. The old profile is
  // still open here, which makes the check after the fourth reply meaningful.
  ASSERT_TRUE(waitReplies(3));
  EXPECT_EQ(profile->profile().nickname, QStringLiteral("Second"));
  ASSERT_TRUE(waitReplies(4));  // the first load's profile, late
  EXPECT_EQ(profile->profile().nickname, QStringLiteral("Second"));
  EXPECT_EQ(changes->size(), 1);
}

TEST_F(MyProfileTest, APatchInvalidatesLoadsSentBeforeIt) {
  // This load leaves before the PATCH but is answered 800 ms later, so its nickname is older than
  // the confirmed one. The third reply awaited below is this one, and it must not bring "From
  // load" back.
  peer.route("GET", "/v1/users/me", delayed(ok(R"({"id":"1","nickname":"From load"})"), 800));
  peer.route("GET", "/v1/users/me/privacy", ok(kPrivacy));
  peer.route("PATCH", "/v1/users/me", ok(R"({"id":"1","nickname":"From patch"})"));
  profile->load();
  EXPECT_EQ(answer([this](MyProfile::Done done) { profile->setNickname(QStringLiteral("From patch"), done); }), 0);
  EXPECT_EQ(profile->profile().nickname, QStringLiteral("From patch"));
  ASSERT_TRUE(waitReplies(3));
  EXPECT_EQ(profile->profile().nickname, QStringLiteral("From patch"));
}

TEST_F(MyProfileTest, APatchReplyWithoutProfileLoadsAgain) {
  loadDefaults();
  peer.route("PATCH", "/v1/users/me", ok(R"({"updated":true})"));
  peer.route("GET", "/v1/users/me", ok(R"({"id":"10001","nickname":"Reloaded"})"));
  // Starts at -1 so that 0 can only come from the callback. It records how many signals had been
  // sent at the moment of the answer: success is reported before the reload has changed anything.
  qsizetype changesAtDone = -1;
  EXPECT_EQ(answer([this, &changesAtDone](MyProfile::Done done) {
              profile->setRegion(QStringLiteral("South"), [this, &changesAtDone, done](int code) {
                changesAtDone = changes->size();
                done(code);
              });
            }),
            0);
  EXPECT_EQ(changesAtDone, 0);  // nothing applied at once
  ASSERT_TRUE(TestPeer::waitFor([this] { return profile->profile().nickname == QStringLiteral("Reloaded"); }));
  EXPECT_EQ(to("/v1/users/me").size(), 2);  // the PATCH and the new GET
}

TEST_F(MyProfileTest, SettersSendExactlyOneTrimmedMember) {
  loadDefaults();
  peer.route("PATCH", "/v1/users/me", ok(kProfile));
  // The emoji takes two UTF-16 units, so this text has a QString size of 33 but 32 code points.
  // Its acceptance shows that the nickname limit counts code points, while 33 plain letters are
  // refused in the next test.
  const QString nickname32 = QString(31, QLatin1Char('n')) + QStringLiteral("\U0001F600");  // 32 code points
  struct Case {
    std::function<void(MyProfile::Done)> change;
    QByteArray body;
  };
  // Bio and nickname lose their outer spaces, but a file id such as " c1 " goes out untouched.
  // Empty region, pat suffix and avatar video values are sent as empty strings, not left out or
  // refused.
  const std::vector<Case> cases = {
      {[&](MyProfile::Done d) { profile->setBio(QStringLiteral("  hello  "), d); }, R"({"bio":"hello"})"},
      {[&](MyProfile::Done d) { profile->setNickname(QStringLiteral(" Ann "), d); }, R"({"nickname":"Ann"})"},
      {[&](MyProfile::Done d) { profile->setNickname(nickname32, d); },
       "{\"nickname\":\"" + nickname32.toUtf8() + "\"}"},
      {[&](MyProfile::Done d) { profile->setRegion(QString(), d); }, R"({"region":""})"},
      {[&](MyProfile::Done d) { profile->setGender(0, d); }, R"({"gender":0})"},
      {[&](MyProfile::Done d) { profile->setGender(2, d); }, R"({"gender":2})"},
      {[&](MyProfile::Done d) { profile->setPatSuffix(QString(), d); }, R"({"pat_suffix":""})"},
      {[&](MyProfile::Done d) { profile->setMomentCover(QStringLiteral(" c1 "), d); }, R"({"moment_cover_file_id":" c1 "})"},
      {[&](MyProfile::Done d) { profile->setAvatarFileId(QStringLiteral("a9"), d); }, R"({"avatar_file_id":"a9"})"},
      {[&](MyProfile::Done d) { profile->setAvatarVideoFileId(QString(), d); }, R"({"avatar_video_file_id":""})"},
      {[&](MyProfile::Done d) { profile->setAvatarPreset(QStringLiteral("p3"), d); }, R"({"avatar_preset":"p3"})"},
  };
  for (const Case& c : cases) {
    peer.clearRequests();
    EXPECT_EQ(answer(c.change), 0) << c.body.constData();
    ASSERT_EQ(peer.requests().size(), 1) << c.body.constData();
    const PeerRequest& sent = peer.requests().first();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.target, "/v1/users/me");
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.header("content-type"), "application/json");
  }
}

TEST_F(MyProfileTest, LocalChecksRefuseWith1001AndSendNothing) {
  loadDefaults();
  // Several entries sit just past a limit: 33 for the nickname, 201 for the bio, 65 for the
  // region, 21 for the pat suffix, and 3 or -1 for a gender range of 0 to 2. The others break a
  // rule on content: a nickname of spaces, a line break in the suffix, or a username that has a
  // bad first letter, four characters or a hyphen.
  const std::vector<std::function<void(MyProfile::Done)>> refused = {
      [&](MyProfile::Done d) { profile->setNickname(QStringLiteral("   "), d); },
      [&](MyProfile::Done d) { profile->setNickname(QString(33, QLatin1Char('n')), d); },
      [&](MyProfile::Done d) { profile->setBio(QString(201, QLatin1Char('b')), d); },
      [&](MyProfile::Done d) { profile->setRegion(QString(65, QLatin1Char('r')), d); },
      [&](MyProfile::Done d) { profile->setGender(3, d); },
      [&](MyProfile::Done d) { profile->setGender(-1, d); },
      [&](MyProfile::Done d) { profile->setPatSuffix(QStringLiteral("a\nb"), d); },
      [&](MyProfile::Done d) { profile->setPatSuffix(QStringLiteral("a\rb"), d); },
      [&](MyProfile::Done d) { profile->setPatSuffix(QString(21, QLatin1Char('p')), d); },
      [&](MyProfile::Done d) { profile->setUsername(QStringLiteral("1alice"), d); },
      [&](MyProfile::Done d) { profile->setUsername(QStringLiteral("abcd"), d); },
      [&](MyProfile::Done d) { profile->setUsername(QStringLiteral("ab-cde"), d); },
  };
  for (const auto& change : refused) {
    // No event loop runs between the call and the check, so the refusal has to call back before
    // the setter returns.
    int code = 0;
    change([&code](int c) { code = c; });
    EXPECT_EQ(code, 1001);  // answered at once
  }
  // A request sent by mistake would reach the peer after the callback, so the empty check waits
  // for settle() first.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
  EXPECT_EQ(changes->size(), 0);
}

TEST_F(MyProfileTest, ChangeFailuresReportTheirCodes) {
  loadDefaults();
  peer.route("PATCH", "/v1/users/me", PeerResponse::envelope(4009));
  EXPECT_EQ(answer([this](MyProfile::Done d) { profile->setBio(QStringLiteral("x"), d); }), 4009);
  peer.route("PATCH", "/v1/users/me", dropped());
  EXPECT_EQ(answer([this](MyProfile::Done d) { profile->setBio(QStringLiteral("x"), d); }), -1);
  EXPECT_EQ(profile->profile().bio, QString());
  EXPECT_EQ(changes->size(), 0);
}

TEST_F(MyProfileTest, UsernameIsSentLowerCasedThenTheProfileReloads) {
  loadDefaults();
  peer.route("PUT", "/v1/users/me/username", ok("{}"));
  peer.route("GET", "/v1/users/me", ok(R"({"id":"10001","username":"alice_01"})"));
  EXPECT_EQ(answer([this](MyProfile::Done d) { profile->setUsername(QStringLiteral("  Alice_01 "), d); }), 0);
  const QList<PeerRequest> put = to("/v1/users/me/username");
  ASSERT_EQ(put.size(), 1);
  EXPECT_EQ(put.first().method, "PUT");
  EXPECT_EQ(put.first().body, R"({"username":"alice_01"})");
  // The PUT reply is an empty object, so the new username shows up once the GET that follows has
  // been applied.
  ASSERT_TRUE(TestPeer::waitFor([this] { return profile->profile().username == QStringLiteral("alice_01"); }));

  peer.route("PUT", "/v1/users/me/username", PeerResponse::envelope(3012));
  EXPECT_EQ(answer([this](MyProfile::Done d) { profile->setUsername(QStringLiteral("taken_name"), d); }), 3012);
}

TEST_F(MyProfileTest, QrTextNeedsANonEmptyText) {
  int code = -9;
  QString text;
  const auto load = [&] {
    // Without this reset, the code left by the previous round would end the wait at once. The text
    // is left as it was, so the empty text checked after the second round must have been passed by
    // the callback.
    code = -9;
    profile->loadQrText([&](int c, const QString& t) {
      code = c;
      text = t;
    });
    return TestPeer::waitFor([&] { return code != -9; });
  };
  peer.route("GET", "/v1/users/me/qrcode", ok(R"({"qr_text":"pellumo://u/1"})"));
  ASSERT_TRUE(load());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, QStringLiteral("pellumo://u/1"));
  peer.route("GET", "/v1/users/me/qrcode", ok(R"({"qr_text":""})"));
  ASSERT_TRUE(load());
  EXPECT_EQ(code, 1003);
  EXPECT_EQ(text, QString());
  peer.route("GET", "/v1/users/me/qrcode", PeerResponse::envelope(5000));
  ASSERT_TRUE(load());
  EXPECT_EQ(code, 5000);
}

TEST_F(MyProfileTest, RepliesAfterResetOrDestructionNeverCallBack) {
  loadDefaults();
  peer.route("PATCH", "/v1/users/me", ok(kProfile));
  bool called = false;
  profile->setBio(QStringLiteral("a"), [&called](int) { called = true; });
  // This is MyProfile's own reset(), called while the first PATCH is open. It empties both halves
  // of the record but sends one changed signal, not two.
  profile->reset();
  EXPECT_EQ(profile->profile(), OwnProfile());
  EXPECT_TRUE(profile->privacy().isEmpty());
  EXPECT_EQ(changes->size(), 1);
  profile->setBio(QStringLiteral("b"), [&called](int) { called = true; });
  // These two calls are unique_ptr resets, unlike profile->reset() above: the spy goes first, then
  // the object it watches, with the second PATCH still unanswered.
  changes.reset();
  profile.reset();
  // Two loads and two PATCHes make four. The callbacks hold a reference to the local called, so
  // the test stays until both late replies are through.
  ASSERT_TRUE(waitReplies(4));
  EXPECT_FALSE(called);
}

TEST_F(MyProfileTest, CodeTargetPrefersThePhoneOnlyOnTestServers) {
  loadDefaults();  // the peer is 127.0.0.1: a test server
  EXPECT_EQ(profile->codeTarget(), QStringLiteral("+100"));
  EXPECT_FALSE(profile->needsEmailBinding());

  // The same replies through a client whose base URL is a production host, reached over the peer
  // acting as an HTTP proxy.
  ApiClient production(QUrl(QStringLiteral("http://api.pellumo.example")), 15000);
  // The client does not hand out its network manager, so it is looked up as a child object. With
  // the proxy set, requests for the production host end up at the local peer while the base URL
  // stays as given.
  production.findChild<QNetworkAccessManager*>()->setProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), peer.httpPort()));
  peer.setHandler([](const PeerRequest& request) {
    // A suffix test matches whether the path is bare or part of the full URL that a proxy is sent.
    if (request.path.endsWith("/privacy")) return ok(kPrivacy);
    return ok(R"({"id":"1","phone":"+100"})");
  });
  MyProfile remote(production, nullptr);
  QSignalSpy remoteChanges(&remote, &MyProfile::changed);
  remote.load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return remoteChanges.size() == 2; }));
  // This record has a phone but no email. Away from a test server the phone does not count, so
  // there is no target and an email has to be bound first.
  EXPECT_EQ(remote.codeTarget(), QString());
  EXPECT_TRUE(remote.needsEmailBinding());
}

}  // namespace
}  // namespace pellumo::desktop::testing
