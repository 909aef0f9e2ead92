/*
 * Exercises registration by phone and by invite code, along with code requests and the phone
 * rules, against a scripted peer. The fixture collects failures, logins and user names from the
 * flow's signals. Local checks emit 1001 with the first bad field during the call and send
 * nothing. Other calls go through a helper that waits for one more finished reply, after which the
 * tests compare exact request bodies and the recorded signals. One flow object serves a whole
 * test, so the tests also depend on it being free again after each outcome.
 */
#include "desktop/auth/flows/register_flow.h"

#include "desktop/auth/login_info.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

const QByteArray kRegisterDevice = R"({"platform":4,"device_id":"dev-1"})";
const QByteArray kRegistered =
    R"({"user":{"user_id":"10086","nickname":"Ann","username":"ann_1"},"access_token":"a","refresh_token":"r"})";

struct RegisterFailure {
  int code;
  RegisterField field;
  friend bool operator==(const RegisterFailure&, const RegisterFailure&) = default;
};

class RegisterFlowTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    flow = std::make_unique<RegisterFlow>(*api, kRegisterDevice);
    QObject::connect(flow.get(), &RegisterFlow::failed, flow.get(),
                     [this](int code, RegisterField field) { failures.append({code, field}); });
    // Login and user name are appended together, so the same index in both lists belongs to one
    // registration.
    QObject::connect(flow.get(), &RegisterFlow::registered, flow.get(),
                     [this](const LoginInfo& info, const QString& username) {
                       registrations.append(info);
                       usernames.append(username);
                     });
  }
  template <typename Call>
  void answered(Call call) {
    // Read before the call, so the wait is for a reply beyond those already finished, however many
    // the test has had.
    const int before = finishedReplies;
    call();
    ASSERT_TRUE(waitReplies(before + 1));
  }

  std::unique_ptr<RegisterFlow> flow;
  QList<RegisterFailure> failures;
  QList<LoginInfo> registrations;
  QStringList usernames;
};

TEST(RegisterFlowFields, ProfileChecks) {
  // This character takes two UTF-16 units, so twenty of them have a QString size of 40. They must
  // still pass as a nickname of 20, while 21 plain letters fail: length is counted in code points,
  // not units.
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  struct Case {
    QString nickname;
    QString password;
    RegisterField field;
  };
  // The nickname is checked before the password, so the row with both wrong reports Nickname. A
  // nickname of spaces counts as empty, but six spaces are a valid password, because passwords are
  // not trimmed.
  const Case cases[] = {
      {emoji.repeated(20), QStringLiteral("secret"), RegisterField::None},
      {QStringLiteral("a").repeated(21), QStringLiteral("secret"), RegisterField::Nickname},
      {QStringLiteral("   "), QStringLiteral("secret"), RegisterField::Nickname},
      {QStringLiteral("Ann"), QStringLiteral("12345"), RegisterField::Password},
      {QString(), QStringLiteral("12345"), RegisterField::Nickname},
      {QStringLiteral(" Ann "), QStringLiteral("      "), RegisterField::None},
  };
  for (const Case& c : cases) EXPECT_EQ(RegisterFlow::checkProfileFields(c.nickname, c.password), c.field);
}

