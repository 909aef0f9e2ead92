// The forgot-password page on the real reset flow.
#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/flows/password_reset.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Runs the page on a real PasswordReset flow. The flow belongs to the fixture and the page keeps a
// plain pointer to it, so the flow has to outlive the page; a page held in a test's local variable
// is destroyed first.
class ForgotPasswordPageTest : public PagesTest {
 protected:
  std::unique_ptr<ForgotPasswordPage> pageOn(ApiClient& client, bool emailOnly) {
    // A second call in the same test would destroy the flow that the first page still points to.
    reset = std::make_unique<PasswordReset>(client);
    auto page = std::make_unique<ForgotPasswordPage>(reset.get(), i18n, nullptr, emailOnly);
    page->show();
    return page;
  }
  std::unique_ptr<PasswordReset> reset;
};

TEST_F(ForgotPasswordPageTest, BeginTakesOnlyWhatLooksLikeATarget) {
  auto page = pageOn(*api, false);
  struct Case {
    QString account;
    bool email;
    QString target;
  };
  // An address is trimmed and switches the page to email mode, a number is taken as typed in phone
  // mode, and a plain user name leaves the field empty. The order matters: "annie" follows the
  // address, so begin must also switch back and drop the old target.
  const QList<Case> cases{
      {QString(), false, QString()},
      {QStringLiteral(" ann@example.com "), true, QStringLiteral("ann@example.com")},
      {QStringLiteral("annie"), false, QString()},  // a user name
      {QStringLiteral("13800000000"), false, QStringLiteral("13800000000")},
      {QStringLiteral("+8613800"), false, QStringLiteral("+8613800")},
  };
  for (const Case& c : cases) {
    // Puts something in the code field so that the check below proves begin clears it on each
    // call.
    page->codeField()->setText(QStringLiteral("1"));
    page->begin(c.account);
    EXPECT_EQ(page->isEmailMode(), c.email) << c.account.toStdString();
    EXPECT_EQ(page->targetField()->text(), c.target) << c.account.toStdString();
    EXPECT_TRUE(page->codeField()->text().isEmpty());
  }
}

TEST_F(ForgotPasswordPageTest, EmailOnlyIsAlwaysInEmailMode) {
  auto page = pageOn(*production, true);
  EXPECT_TRUE(page->isEmailMode());
  EXPECT_TRUE(page->modeToggle()->isHidden());
  // The request to leave email mode is ignored on an email-only page.
  page->setEmailMode(false);
  EXPECT_TRUE(page->isEmailMode());
  // A phone number cannot be used here, so begin leaves the target empty instead of showing it in
  // an email field.
  page->begin(QStringLiteral("+8613800000000"));
  EXPECT_TRUE(page->targetField()->text().isEmpty());
  EXPECT_EQ(page->targetField()->placeholderText(), i18n.tr(QStringLiteral("login.email_placeholder")));
  page->targetField()->setText(QStringLiteral("ann@"));
  page->requestCode();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("login.email_invalid")));
  // Lets queued events run first, so a request about to go out would be noticed by the check that
  // follows.
  QCoreApplication::processEvents();
  EXPECT_TRUE(productionUntouched());
}

TEST_F(ForgotPasswordPageTest, ModeToggleClearsTheTargetAndRenamesItself) {
  auto page = pageOn(*api, false);
  EXPECT_FALSE(page->modeToggle()->isHidden());
  // The button names the mode it would switch to, not the current one.
  EXPECT_EQ(page->modeToggle()->text(), i18n.tr(QStringLiteral("forgot.use_email")));
  page->targetField()->setText(QStringLiteral("13800000000"));
  page->modeToggle()->click();
  EXPECT_TRUE(page->isEmailMode());
  EXPECT_TRUE(page->targetField()->text().isEmpty());
  EXPECT_EQ(page->targetField()->placeholderText(), i18n.tr(QStringLiteral("login.email_placeholder")));
  EXPECT_EQ(page->modeToggle()->text(), i18n.tr(QStringLiteral("forgot.use_phone")));
}

TEST_F(ForgotPasswordPageTest, FailuresAreWordedPerField) {
  auto page = pageOn(*api, false);
  // The target is valid from the start, so submit gets past it. Each step below then repairs one
  // field to reach the next check: the code, then the password rule, then the confirmation.
  page->targetField()->setText(QStringLiteral("13800000000"));
  page->codeField()->setText(QStringLiteral("12345"));
  page->submit();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("login.code_invalid")));
  EXPECT_EQ(page->codeField()->maxLength(), 6);

  page->codeField()->setText(QStringLiteral("123456"));
  // Five characters break the password rule; the seven of "secret1" further down satisfy it.
  page->newPasswordField()->setText(QStringLiteral("12345"));
  page->submit();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("password.rule_invalid")));

  page->newPasswordField()->setText(QStringLiteral("secret1"));
  page->confirmationField()->setText(QStringLiteral("secret2"));
  page->submit();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("password.not_match")));
  // A mismatch clears the confirmation alone, so the user need not type the code and the new
  // password again.
  EXPECT_TRUE(page->confirmationField()->text().isEmpty());
  EXPECT_EQ(page->newPasswordField()->text(), QStringLiteral("secret1"));
  EXPECT_EQ(page->codeField()->text(), QStringLiteral("123456"));

  // Requesting a code looks at the target and, in phone mode, reports an empty one as an invalid
  // phone number.
  page->targetField()->clear();
  page->requestCode();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("login.phone_invalid")));
  // None of the attempts above may have reached the server, so time is given for a stray request
  // to show up.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(ForgotPasswordPageTest, ServerAndNetworkFailures) {
  auto page = pageOn(*api, false);
  peer.route("POST", "/v1/auth/code", refusal(1001));
  page->targetField()->setText(QStringLiteral("13800000000"));
  page->requestCode();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->statusText().isEmpty(); }));
  EXPECT_EQ(page->statusText(), i18n.errorText(1001));

  peer.route("POST", "/v1/auth/code", dropped());
  // The old status has to be gone before the next wait, or that wait would end at once on the 1001
  // text. The second request also shows that a refused one starts no cooldown.
  page->begin(QStringLiteral("13800000000"));
  page->requestCode();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->statusText().isEmpty(); }));
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("common.network_error")));
}

TEST_F(ForgotPasswordPageTest, DoneReportsTheTrimmedTargetAndBackAsksToLeave) {
  peer.route("POST", "/v1/auth/password/reset", ok());
  auto page = pageOn(*api, false);
  QStringList finished;
  int backs = 0;
  QObject::connect(page.get(), &ForgotPasswordPage::finished, page.get(), [&](const QString& a) { finished.append(a); });
  QObject::connect(page.get(), &ForgotPasswordPage::backRequested, page.get(), [&] { ++backs; });
  page->targetField()->setText(QStringLiteral(" +8613800000000 "));
  page->codeField()->setText(QStringLiteral("123456"));
  page->newPasswordField()->setText(QStringLiteral("secret1"));
  page->confirmationField()->setText(QStringLiteral("secret1"));
  // Return in the last field submits the form like the button.
  QTest::keyClick(page->confirmationField(), Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }));
  // The signal carries the target without its outer spaces, ready to be put into the login form.
  EXPECT_EQ(finished, QStringList{QStringLiteral("+8613800000000")});
  // The page just asks to leave; whoever listens to the signal does the switching.
  page->backButton()->click();
  EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace pellumo::desktop::testing
