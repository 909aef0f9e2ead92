// The account form: checks before sending, production-only rules, the lockout countdown and the
// way each flow failure is worded.
#include <QLabel>

#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Drives the login page through its widgets on real flows. Tests on api give the peer scripted
// replies, while those on production end by checking that no request was made there.
class LoginFormTest : public PagesTest {
 protected:
  // The password form, filled in and agreed.
  void fillPassword(LoginPage& page, const QString& account, const QString& password) {
    // The form is switched to password mode first, so the fields filled in afterwards are the ones
    // shown. The agreement is ticked because submitting stops without it.
    page.showAccountForm(false);
    page.accountField()->setText(account);
    page.passwordField()->setText(password);
    page.agreementBox()->setChecked(true);
  }
  // Counts requests to one path, so other traffic does not disturb the number.
  [[nodiscard]] int requestsTo(const QByteArray& path) const { return int(peer.requestsTo(path).size()); }
};

TEST_F(LoginFormTest, ProductionOffersNoCodeLoginAndRefusesEmailAccounts) {
  Flows flows = flowsOn(*production);
  auto page = pageOn(*production, flows);
  ASSERT_TRUE(page->isProduction());
  // Code login is asked for on purpose: the form opens, but production stays in password mode.
  page->showAccountForm(true);
  EXPECT_TRUE(page->isFormPage());
  EXPECT_FALSE(page->isCodeMode());
  EXPECT_TRUE(page->modeToggle()->isHidden());
  EXPECT_FALSE(page->accountField()->isHidden());
  EXPECT_EQ(page->accountField()->placeholderText(), i18n.tr(QStringLiteral("contacts.find_hint")));

  // A click from code works on a hidden button as long as it is enabled, so this checks that the
  // handler itself sends nothing on production.
  page->getCodeButton()->click();
  fillPassword(*page, QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
  page->submitButton()->click();
  EXPECT_EQ(page->formMessage(), i18n.tr(QStringLiteral("contacts.find_hint")));
  // The field at fault gets the focus, so the user can correct it directly.
  EXPECT_EQ(page->focusWidget(), page->accountField());
  // Handles queued events before the final check, so that a request still waiting to be sent would
  // count.
  QCoreApplication::processEvents();
  EXPECT_TRUE(productionUntouched());
}

TEST_F(LoginFormTest, ProductionRegistersByInviteOnlyAndResetsByEmailOnly) {
  Flows flows = flowsOn(*production);
  auto page = pageOn(*production, flows);
  page->signUpLink()->click();
  RegisterPage* reg = page->registerPage();
  EXPECT_TRUE(reg->isInviteMode());
  EXPECT_TRUE(reg->phoneRow()->isHidden());
  EXPECT_TRUE(reg->codeRow()->isHidden());
  EXPECT_TRUE(reg->bindPhoneNote()->isHidden());
  EXPECT_FALSE(reg->inviteField()->isHidden());
  // Leaving invite mode is refused on production, not just hidden from view.
  reg->setInviteMode(false);
  EXPECT_TRUE(reg->isInviteMode());
  // The hidden button is clicked with an empty phone field; the phone check answers and no request
  // is made.
  reg->codeButton()->click();
  EXPECT_EQ(reg->statusText(), i18n.tr(QStringLiteral("login.phone_invalid")));

  page->showFormPage(true);
  page->accountField()->setText(QStringLiteral("+8613800000000"));
  page->forgotLink()->click();
  ForgotPasswordPage* forgot = page->forgotPasswordPage();
  EXPECT_EQ(page->currentPageIndex(), page->forgotIndex());
  EXPECT_TRUE(forgot->isEmailMode());
  EXPECT_TRUE(forgot->modeToggle()->isHidden());
  EXPECT_TRUE(forgot->targetField()->text().isEmpty());  // a phone number is not carried over
  // Even a number typed by hand is refused here, both when asking for a code and when submitting,
  // because this page accepts email alone.
  forgot->targetField()->setText(QStringLiteral("+8613800000000"));
  forgot->codeButton()->click();
  EXPECT_EQ(forgot->statusText(), i18n.tr(QStringLiteral("login.email_invalid")));
  forgot->submit();
  EXPECT_EQ(forgot->statusText(), i18n.tr(QStringLiteral("login.email_invalid")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(productionUntouched());
}

TEST_F(LoginFormTest, TestServerSendsEmailAccountsAsTyped) {
  peer.route("POST", "/v1/auth/login/password", refusal(2003));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  // The same address that production refuses is sent by a page that is not on production.
  ASSERT_FALSE(page->isProduction());
  EXPECT_EQ(page->accountField()->placeholderText(), i18n.tr(QStringLiteral("login.account_placeholder")));
  fillPassword(*page, QStringLiteral(" ann@example.com "), QStringLiteral("secret1"));
  page->submitButton()->click();
  ASSERT_TRUE(waitRequests(1));
  // The outer spaces typed above are gone from the request.
  EXPECT_EQ(jsonBody(peer.requests().first()).value(QStringLiteral("account")).toString(), QStringLiteral("ann@example.com"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->formMessage().isEmpty(); }));
  EXPECT_EQ(page->formMessage(), i18n.errorText(2003));
  // A refused password is cleared, so the next try starts with an empty field.
  EXPECT_TRUE(page->passwordField()->text().isEmpty());
}

TEST_F(LoginFormTest, AFailedSignInReplacesTheNoticeSoOneErrorShowsAtATime) {
  peer.route("POST", "/v1/auth/login/password", refusal(2003));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  // The notice stands for a message left from before the sign-in, which the new error has to
  // replace.
  page->setNotice(i18n.tr(QStringLiteral("kick.password_changed")));
  fillPassword(*page, QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
  page->submitButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->formMessage().isEmpty(); }));
  EXPECT_EQ(page->formMessage(), i18n.errorText(2003));
  EXPECT_TRUE(page->noticeText().isEmpty());
  int shownErrors = 0;
  // Counts what is really visible among the labels of this name, so an old message left on screen
  // would be found even if the page's getters no longer return it.
  for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("loginNotice"))) {
    if (label->isVisible() && !label->text().isEmpty()) ++shownErrors;
  }
  EXPECT_EQ(shownErrors, 1);

  // A second failure still shows one error, the new one.
  peer.route("POST", "/v1/auth/login/password", refusal(2001));
  page->passwordField()->setText(QStringLiteral("secret2"));
  page->submitButton()->click();
  // Waits for the new text itself. The form may still hold the 2003 message at first, so waiting
  // for any text could end too early.
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->formMessage() == i18n.errorText(2001); }));
  EXPECT_TRUE(page->noticeText().isEmpty());
}