TEST_F(RegisterFlowTest, LocalChecksNameTheFirstBadField) {
  struct Case {
    // The calls differ in method and arguments, so each row stores a function. The lambdas capture
    // ok6 by reference, which works because they run before the test returns.
    std::function<void(RegisterFlow&)> call;
    RegisterField field;
  };
  const QString ok6 = QStringLiteral("secret");
  // Target comes before code, code before nickname, and nickname before password. Seven digits,
  // three digits, a hyphen and full-width digits each spoil an invite code, while the tests below
  // accept "1234", "12345" and "aB3dE6gH". The last row shows that giving a phone with an invite
  // makes its verification code necessary.
  const Case cases[] = {
      {[&](RegisterFlow& f) { f.sendCode(QStringLiteral("  ")); }, RegisterField::Target},
      {[&](RegisterFlow& f) { f.registerByPhone(QString(), QStringLiteral("x"), QString(), QString()); }, RegisterField::Target},
      {[&](RegisterFlow& f) { f.registerByPhone(QStringLiteral("+8613800138000"), QStringLiteral("12345"), QStringLiteral("Ann"), ok6); },
       RegisterField::Code},
      {[&](RegisterFlow& f) { f.registerByPhone(QStringLiteral("+8613800138000"), QStringLiteral("123456"), QString(), ok6); },
       RegisterField::Nickname},
      {[&](RegisterFlow& f) { f.registerByPhone(QStringLiteral("+8613800138000"), QStringLiteral("123456"), QStringLiteral("Ann"), QStringLiteral("short")); },
       RegisterField::Password},
      {[&](RegisterFlow& f) { f.registerByInvite(QStringLiteral("1234567"), QStringLiteral("Ann"), ok6, QString(), QString()); },
       RegisterField::InviteCode},
      {[&](RegisterFlow& f) { f.registerByInvite(QStringLiteral("123"), QStringLiteral("Ann"), ok6, QString(), QString()); },
       RegisterField::InviteCode},
      {[&](RegisterFlow& f) { f.registerByInvite(QStringLiteral("ABCD-123"), QStringLiteral("Ann"), ok6, QString(), QString()); },
       RegisterField::InviteCode},
      {[&](RegisterFlow& f) { f.registerByInvite(QStringLiteral("１２３４"), QStringLiteral("Ann"), ok6, QString(), QString()); },
       RegisterField::InviteCode},
      {[&](RegisterFlow& f) { f.registerByInvite(QStringLiteral("1234"), QStringLiteral(""), QStringLiteral("x"), QString(), QString()); },
       RegisterField::Nickname},
      {[&](RegisterFlow& f) { f.registerByInvite(QStringLiteral("1234"), QStringLiteral("Ann"), ok6, QStringLiteral("+8613800138000"), QString()); },
       RegisterField::Code},
  };
  // All calls run on one flow, so a local refusal must not leave it busy, or the later rows would
  // add no failure.
  for (const Case& c : cases) c.call(*flow);
  QList<RegisterFailure> expected;
  for (const Case& c : cases) expected.append({1001, c.field});
  EXPECT_EQ(failures, expected);
  // Allows time for a request sent by mistake to arrive, so that the empty list below means
  // something.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(RegisterFlowTest, RegistersByPhoneWithTheExactBody) {
  peer.route("POST", "/v1/auth/register/phone", ok(kRegistered));
  answered([this] {
    // Full-width digits in the verification code are accepted here and sent as ASCII "123456",
    // although the same kind of digits is refused in an invite code. Target and nickname are
    // trimmed, and the password keeps its leading space.
    flow->registerByPhone(QStringLiteral(" +8613800138000 "), QStringLiteral("１２３４５６"), QStringLiteral(" Ann "),
                          QStringLiteral(" secret"));
  });
  // The device constant lists platform first, but the body has device_id first: here the device is
  // parsed and written again with sorted keys. The comparison is byte for byte, so key order
  // matters.
  EXPECT_EQ(peer.requestsTo("/v1/auth/register/phone").front().body,
            QByteArray(R"({"code":"123456","device":{"device_id":"dev-1","platform":4},"nickname":"Ann",)"
                       R"("password":" secret","target":"+8613800138000"})"));
  ASSERT_EQ(registrations.size(), 1);
  EXPECT_EQ(registrations[0].user_id, QStringLiteral("10086"));
  EXPECT_EQ(usernames, QStringList{QStringLiteral("ann_1")});
}

TEST_F(RegisterFlowTest, RegistersByInviteWithOrWithoutAPhone) {
  peer.route("POST", "/v1/auth/register/invite", ok(kRegistered));
  // A phone of blanks counts as no phone. The code "letters" is then neither checked nor sent, and
  // both keys are left out of the body.
  answered([this] {
    flow->registerByInvite(QStringLiteral(" aB3dE6gH "), QStringLiteral("Ann"), QStringLiteral("secret"), QStringLiteral("  "),
                           QStringLiteral("letters"));
  });
  answered([this] {
    flow->registerByInvite(QStringLiteral("12345"), QStringLiteral("Ann"), QStringLiteral("secret"),
                           QStringLiteral(" +8613800138000 "), QStringLiteral("654321"));
  });
  const QList<PeerRequest> sent = peer.requestsTo("/v1/auth/register/invite");
  // Stops the test before the indexing below if a request is missing.
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].body, QByteArray(R"({"device":{"device_id":"dev-1","platform":4},"invite_code":"aB3dE6gH",)"
                                     R"("nickname":"Ann","password":"secret"})"));
  EXPECT_EQ(sent[1].body, QByteArray(R"({"code":"654321","device":{"device_id":"dev-1","platform":4},"invite_code":"12345",)"
                                     R"("nickname":"Ann","password":"secret","phone":"+8613800138000"})"));
  EXPECT_EQ(registrations.size(), 2);
}

