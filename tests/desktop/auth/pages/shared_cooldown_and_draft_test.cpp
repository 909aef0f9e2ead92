// One resend countdown per number across the login form, registration and password reset; the
// draft that carries the pages across a restart in another language.
#include <QLabel>

#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

class SharedCooldownTest : public PagesTest {
 protected:
  // Builds the label a resend button must show. The number is passed twice, once to choose the
  // plural form and once as the text for the placeholder.
  QString resendText(int seconds) const {
    return i18n.trCount(QStringLiteral("login.resend_after"), seconds, {{QStringLiteral("seconds"), QString::number(seconds)}});
  }
};

TEST_F(SharedCooldownTest, OneCountdownPerNumberOnEveryPage) {
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":60})"));
  // The page is built on flows, so flows is declared first and is therefore destroyed after the
  // page.
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->showAccountForm(true);
  page->regionButton()->setRegion(QStringLiteral("CN"));
  page->phoneField()->setText(QStringLiteral("13800000000"));
  page->getCodeButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->getCodeButton()->isEnabled(); }));
  EXPECT_EQ(page->getCodeButton()->text(), resendText(60));
  EXPECT_EQ(page->formMessage(), i18n.tr(QStringLiteral("login.code_sent")));
  EXPECT_EQ(page->focusWidget(), page->codeField());
  // The target is the region's prefix joined to the typed digits: +86 and 13800000000 give
  // +8613800000000. The countdown is kept under this full form.
  EXPECT_EQ(jsonBody(peer.requests().first()).value(QStringLiteral("target")).toString(), QStringLiteral("+8613800000000"));

  // Time comes from a fake clock and the timer is fired by hand, so 1000 ms pass without waiting
  // and 60 becomes 59.
  fakeNowMs += 1000;
  tick(page->findChild<QTimer*>(QStringLiteral("resendTimer")));
  EXPECT_EQ(page->getCodeButton()->text(), resendText(59));

  // Another number has no countdown; the first one still has.
  page->phoneField()->setText(QStringLiteral("13900000000"));
  EXPECT_TRUE(page->getCodeButton()->isEnabled());
  EXPECT_EQ(page->getCodeButton()->text(), i18n.tr(QStringLiteral("login.get_code")));
  // The dashes are dropped before the lookup, so this spelling finds the countdown of the first
  // number again.
  page->phoneField()->setText(QStringLiteral("138-0000-0000"));
  EXPECT_EQ(page->getCodeButton()->text(), resendText(59));

  // The registration page shows the same countdown for the same number.
  page->formSignUpLink()->click();
  RegisterPage* reg = page->registerPage();
  reg->regionButton()->setRegion(QStringLiteral("CN"));
  reg->phoneField()->setText(QStringLiteral("13800000000"));
  // No code was requested from this page. The button is disabled purely because the number already
  // has a countdown that was started on the login form.
  EXPECT_FALSE(reg->codeButton()->isEnabled());
  EXPECT_EQ(reg->codeButton()->text(), resendText(59));

  // So does the forgot-password page.
  page->showFormPage(true);
  page->showAccountForm(false);
  page->forgotLink()->click();
  ForgotPasswordPage* forgot = page->forgotPasswordPage();
  // The number is typed here with its prefix and spaces, yet it leads to the same full form, so
  // the 59 seconds left apply here too.
  forgot->targetField()->setText(QStringLiteral("+86 138 0000 0000"));
  EXPECT_FALSE(forgot->codeButton()->isEnabled());
  EXPECT_EQ(forgot->codeButton()->text(), resendText(59));

  // A code sent from the reset page to another address starts its own countdown there.
  forgot->setEmailMode(true);
  forgot->targetField()->setText(QStringLiteral("ann@example.com"));
  // The address has no countdown yet, so the button is free although the phone number is still
  // waiting.
  EXPECT_TRUE(forgot->codeButton()->isEnabled());
  forgot->codeButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !forgot->codeButton()->isEnabled(); }));
  EXPECT_EQ(forgot->statusText(), i18n.tr(QStringLiteral("login.code_sent")));
  // The reply gave 60 seconds, so 60000 ms later the countdown of the address has just reached
  // zero. The tick makes the page look at the clock again.
  fakeNowMs += 60000;
  tick(forgot->findChild<QTimer*>(QStringLiteral("resendTimer")));
  EXPECT_TRUE(forgot->codeButton()->isEnabled());
}

