/*
 * Drives the password, code, two-factor and device steps of PasswordLogin against a scripted peer,
 * and checks the bytes sent, the signals emitted and the step reached. The fixture appends each
 * signal's value to a list, so a test scripts a route, calls the flow, waits until the reply is
 * handled and compares lists. These lists grow over a whole test unless it clears them, so
 * expected values include earlier calls. Input refused locally is reported without a request.
 * Locks are timed on fakeNowMs, so minutes pass without waiting.
 */
#include "desktop/auth/flows/password_login.h"

#include "desktop/auth/login_info.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

const QByteArray kDevice = R"({"platform":4,"device_id":"dev-1","model":"M","os_version":"O","app_version":"0.1.16","language":"zh_CN"})";
// The same object with its keys in alphabetical order, which is how QJsonObject writes them.
// Bodies are compared byte for byte, so the order of kDevice itself would not match.
const QByteArray kSortedDevice =
    R"({"app_version":"0.1.16","device_id":"dev-1","language":"zh_CN","model":"M","os_version":"O","platform":4})";
// The least a normal login needs: a numeric user_id and both tokens. The cases in
// UnusableSuccessRepliesResetWith1003 take these away one at a time.
const QByteArray kLogin = R"({"user":{"user_id":"10086","nickname":"Ann"},"access_token":"a","refresh_token":"r"})";

class PasswordLoginTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    login = std::make_unique<PasswordLogin>(*api, kDevice);
    QObject::connect(login.get(), &PasswordLogin::loggedIn, login.get(), [this](const LoginInfo& i) { logins.append(i); });
    QObject::connect(login.get(), &PasswordLogin::failed, login.get(), [this](int code) { failures.append(code); });
    QObject::connect(login.get(), &PasswordLogin::stepChanged, login.get(),
                     [this](PasswordLogin::Step step) { steps.append(step); });
    QObject::connect(login.get(), &PasswordLogin::passwordLocked, login.get(),
                     [this](const QString& account) { locked.append(account); });
  }
  // Runs `call` and waits until the request it sends has been answered and handled.
  template <typename Call>
  void answered(Call call) {
    // Read before the call, so the wait is for this call's reply and not an earlier one: with 2
    // replies finished it waits for the third. A call that sends nothing therefore fails here.
    const int before = finishedReplies;
    call();
    // ASSERT_TRUE returns from this helper alone, so after a failed wait the test body goes on
    // with its next line.
    ASSERT_TRUE(waitReplies(before + 1));
  }
  [[nodiscard]] QByteArray lastBody(const QByteArray& path) const {
    const QList<PeerRequest> sent = peer.requestsTo(path);
    // Returns an empty body when nothing was sent, so the comparison fails with a readable message
    // instead of reading from an empty list.
    return sent.isEmpty() ? QByteArray() : sent.back().body;
  }

  std::unique_ptr<PasswordLogin> login;
  QList<LoginInfo> logins;
  QList<int> failures;
  QList<PasswordLogin::Step> steps;
  QStringList locked;
};

TEST_F(PasswordLoginTest, SendsTheExactBodies) {
  // A refusal leaves the flow on the credentials step, so the three calls can follow each other on
  // one object. Each adds one 2003 to the list checked at the end.
  peer.setHandler([](const PeerRequest&) { return refusal(2003); });
  // The account loses its outer spaces, but the password is sent exactly as typed, even when it is
  // a single space.
  answered([this] { login->submit(QStringLiteral("  ann@example.com  "), QStringLiteral(" ")); });
  EXPECT_EQ(lastBody("/v1/auth/login/password"),
            R"({"account":"ann@example.com","device":)" + kSortedDevice + R"(,"password":" "})");
  answered([this] { login->sendLoginCode(QStringLiteral(" +8613800138000 ")); });
  EXPECT_EQ(lastBody("/v1/auth/code"), QByteArray(R"({"scene":"login","target":"+8613800138000"})"));
  // The code is typed in Persian digits and must be sent as ASCII, so that "123456" appears in the
  // body.
  answered([this] { login->submitCode(QStringLiteral("+8613800138000"), QStringLiteral("۱۲۳۴۵۶")); });
  EXPECT_EQ(lastBody("/v1/auth/login/code"),
            R"({"code":"123456","device":)" + kSortedDevice + R"(,"target":"+8613800138000"})");
  EXPECT_EQ(failures, (QList<int>{2003, 2003, 2003}));
}