TEST_F(LoginFormTest, ChecksBeforeSending) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  struct Case {
    bool code;
    bool agree;
    QString first;   // account, or phone in code mode
    QString second;  // password, or code in code mode
    QString messageKey;
  };
  // Each row has a single fault and names the message it must give; the first has good fields but
  // no agreement. The rows share one page, so each message must also replace the one before it.
  const QList<Case> cases{
      {false, false, QStringLiteral("ann"), QStringLiteral("secret1"), QStringLiteral("login.agree_required")},
      {false, true, QStringLiteral("  "), QStringLiteral("secret1"), QStringLiteral("desktop.login_account_required")},
      {false, true, QStringLiteral("ann"), QString(), QStringLiteral("login.password_empty")},
      {true, true, QStringLiteral("12"), QStringLiteral("123456"), QStringLiteral("login.phone_invalid")},
      {true, true, QStringLiteral("13800000000"), QStringLiteral("12345"), QStringLiteral("login.code_invalid")},
      {true, true, QStringLiteral("13800000000"), QStringLiteral("12345a"), QStringLiteral("login.code_invalid")},
  };
  for (const Case& c : cases) {
    page->showAccountForm(c.code);
    // The table's two columns go into different fields depending on the mode.
    if (c.code) {
      page->phoneField()->setText(c.first);
      page->codeField()->setText(c.second);
    } else {
      page->accountField()->setText(c.first);
      page->passwordField()->setText(c.second);
    }
    page->agreementBox()->setChecked(c.agree);
    page->submitButton()->click();
    EXPECT_EQ(page->formMessage(), i18n.tr(c.messageKey)) << c.messageKey.toStdString();
  }
  // Gives a wrongly sent request time to arrive before the list is checked; each row must have
  // been stopped on the page.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(LoginFormTest, CodeInDigitsOfAnyScriptIsSentAsAscii) {
  peer.route("POST", "/v1/auth/login/code", refusal(2004));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->showAccountForm(true);
  EXPECT_TRUE(page->isCodeMode());
  EXPECT_EQ(page->formTitle()->text(), i18n.tr(QStringLiteral("login.by_code")));
  page->regionButton()->setRegion(QStringLiteral("CN"));
  page->phoneField()->setText(QStringLiteral("138 0000 0000"));
  // These escapes are the Arabic-Indic digits 1 to 6, and the request further down must carry them
  // as 123456.
  page->codeField()->setText(QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"));
  page->agreementBox()->setChecked(true);
  page->codeField()->setFocus();
  // Return in the code field submits the form, so the button is not needed.
  QTest::keyClick(page->codeField(), Qt::Key_Return);
  ASSERT_TRUE(waitRequests(1));
  const QJsonObject body = jsonBody(peer.requests().first());
  // The inner spaces are dropped and CN adds its code: 138 0000 0000 becomes +8613800000000.
  EXPECT_EQ(body.value(QStringLiteral("target")).toString(), QStringLiteral("+8613800000000"));
  EXPECT_EQ(body.value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->formMessage().isEmpty(); }));
  // The refused code is cleared from its field.
  EXPECT_TRUE(page->codeField()->text().isEmpty());
}