TEST_F(SharedCooldownTest, CodeSentForANumberNoLongerTypedShowsNothing) {
  // The delay leaves time to change the number after the request was sent and before its answer
  // arrives.
  peer.route("POST", "/v1/auth/code", delayed(ok(R"({"resend_after_s":30})"), 200));
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->showAccountForm(true);
  page->regionButton()->setRegion(QStringLiteral("CN"));
  page->phoneField()->setText(QStringLiteral("13800000000"));
  page->getCodeButton()->click();
  page->phoneField()->setText(QStringLiteral("13900000000"));
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  // The page compares the answer with what is typed now. The number differs, so it shows no
  // message and leaves the button enabled.
  EXPECT_TRUE(page->formMessage().isEmpty());
  EXPECT_TRUE(page->getCodeButton()->isEnabled());
  // The countdown is still recorded for the number the code went to. The clock has not moved, so
  // the full 30 seconds remain, and typing that number again would find them.
  EXPECT_EQ(CodeCooldowns::instance().remainingSeconds(QStringLiteral("+8613800000000"), fakeNowMs), 30);
}

class LoginDraftRoundTripTest : public PagesTest {};

TEST_F(LoginDraftRoundTripTest, EveryPageComesBackAsItWasLeft) {
  // Answers whatever the pages request while they are built, filled and restored; no scenario
  // depends on the content of a reply.
  peer.setHandler([](const PeerRequest&) { return ok(); });
  struct Scenario {
    QString page;
    std::function<void(LoginPage&)> fill;
  };
  // The name of each scenario is also the value expected in draft.page. The last one fills
  // nothing, because a new page starts on the QR view.
  const QList<Scenario> scenarios{
      {QStringLiteral("code"),
       [](LoginPage& page) {
         page.showAccountForm(true);
         page.regionButton()->setRegion(QStringLiteral("US"));
         // The spaces are there on purpose: the draft holds the trimmed text, and a draft taken
         // from the restored page must be equal to it.
         page.phoneField()->setText(QStringLiteral(" 2025550123 "));
         page.agreementBox()->setChecked(true);
       }},
      {QStringLiteral("password"),
       [](LoginPage& page) {
         page.showAccountForm(false);
         page.accountField()->setText(QStringLiteral(" ann "));
         // The phone belongs to the code form and is set while the password form is chosen, so the
         // draft must also carry input from the mode that is not in use.
         page.phoneField()->setText(QStringLiteral("13800000000"));
       }},
      {QStringLiteral("register"),
       [](LoginPage& page) {
         page.showAccountForm(false);
         // The account is typed before moving on to registration, so this draft holds login input
         // as well as registration input.
         page.accountField()->setText(QStringLiteral("ann"));
         page.formSignUpLink()->click();
         RegisterPage* reg = page.registerPage();
         reg->regionButton()->setRegion(QStringLiteral("JP"));
         reg->phoneField()->setText(QStringLiteral("9012345678"));
         reg->nicknameField()->setText(QStringLiteral(" Ann "));
       }},
      {QStringLiteral("forgot"),
       [](LoginPage& page) {
         page.showAccountForm(false);
         page.accountField()->setText(QStringLiteral("ann"));
         page.forgotLink()->click();
         page.forgotPasswordPage()->targetField()->setText(QStringLiteral("+12025550123"));
       }},
      {QStringLiteral("qr"), [](LoginPage&) {}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.page.toStdString());
    LoginDraft captured;
    {
      // The inner scope destroys the first page and its flows before the second pair is made, as a
      // restart would. What survives is the captured draft.
      Flows flows = flowsOn(*api);
      auto page = pageOn(*api, flows);
      scenario.fill(*page);
      captured = page->draft();
    }
    EXPECT_EQ(captured.page, scenario.page);
    Flows flows = flowsOn(*api);
    auto page = pageOn(*api, flows);
    page->applyDraft(captured);
    // Comparing whole drafts catches a captured field that applyDraft() does not put back, without
    // naming the fields here.
    EXPECT_EQ(page->draft(), captured);
  }
}