TEST_F(PasswordLoginTest, TwoFactorThenDeviceStepsCarryTheirTickets) {
  peer.route("POST", "/v1/auth/login/password", ok(R"({"need_2fa":true,"two_fa_ticket":"t-2fa"})"));
  // The answer to the second factor is not a login yet but asks for the device step, so one login
  // can pass through both steps in turn.
  peer.route("POST", "/v1/auth/login/2fa", ok(R"({"need_device_verify":true,"device_ticket":"t-dev","verify_target":"a***@x.io"})"));
  peer.route("POST", "/v1/auth/device/send-code", ok(R"({"target":" 138****8000 "})"));
  peer.route("POST", "/v1/auth/device/verify", ok(kLogin));
  answered([this] { login->submit(QStringLiteral("ann"), QStringLiteral("secret")); });
  EXPECT_EQ(login->step(), PasswordLogin::TwoFactor);
  answered([this] { login->submitTwoFactor(QStringLiteral("654321")); });
  EXPECT_EQ(lastBody("/v1/auth/login/2fa"), QByteArray(R"({"totp_code":"654321","two_fa_ticket":"t-2fa"})"));
  EXPECT_EQ(login->step(), PasswordLogin::DeviceVerify);
  EXPECT_EQ(login->verifyTarget(), QStringLiteral("a***@x.io"));
  QSignalSpy codeSent(login.get(), &PasswordLogin::deviceCodeSent);
  answered([this] { login->sendDeviceCode(); });
  EXPECT_EQ(lastBody("/v1/auth/device/send-code"), QByteArray(R"({"device_ticket":"t-dev"})"));
  EXPECT_EQ(codeSent.size(), 1);
  // The target in the send-code reply replaces the one that came with the ticket, and its outer
  // spaces are trimmed.
  EXPECT_EQ(login->verifyTarget(), QStringLiteral("138****8000"));
  answered([this] { login->submitDeviceCode(QStringLiteral("111222")); });
  EXPECT_EQ(lastBody("/v1/auth/device/verify"), QByteArray(R"({"code":"111222","device_ticket":"t-dev"})"));
  // There are two entries for four answered calls: sending a device code and the final login add
  // no step change.
  EXPECT_EQ(steps, (QList<PasswordLogin::Step>{PasswordLogin::TwoFactor, PasswordLogin::DeviceVerify}));
  ASSERT_EQ(logins.size(), 1);
  EXPECT_EQ(logins[0].user_id, QStringLiteral("10086"));
  // The password from the first step is still held after two more steps, so it is available when
  // the login succeeds.
  EXPECT_EQ(login->pendingPassword(), QStringLiteral("secret"));
  EXPECT_TRUE(failures.isEmpty());
}

TEST_F(PasswordLoginTest, AWrongCodeKeepsTheStepAndItsTicket) {
  // Both steps are requested at once, each with its own ticket, to show which one is taken first.
  peer.route("POST", "/v1/auth/login/password", ok(R"({"need_device_verify":true,"need_2fa":true,"device_ticket":"t","two_fa_ticket":"u"})"));
  answered([this] { login->submit(QStringLiteral("ann"), QStringLiteral("secret")); });
  EXPECT_EQ(login->step(), PasswordLogin::DeviceVerify);  // the device step comes first
  peer.route("POST", "/v1/auth/device/verify", refusal(2004));
  answered([this] { login->submitDeviceCode(QStringLiteral("000000")); });
  EXPECT_EQ(failures, (QList<int>{2004}));
  EXPECT_EQ(login->step(), PasswordLogin::DeviceVerify);
  peer.route("POST", "/v1/auth/device/send-code", ok("{}"));
  // Sending again after the wrong code works because neither the step nor the device ticket was
  // dropped.
  answered([this] { login->sendDeviceCode(); });
  EXPECT_EQ(login->verifyTarget(), QString());  // no target in the reply: the old one stays
  // Operations of other steps and malformed codes send nothing.
  login->submitTwoFactor(QStringLiteral("123456"));
  login->sendLoginCode(QStringLiteral("x"));
  login->submitDeviceCode(QStringLiteral("12345"));
  settle();
  // The two calls for other steps are ignored without a failure. The five-digit code belongs to
  // the current step, so it is reported as 1001 without a request.
  EXPECT_EQ(failures, (QList<int>{2004, 1001}));
  EXPECT_TRUE(peer.requestsTo("/v1/auth/login/2fa").isEmpty());
  // The one request is the wrong code from above; the malformed code did not add a second.
  EXPECT_EQ(peer.requestsTo("/v1/auth/device/verify").size(), 1);
  login->reset();
  EXPECT_EQ(login->step(), PasswordLogin::Credentials);
  EXPECT_TRUE(login->pendingPassword().isEmpty());
}

