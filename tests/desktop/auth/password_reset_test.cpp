/*
 * Drives the password reset flow against a scripted HTTP peer and checks its signals and request
 * bodies. The fixture records failures as pairs of code and field, so a test can compare the whole
 * history at once. A test scripts the peer's response first, then calls the flow and waits for the
 * reply to finish. Input refused locally gives code 1001 with the field at fault and sends
 * nothing, while server and network failures carry no field.
 */
#include "desktop/auth/flows/password_reset.h"

#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

struct Failure {
  int code;
  ResetField field;
  friend bool operator==(const Failure&, const Failure&) = default;
};

class PasswordResetTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    reset = std::make_unique<PasswordReset>(*api);
    QObject::connect(reset.get(), &PasswordReset::failed, reset.get(),
                     [this](int code, ResetField field) { failures.append({code, field}); });
  }
  template <typename Call>
  void answered(Call call) {
    // Taken before the call because waitReplies gets a running total: with 3 replies finished so
    // far, it waits for the fourth.
    const int before = finishedReplies;
    call();
    ASSERT_TRUE(waitReplies(before + 1));
  }
  std::unique_ptr<PasswordReset> reset;
  QList<Failure> failures;
};

TEST_F(PasswordResetTest, LocalChecksNameTheFirstBadField) {
  struct Case {
    QString target;
    QString code;
    QString password;
    QString confirmation;
    ResetField field;
  };
  const QString pw = QStringLiteral("secret");
  // The order of checks is target, code, new password, confirmation, so the first row, wrong in
  // all four, reports Target. Codes of five or seven digits, or of full-width or Persian digits,
  // are refused. The confirmation must match in case too.
  const Case cases[] = {
      {QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("2"), ResetField::Target},
      {QStringLiteral("a@b.cd"), QStringLiteral("１２３４５６"), pw, pw, ResetField::Code},
      {QStringLiteral("a@b.cd"), QStringLiteral("12345"), pw, pw, ResetField::Code},
      {QStringLiteral("a@b.cd"), QStringLiteral("1234567"), pw, pw, ResetField::Code},
      {QStringLiteral("a@b.cd"), QStringLiteral("۱۲۳۴۵۶"), pw, pw, ResetField::Code},
      {QStringLiteral("a@b.cd"), QStringLiteral("123456"), QStringLiteral("12345"), QStringLiteral("x"), ResetField::NewPassword},
      {QStringLiteral("a@b.cd"), QStringLiteral("123456"), pw, QStringLiteral("Secret"), ResetField::Confirmation},
      {QStringLiteral("a@b.cd"), QStringLiteral("123456"), pw, QString(), ResetField::Confirmation},
  };
  QList<Failure> expected;
  for (const Case& c : cases) {
    reset->submit(c.target, c.code, c.password, c.confirmation);
    expected.append({1001, c.field});
  }
  reset->sendCode(QStringLiteral("\t"));
  expected.append({1001, ResetField::Target});
  // Compared before any waiting, so the failures must be emitted inside the calls themselves.
  EXPECT_EQ(failures, expected);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(PasswordResetTest, SubmitsTrimmedTargetAndCode) {
  QSignalSpy done(reset.get(), &PasswordReset::done);
  peer.route("POST", "/v1/auth/password/reset", ok());
  answered([this] {
    reset->submit(QStringLiteral(" a@b.cd "), QStringLiteral(" 123456 "), QStringLiteral(" pass "), QStringLiteral(" pass "));
  });
  // Target and code are trimmed, but the password keeps its spaces: " pass " has six characters
  // with them and four without. The confirmation is not sent.
  EXPECT_EQ(peer.requestsTo("/v1/auth/password/reset").front().body,
            QByteArray(R"({"code":"123456","new_password":" pass ","target":"a@b.cd"})"));
  EXPECT_EQ(done.size(), 1);
  EXPECT_TRUE(failures.isEmpty());
  for (const PeerResponse& response : {refusal(2004), dropped()}) {
    peer.route("POST", "/v1/auth/password/reset", response);
    answered([this] { reset->submit(QStringLiteral("a@b.cd"), QStringLiteral("123456"), QStringLiteral("secret"), QStringLiteral("secret")); });
  }
  // A refusal passes its own code through, and a dropped connection becomes -1. Neither leaves the
  // flow busy, or the second submit would not be sent.
  EXPECT_EQ(failures, (QList<Failure>{{2004, ResetField::None}, {-1, ResetField::None}}));
  EXPECT_EQ(done.size(), 1);
}

TEST_F(PasswordResetTest, CodeRequestBusyAndCancel) {
  QSignalSpy sent(reset.get(), &PasswordReset::codeSent);
  // A negative resend delay is not passed on: -5 is reported as 60.
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":-5})"));
  answered([this] { reset->sendCode(QStringLiteral(" +8613800138000 ")); });
  EXPECT_EQ(peer.requestsTo("/v1/auth/code").front().body,
            QByteArray(R"({"scene":"reset_password","target":"+8613800138000"})"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0], (QVariantList{QStringLiteral("+8613800138000"), 60}));
  // The delay keeps the first submit in flight, so the second is ignored and cancel has a request
  // to drop.
  peer.route("POST", "/v1/auth/password/reset", delayed(ok(), 100));
  reset->submit(QStringLiteral("a@b.cd"), QStringLiteral("123456"), QStringLiteral("secret"), QStringLiteral("secret"));
  reset->submit(QStringLiteral("a@b.cd"), QStringLiteral("123456"), QStringLiteral("secret"), QStringLiteral("secret"));
  reset->cancel();
  QSignalSpy done(reset.get(), &PasswordReset::done);
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(peer.requestsTo("/v1/auth/password/reset").size(), 1);
  EXPECT_EQ(done.size(), 0);
}

}  // namespace
}  // namespace pellumo::desktop::testing

namespace pellumo::desktop::testing {
namespace {

TEST_F(PasswordResetTest, FailuresCrossQueuedConnections) {
  QList<Failure> queued;
  QObject::connect(reset.get(), &PasswordReset::failed, reset.get(),
                   [&queued](int code, ResetField field) { queued.append({code, field}); }, Qt::QueuedConnection);
  // The signal is emitted during this call, but the queued slot runs later from the event loop
  // with copied arguments, hence the wait.
  reset->sendCode(QString());
  ASSERT_TRUE(TestPeer::waitFor([&queued] { return !queued.isEmpty(); }));
  EXPECT_EQ(queued[0], (Failure{1001, ResetField::Target}));
}

}  // namespace
}  // namespace pellumo::desktop::testing