TEST_F(LoginDraftRoundTripTest, CapturedFieldsAreTrimmed) {
  peer.setHandler([](const PeerRequest&) { return ok(); });
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->showAccountForm(false);
  page->accountField()->setText(QStringLiteral(" ann "));
  page->phoneField()->setText(QStringLiteral(" 2025550123 "));
  page->formSignUpLink()->click();
  page->registerPage()->nicknameField()->setText(QStringLiteral(" Ann "));
  const LoginDraft draft = page->draft();
  EXPECT_EQ(draft.account, QStringLiteral("ann"));
  EXPECT_EQ(draft.phone, QStringLiteral("2025550123"));
  EXPECT_EQ(draft.reg_nickname, QStringLiteral("Ann"));
  // Registration was opened from the password form, and the draft remembers that so the way back
  // can be restored.
  EXPECT_TRUE(draft.reg_from_password);
}

TEST_F(LoginDraftRoundTripTest, RestoredRegistrationReturnsToTheForm) {
  peer.setHandler([](const PeerRequest&) { return ok(); });
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  LoginDraft draft;
  draft.page = QStringLiteral("register");
  // Stands for a registration that was opened from the password form. No link was clicked on this
  // page, so the back link has just this flag to go by.
  draft.reg_from_password = true;
  page->applyDraft(draft);
  EXPECT_EQ(page->currentPageIndex(), page->registerIndex());
  page->registerPage()->backLink()->click();
  EXPECT_TRUE(page->isFormPage());
}

TEST_F(LoginDraftRoundTripTest, ProductionRestoresCodeDraftsInPasswordMode) {
  // The production api offers no code login on this page, so a draft captured in code mode has to
  // land somewhere else.
  Flows flows = flowsOn(*production);
  auto page = pageOn(*production, flows);
  LoginDraft draft;
  draft.page = QStringLiteral("code");
  draft.account = QStringLiteral("ann");
  draft.phone = QStringLiteral("13800000000");
  draft.agree = true;
  // The starting region is not fixed by this test, so it is read before the draft is applied and
  // compared afterwards.
  const QString regionBefore = page->regionButton()->region();
  page->applyDraft(draft);
  EXPECT_TRUE(page->isFormPage());
  EXPECT_FALSE(page->isCodeMode());
  EXPECT_EQ(page->accountField()->text(), QStringLiteral("ann"));
  EXPECT_EQ(page->phoneField()->text(), QStringLiteral("13800000000"));
  EXPECT_TRUE(page->agreementBox()->isChecked());
  EXPECT_EQ(page->regionButton()->region(), regionBefore);  // an empty region leaves it
  // Capturing again gives "password" and not the "code" that was applied: the draft describes the
  // mode the page is in.
  EXPECT_EQ(page->draft().page, QStringLiteral("password"));
}

TEST_F(LoginDraftRoundTripTest, SetPasswordPageCapturesAsQr) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  LoginInfo info;
  info.user_id = QStringLiteral("1");
  info.access_token = QStringLiteral("a");
  page->showSetPassword(info, QString());
  // The set-password step needs a live session, which a draft does not carry, so a restart from
  // there begins at the QR view.
  EXPECT_EQ(page->draft().page, QStringLiteral("qr"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