TEST_F(PasswordLoginTest, UnusableSuccessRepliesResetWith1003) {
  struct Case {
    QByteArray data;
    bool loggedIn;
  };
  // A step needs a ticket that is not blank, and a login needs a numeric user_id and an access
  // token. The refresh token may be missing just when need_set_password is set; a blank access
  // token is refused even then.
  const Case cases[] = {
      {R"({"need_2fa":true,"two_fa_ticket":"  "})", false},
      {R"({"need_device_verify":true})", false},
      {R"({"user":{"user_id":"abc"},"access_token":"a","refresh_token":"r"})", false},
      {R"({"user":{"user_id":"../1"},"access_token":"a","refresh_token":"r"})", false},
      {R"({"access_token":"a","refresh_token":"r"})", false},
      {R"({"user":{"user_id":"1"},"access_token":"a"})", false},
      {R"({"user":{"user_id":"1"},"access_token":"a","need_set_password":true})", true},
      {R"({"user":{"user_id":"1"},"access_token":" ","need_set_password":true})", false},
  };
  for (const Case& c : cases) {
    // One flow object and one pair of lists serve all cases, so the lists are emptied to leave
    // exactly this case's signals.
    logins.clear();
    failures.clear();
    peer.route("POST", "/v1/auth/login/password", ok(c.data));
    answered([this] { login->submit(QStringLiteral("ann"), QStringLiteral("secret")); });
    EXPECT_EQ(logins.size(), c.loggedIn ? 1 : 0) << c.data.constData();
    EXPECT_EQ(failures, c.loggedIn ? QList<int>{} : QList<int>{1003}) << c.data.constData();
    // Checked for failures too: a half-finished step left behind would get in the way of the next
    // case's submit().
    EXPECT_EQ(login->step(), PasswordLogin::Credentials);
  }
}

TEST_F(PasswordLoginTest, TooManyPasswordsLockTheAccountOnTheMonotonicClock) {
  // The wait of 900000 ms is 15 minutes of 60000 ms, which is the value lockedMinutes() must
  // return right after the reply.
  peer.route("POST", "/v1/auth/login/password", refusal(2010, R"({"retry_after_ms":900000})"));
  answered([this] { login->submit(QStringLiteral(" ann "), QStringLiteral("secret")); });
  EXPECT_EQ(locked, QStringList{QStringLiteral("ann")});
  // A lock is reported through passwordLocked in place of failed, and the held password is dropped
  // with it.
  EXPECT_TRUE(failures.isEmpty());
  EXPECT_TRUE(login->pendingPassword().isEmpty());
  EXPECT_EQ(login->lockedMinutes(QStringLiteral("ann")), 15);
  // The account is known to be locked, so this call reports the lock again without asking the
  // peer. That is why it does not use answered(), which would wait for a reply.
  login->submit(QStringLiteral("ann"), QStringLiteral("again"));
  EXPECT_EQ(locked.size(), 2);
  fakeNowMs += 900000 - 1;
  // One millisecond is left, and it is rounded up to a whole minute, so 0 is kept for an account
  // that is free. The trailing space shows that the lookup trims the account.
  EXPECT_EQ(login->lockedMinutes(QStringLiteral("ann ")), 1);
  // Another account is not affected.
  peer.route("POST", "/v1/auth/login/password", refusal(2010));
  answered([this] { login->submit(QStringLiteral("bob"), QStringLiteral("secret")); });
  EXPECT_EQ(failures, (QList<int>{2010}));  // without a wait nothing is locked
  EXPECT_EQ(login->lockedMinutes(QStringLiteral("bob")), 0);
  // The last millisecond passes, and the lock ends exactly at 900000 ms, not after it.
  fakeNowMs += 1;
  EXPECT_EQ(login->lockedMinutes(QStringLiteral("ann")), 0);
  answered([this] { login->submit(QStringLiteral("ann"), QStringLiteral("secret")); });
  // Four passwords were submitted, and the one refused locally never reached the peer, which
  // leaves ann, bob and ann again.
  EXPECT_EQ(peer.requestsTo("/v1/auth/login/password").size(), 3);
}

TEST_F(PasswordLoginTest, LocalChecksAndBusyCallsSendNothing) {
  login->submit(QStringLiteral("   "), QStringLiteral("secret"));
  login->submit(QStringLiteral("ann"), QString());
  login->sendLoginCode(QStringLiteral("  "));
  // Six characters long, but one of them is a space, so it does not count as a code of six digits.
  login->submitCode(QStringLiteral("ann"), QStringLiteral("12 456"));
  login->submitCode(QString(), QStringLiteral("123456"));
  // One 1001 for each call above: blank account, empty password, blank target, malformed code and
  // empty target.
  EXPECT_EQ(failures, (QList<int>{1001, 1001, 1001, 1001, 1001}));
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
  // The delay keeps the first submit in flight, so the two calls after it meet a busy flow. The
  // request count below shows that neither was sent or held back for later.
  peer.route("POST", "/v1/auth/login/password", delayed(ok(kLogin), 100));
  login->submit(QStringLiteral("ann"), QStringLiteral("secret"));
  login->submit(QStringLiteral("ann"), QStringLiteral("secret"));
  login->sendLoginCode(QStringLiteral("ann"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return !logins.isEmpty(); }));
  EXPECT_EQ(realRequests().size(), 1);
}