TEST_F(LoginFormTest, LockoutCountsDownAndFollowsTheTypedAccount) {
  peer.route("POST", "/v1/auth/login/password", refusal(2010, R"({"retry_after_ms":90000})"));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  // The timer is found by its object name so the test can fire it by hand; together with the fake
  // clock this covers the whole lockout without waiting.
  auto* lockTimer = page->findChild<QTimer*>(QStringLiteral("lockTimer"));
  ASSERT_NE(lockTimer, nullptr);
  // Builds the expected sentence through the plural rules of the language, since the minutes are
  // counted text.
  const auto waitText = [&](int minutes) {
    return i18n.trCount(QStringLiteral("error.2010_wait"), minutes, {{QStringLiteral("minutes"), QString::number(minutes)}});
  };
  fillPassword(*page, QStringLiteral("ann"), QStringLiteral("wrong-1"));
  page->submitButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->submitButton()->isEnabled(); }));
  // 90000 ms is a minute and a half, and the page rounds it up to 2 minutes.
  EXPECT_EQ(page->formMessage(), waitText(2));
  EXPECT_TRUE(page->passwordField()->text().isEmpty());
  EXPECT_TRUE(lockTimer->isActive());

  // While locked, Enter does nothing, even with an empty password.
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  settle();
  // Still the one request that caused the lockout: the Enter above sent nothing.
  EXPECT_EQ(requestsTo("/v1/auth/login/password"), 1);

  // 90000 - 31000 leaves 59000 ms, which rounds up to 1 minute. The clock is moved first, and the
  // tick makes the page look at it again.
  fakeNowMs += 31000;
  tick(lockTimer);
  EXPECT_EQ(page->formMessage(), waitText(1));

  // Another account is not locked; the first one still is.
  page->accountField()->setText(QStringLiteral("bob"));
  // The lock belongs to the account and not to the form, so changing the name frees the button and
  // clears the message at once, without a tick.
  EXPECT_TRUE(page->submitButton()->isEnabled());
  EXPECT_TRUE(page->formMessage().isEmpty());
  page->accountField()->setText(QStringLiteral("ann"));
  // Typing the first name again brings back its lock with the time still left.
  EXPECT_FALSE(page->submitButton()->isEnabled());
  EXPECT_EQ(page->formMessage(), waitText(1));

  // 59000 - 60000 is below zero, so this tick ends the lock, frees the button and stops the timer.
  fakeNowMs += 60000;
  tick(lockTimer);
  EXPECT_TRUE(page->submitButton()->isEnabled());
  EXPECT_TRUE(page->formMessage().isEmpty());
  EXPECT_FALSE(lockTimer->isActive());
}

TEST_F(LoginFormTest, NotRegisteredOffersSignUpWithThePhoneRow) {
  peer.route("POST", "/v1/auth/login/password", refusal(2016));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  fillPassword(*page, QStringLiteral("ann"), QStringLiteral("secret1"));
  // Picks a region other than the usual one, so the check below can tell that it is carried over
  // to the sign-up page.
  page->regionButton()->setRegion(QStringLiteral("US"));
  page->submitButton()->click();
  // The sign-up link appears with this particular refusal, so its appearance is what the test
  // waits for.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->formSignUpLink()->isHidden(); }));
  EXPECT_EQ(page->formMessage(), i18n.errorText(2016));
  page->formSignUpLink()->click();
  EXPECT_EQ(page->currentPageIndex(), page->registerIndex());
  EXPECT_EQ(page->registerPage()->regionButton()->region(), QStringLiteral("US"));
  // Sign-up opens with the phone row, where the carried region is of use, and not in invite mode.
  EXPECT_FALSE(page->registerPage()->isInviteMode());
}