TEST_F(RegisterFlowTest, ServerAnswersAsFieldTaggedFailures) {
  struct Case {
    PeerResponse response;
    RegisterFailure failure;
  };
  // Code 1002 points at the invite field just when the reason in the data says so; with another
  // reason it has no field. Success replies without a user, with a user id that is not a number or
  // without a refresh token become 1003, and a dropped connection becomes -1.
  const Case cases[] = {
      {refusal(1002, R"({"reason":"invite_too_many_attempts"})"), {1002, RegisterField::InviteCode}},
      {refusal(1002, R"({"reason":"other"})"), {1002, RegisterField::None}},
      {refusal(2006), {2006, RegisterField::None}},
      {dropped(), {-1, RegisterField::None}},
      {ok(R"({"access_token":"a","refresh_token":"r"})"), {1003, RegisterField::None}},
      {ok(R"({"user":{"user_id":"abc"},"access_token":"a","refresh_token":"r"})"), {1003, RegisterField::None}},
      {ok(R"({"user":{"user_id":"1"},"access_token":"a"})"), {1003, RegisterField::None}},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so the comparison also proves that one call gives exactly one failure.
    failures.clear();
    peer.route("POST", "/v1/auth/register/invite", c.response);
    answered([this] { flow->registerByInvite(QStringLiteral("1234"), QStringLiteral("Ann"), QStringLiteral("secret"), QString(), QString()); });
    EXPECT_EQ(failures, QList<RegisterFailure>{c.failure});
  }
  // 1002 from the phone registration is not about an invite code.
  failures.clear();
  peer.route("POST", "/v1/auth/register/phone", refusal(1002, R"({"reason":"invite_too_many_attempts"})"));
  answered([this] { flow->registerByPhone(QStringLiteral("a@b.cd"), QStringLiteral("123456"), QStringLiteral("Ann"), QStringLiteral("secret")); });
  EXPECT_EQ(failures, (QList<RegisterFailure>{{1002, RegisterField::None}}));
  // A user without a user name still registers.
  peer.route("POST", "/v1/auth/register/phone", ok(R"({"user":{"user_id":"1"},"access_token":"a","refresh_token":"r"})"));
  answered([this] { flow->registerByPhone(QStringLiteral("a@b.cd"), QStringLiteral("123456"), QStringLiteral("Ann"), QStringLiteral("secret")); });
  // The single empty entry also shows that none of the failed attempts above announced a
  // registration.
  EXPECT_EQ(usernames, QStringList{QString()});
}

TEST_F(RegisterFlowTest, PhoneRules) {
  struct Case {
    PeerResponse response;
    int run;
  };
  // The run length is passed on when blocking is switched on and the value is in range: 6 and 11
  // are kept, 3 and 12 become 0. A refusal gives 0 even though its data holds a usable rule, and
  // so does a dropped connection.
  const Case cases[] = {
      {ok(R"({"pretty_phone_run":6,"block_pretty_phone":true})"), 6},
      {ok(R"({"pretty_phone_run":6,"block_pretty_phone":false})"), 0},
      {ok(R"({"pretty_phone_run":3,"block_pretty_phone":true})"), 0},
      {ok(R"({"pretty_phone_run":12,"block_pretty_phone":true})"), 0},
      {ok(R"({"pretty_phone_run":11,"block_pretty_phone":true})"), 11},
      {refusal(1005, R"({"pretty_phone_run":6,"block_pretty_phone":true})"), 0},
      {dropped(), 0},
  };
  QSignalSpy rules(flow.get(), &RegisterFlow::phoneRulesLoaded);
  for (const Case& c : cases) {
    peer.route("GET", "/v1/auth/register/rules", c.response);
    answered([this] { flow->loadPhoneRules(); });
    // The signal must come on failure too, with 0, and takeFirst needs a list that is not empty.
    // Taking the entry out leaves the next row to produce its own.
    ASSERT_FALSE(rules.isEmpty());
    EXPECT_EQ(rules.takeFirst().at(0).toInt(), c.run);
  }
}

TEST_F(RegisterFlowTest, CodeRequestsAndCancel) {
  QSignalSpy sent(flow.get(), &RegisterFlow::codeSent);
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":30})"));
  answered([this] { flow->sendCode(QStringLiteral(" a@b.cd ")); });
  EXPECT_EQ(peer.requestsTo("/v1/auth/code").front().body, QByteArray(R"({"scene":"register","target":"a@b.cd"})"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0], (QVariantList{QStringLiteral("a@b.cd"), 30}));
  // Holds the next request open for 100 ms, long enough for the repeated call and the cancel to
  // meet it in flight.
  peer.route("POST", "/v1/auth/code", delayed(ok(), 100));
  flow->sendCode(QStringLiteral("a@b.cd"));
  flow->sendCode(QStringLiteral("a@b.cd"));  // busy: ignored
  flow->cancel();
  // The total counts the first code request and the canceled one, whose late reply must not raise
  // a second codeSent.
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(sent.size(), 1);
  EXPECT_EQ(peer.requestsTo("/v1/auth/code").size(), 2);
}

}  // namespace
}  // namespace pellumo::desktop::testing

namespace pellumo::desktop::testing {
namespace {

TEST_F(RegisterFlowTest, FailuresCrossQueuedConnections) {
  QList<RegisterFailure> queued;
  QObject::connect(flow.get(), &RegisterFlow::failed, flow.get(),
                   [&queued](int code, RegisterField field) { queued.append({code, field}); }, Qt::QueuedConnection);
  // An empty target fails within this call, yet the queued slot gets its copy of the code and
  // field only once the event loop runs.
  flow->sendCode(QString());
  ASSERT_TRUE(TestPeer::waitFor([&queued] { return !queued.isEmpty(); }));
  EXPECT_EQ(queued[0], (RegisterFailure{1001, RegisterField::Target}));
}

}  // namespace
}  // namespace pellumo::desktop::testing