TEST_F(PasswordLoginTest, ResetDropsTheReplyInFlight) {
  peer.route("POST", "/v1/auth/login/password", delayed(ok(kLogin), 100));
  login->submit(QStringLiteral("ann"), QStringLiteral("secret"));
  login->reset();
  // The reply must have arrived before the lists are checked; otherwise they would be empty simply
  // because it was too early.
  ASSERT_TRUE(waitReplies(1));
  EXPECT_TRUE(logins.isEmpty());
  EXPECT_TRUE(failures.isEmpty());
}

TEST_F(PasswordLoginTest, LoginCodeSentCarriesTheResendWait) {
  QSignalSpy sent(login.get(), &PasswordLogin::loginCodeSent);
  // Without the field the wait is 60 seconds, but an explicit 0 stays 0 and does not fall back to
  // that default.
  for (const QByteArray& data : {QByteArray("{}"), QByteArray(R"({"resend_after_s":0})"), QByteArray(R"({"resend_after_s":45})")}) {
    peer.route("POST", "/v1/auth/code", ok(data));
    answered([this] { login->sendLoginCode(QStringLiteral(" ann@example.com ")); });
  }
  ASSERT_EQ(sent.size(), 3);
  // The signal carries the trimmed target, not the text that was passed in.
  EXPECT_EQ(sent[0], (QVariantList{QStringLiteral("ann@example.com"), 60}));
  EXPECT_EQ(sent[1], (QVariantList{QStringLiteral("ann@example.com"), 0}));
  EXPECT_EQ(sent[2], (QVariantList{QStringLiteral("ann@example.com"), 45}));
  peer.route("POST", "/v1/auth/code", dropped());
  answered([this] { login->sendLoginCode(QStringLiteral("ann@example.com")); });
  // A dropped connection brings no code from the server and is reported as -1.
  EXPECT_EQ(failures, (QList<int>{-1}));
}

}  // namespace
}  // namespace pellumo::desktop::testing

namespace pellumo::desktop::testing {
namespace {

// The login results travel through queued connections too (handlers that tear the sender down).
TEST_F(PasswordLoginTest, ResultsCrossQueuedConnections) {
  peer.route("POST", "/v1/auth/login/password", ok(kLogin));
  QList<LoginInfo> queued;
  // A queued connection copies the argument into an event, so this works just when LoginInfo is a
  // type that Qt's meta-type system can copy. The same goes for Step below.
  QObject::connect(login.get(), &PasswordLogin::loggedIn, login.get(),
                   [&queued](const LoginInfo& info) { queued.append(info); }, Qt::QueuedConnection);
  QList<PasswordLogin::Step> queuedSteps;
  QObject::connect(login.get(), &PasswordLogin::stepChanged, login.get(),
                   [&queuedSteps](PasswordLogin::Step step) { queuedSteps.append(step); }, Qt::QueuedConnection);
  QSignalSpy spy(login.get(), &PasswordLogin::loggedIn);
  login->submit(QStringLiteral("ann"), QStringLiteral("secret"));
  // The queued handler runs when the event loop gets to it, so the wait has to be on its own list
  // and not on the list filled by the direct connection.
  ASSERT_TRUE(TestPeer::waitFor([&queued] { return !queued.isEmpty(); }));
  EXPECT_EQ(queued[0].user_id, QStringLiteral("10086"));
  ASSERT_EQ(spy.size(), 1);
  // The spy stores arguments as QVariant. Reading the token back shows that the variant holds a
  // real LoginInfo, since a failed conversion would give a default one with no token.
  EXPECT_EQ(spy[0][0].value<LoginInfo>().access_token, QStringLiteral("a"));
  peer.route("POST", "/v1/auth/login/password", ok(R"({"need_2fa":true,"two_fa_ticket":"t"})"));
  login->submit(QStringLiteral("ann"), QStringLiteral("secret"));
  ASSERT_TRUE(TestPeer::waitFor([&queuedSteps] { return !queuedSteps.isEmpty(); }));
  // The first login ended without changing the step, so the first queued entry comes from the
  // second submit.
  EXPECT_EQ(queuedSteps[0], PasswordLogin::TwoFactor);
}

}  // namespace
}  // namespace pellumo::desktop::testing