TEST_F(LoginFormTest, TwoFactorStepAndItsRejectedTicket) {
  // The password is accepted, but the reply holds a ticket and no tokens, so the flow moves to its
  // second step.
  peer.route("POST", "/v1/auth/login/password", ok(R"({"need_2fa":true,"two_fa_ticket":"t1"})"));
  peer.route("POST", "/v1/auth/login/2fa", refusal(2001));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  fillPassword(*page, QStringLiteral("ann"), QStringLiteral("secret1"));
  page->submitButton()->click();
  // Waits on the flow's own step; the page is then expected to have followed it.
  ASSERT_TRUE(TestPeer::waitFor([&] { return flows.password->step() == PasswordLogin::TwoFactor; }));
  EXPECT_EQ(page->formTitle()->text(), i18n.tr(QStringLiteral("twofa.title")));
  EXPECT_FALSE(page->stepField()->isHidden());
  // The step field starts empty, and the account field and agreement are hidden, as they have no
  // part in this step.
  EXPECT_TRUE(page->stepField()->text().isEmpty());
  EXPECT_EQ(page->stepField()->placeholderText(), i18n.tr(QStringLiteral("twofa.placeholder")));
  EXPECT_TRUE(page->accountField()->isHidden());
  EXPECT_TRUE(page->agreementBox()->isHidden());
  EXPECT_EQ(page->submitButton()->text(), i18n.tr(QStringLiteral("twofa.submit")));

  // This code fails the page's own check, so the ticket is not used up and the step stays open for
  // the next try.
  page->stepField()->setText(QStringLiteral("12x"));
  page->submitButton()->click();
  EXPECT_EQ(page->formMessage(), i18n.tr(QStringLiteral("twofa.code_invalid")));

  page->stepField()->setText(QStringLiteral("123456"));
  page->submitButton()->click();
  // When the server rejects the ticket the flow goes back to the credentials. The error is kept on
  // the form, but the password has to be typed again.
  ASSERT_TRUE(TestPeer::waitFor([&] { return flows.password->step() == PasswordLogin::Credentials; }));
  EXPECT_EQ(page->formMessage(), i18n.errorText(2001));
  EXPECT_TRUE(page->passwordField()->text().isEmpty());
  EXPECT_FALSE(page->accountField()->isHidden());
}

TEST_F(LoginFormTest, DeviceVerificationNamesTheTarget) {
  // The reply names a masked target, which the description must show so that the user knows where
  // to look for the code.
  peer.route("POST", "/v1/auth/login/password",
             ok(R"({"need_device_verify":true,"device_ticket":"d1","verify_target":"138****0000"})"));
  peer.route("POST", "/v1/auth/device/send-code", ok(R"({"target":"a***@example.com"})"));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  fillPassword(*page, QStringLiteral("ann"), QStringLiteral("secret1"));
  page->submitButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return flows.password->step() == PasswordLogin::DeviceVerify; }));
  EXPECT_FALSE(page->formDescription()->isHidden());
  EXPECT_TRUE(page->formDescription()->text().contains(QStringLiteral("138****0000")));
  EXPECT_FALSE(page->deviceCodeButton()->isHidden());
  page->deviceCodeButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->formMessage() == i18n.tr(QStringLiteral("login.code_sent")); }));
  // The reply to the send request names its own target, and the description follows that one
  // instead of the earlier phone number.
  EXPECT_TRUE(page->formDescription()->text().contains(QStringLiteral("a***@example.com")));
  // Four digits are refused on the page itself, with the same wording as a bad login code.
  page->stepField()->setText(QStringLiteral("1234"));
  page->submitButton()->click();
  EXPECT_EQ(page->formMessage(), i18n.tr(QStringLiteral("login.code_invalid")));
}

TEST_F(LoginFormTest, ResetPasswordReturnsToTheFormWithTheAccount) {
  peer.route("POST", "/v1/auth/password/reset", ok());
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->showAccountForm(false);
  page->accountField()->setText(QStringLiteral("ann@example.com"));
  page->forgotLink()->click();
  ForgotPasswordPage* forgot = page->forgotPasswordPage();
  // An address is carried over from the login form; the checks at the end expect it back there.
  EXPECT_EQ(forgot->targetField()->text(), QStringLiteral("ann@example.com"));
  forgot->codeField()->setText(QStringLiteral("123456"));
  forgot->newPasswordField()->setText(QStringLiteral("secret22"));
  forgot->confirmationField()->setText(QStringLiteral("secret22"));
  forgot->submit();
  // The finished reset itself brings the login form back; the test does not navigate.
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->isFormPage(); }));
  EXPECT_EQ(page->accountField()->text(), QStringLiteral("ann@example.com"));
  EXPECT_EQ(page->formMessage(), i18n.tr(QStringLiteral("forgot.done")));
  // The account is already filled in, so the focus goes to the one field left to type.
  EXPECT_EQ(page->focusWidget(), page->passwordField());
}

}  // namespace
}  // namespace pellumo::desktop::testing
