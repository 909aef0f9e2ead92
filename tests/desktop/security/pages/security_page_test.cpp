/*
 * Drives the security page as a whole: two-factor login, linked contacts, password change and
 * account deletion, against a peer with scripted answers. A case usually sets its routes, calls
 * the page, waits for a number of finished replies, then reads texts, signals and recorded
 * requests. The sections inside the page send their own requests at construction, so SetUp waits
 * those out and clears the counters. Many checks are about what happens when the answer arrives
 * late, or after the target or the page has changed.
 */
#include "desktop/security/pages/security_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

#include "desktop/capture/qr_code_view.h"
#include "desktop/security/pages/bind_contact_dialog.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishText;
using test::englishTexts;


class SecurityPageTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    page = std::make_unique<SecurityPage>(*api, englishTexts());
    // Recording the question lets a case tell a declined deletion from one that was never asked
    // about.
    page->setDeleteConfirmer([this](const QString& question) {
      questions << question;
      return confirmAnswer;
    });
    // The device-lock and chat-lock sections load their state first; the cases count from there.
    ASSERT_TRUE(waitReplies(2));
    QCoreApplication::processEvents();
    // Without this reset the two startup replies would satisfy answered(1) and answered(2) before
    // a case had received anything.
    finishedReplies = 0;
    peer.clearRequests();
  }
  // Waits until the peer has answered `count` requests and the page has taken the answers.
  void answered(int count) {
    // The count is a running total since SetUp, not an increment: a case with two requests calls
    // answered(1), then answered(2).
    ASSERT_TRUE(waitReplies(count));
    QCoreApplication::processEvents();
  }

  std::unique_ptr<SecurityPage> page;
  QStringList questions;
  bool confirmAnswer = true;
};

// The state has three values. While it is unknown, both enabling and disabling are offered and no
// status is claimed; nullopt must not be treated as false. Going back from on to unknown brings
// both ways back.
TEST_F(SecurityPageTest, UnknownStatusShowsBothWays) {
  EXPECT_TRUE(page->isEnableShown());
  EXPECT_TRUE(page->isDisableRowShown());
  EXPECT_FALSE(page->isStatusShown());
  page->setTwoFactor(true);
  EXPECT_FALSE(page->isEnableShown());
  EXPECT_TRUE(page->isDisableRowShown());
  EXPECT_EQ(page->statusText(), englishText("security.status_on"));
  page->setTwoFactor(std::nullopt);
  EXPECT_TRUE(page->isEnableShown());
  EXPECT_TRUE(page->isDisableRowShown());
  EXPECT_FALSE(page->isStatusShown());
}

TEST_F(SecurityPageTest, EnrolmentShowsTheQrAndConfirmTurnsItOn) {
  const QString url = QStringLiteral("otpauth://totp/Tessavo:ann?secret=JBFHX9CSUMMI2IFV");
  peer.route("POST", "/v1/users/me/2fa", ok(R"({"secret":"JBSWY3DPEHPK3PXP","otpauth_url":")" + url.toUtf8() + "\"}"));
  peer.route("POST", "/v1/users/me/2fa/confirm", ok());
  page->setTwoFactor(false);
  QSignalSpy changed(page.get(), &SecurityPage::twoFactorChanged);
  page->startEnable();
  page->startEnable();  // ignored while the first is in flight
  answered(1);
  ASSERT_TRUE(page->isEnrolmentShown());
  // A second view encodes the same URL. Equal symbol size and an equal module at (8, 8) stand for
  // the page having drawn this URL, without decoding the picture.
  QrCodeView reference;
  ASSERT_TRUE(reference.setText(url));
  EXPECT_EQ(page->qrView()->symbolSize(), reference.symbolSize());
  EXPECT_EQ(page->qrView()->isDark(8, 8), reference.isDark(8, 8));
  EXPECT_TRUE(page->secretText().contains(QStringLiteral("JBFHX9CSUMMI2IFV")));
  // Five digits are refused locally and enrolment stays open, so the same secret can be confirmed
  // with the next entry.
  page->enrolCodeEdit()->setText(QStringLiteral("12345"));
  page->confirmEnable(page->enrolCodeEdit()->text());
  EXPECT_EQ(page->messageText(), englishText("security.code_invalid"));
  page->enrolCodeEdit()->setText(QStringLiteral("123 456"));
  // Takes the path of the Enter key, and the space in the code is accepted.
  emit page->enrolCodeEdit()->returnPressed();
  answered(2);
  EXPECT_FALSE(page->isEnrolmentShown());
  EXPECT_TRUE(page->enrolCodeEdit()->text().isEmpty());
  EXPECT_EQ(page->messageText(), englishText("security.enabled"));
  EXPECT_EQ(page->statusText(), englishText("security.status_on"));
  // The signal comes once for the whole enrolment and carries the new state.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(changed[0][0].toBool());
  // One begin and one confirm: neither the repeated start nor the short code reached the peer.
  EXPECT_EQ(realRequests().size(), 2);
}

// A begin refused with 1001 is read as a state, not a failure: the page switches to on and offers
// only disabling. It does not emit twoFactorChanged, since nothing was changed from here.
TEST_F(SecurityPageTest, BeginAnswered1001MeansAlreadyOn) {
  peer.route("POST", "/v1/users/me/2fa", refusal(1001));
  page->setTwoFactor(false);
  QSignalSpy changed(page.get(), &SecurityPage::twoFactorChanged);
  page->startEnable();
  answered(1);
  EXPECT_EQ(page->messageText(), englishText("security.already_enabled"));
  EXPECT_FALSE(page->isEnableShown());
  EXPECT_TRUE(page->isDisableRowShown());
  EXPECT_FALSE(page->isEnrolmentShown());
  EXPECT_TRUE(changed.isEmpty());
}

// For a disable, 1001 means the goal is already reached, so it ends like a success: status off,
// field cleared. Unlike the begin case, the signal is emitted, with false.
TEST_F(SecurityPageTest, DisableChecksTheCodeAndTakes1001AsOff) {
  peer.route("DELETE", "/v1/users/me/2fa", refusal(1001));
  page->setTwoFactor(true);
  QSignalSpy changed(page.get(), &SecurityPage::twoFactorChanged);
  // Too short, so it stops at the local check; the single request counted below comes from the
  // second call.
  page->disable(QStringLiteral("12345"));
  EXPECT_EQ(page->messageText(), englishText("security.code_invalid"));
  page->disableCodeEdit()->setText(QStringLiteral("123 456"));
  page->disable(page->disableCodeEdit()->text());
  answered(1);
  EXPECT_EQ(page->messageText(), englishText("security.disabled"));
  EXPECT_EQ(page->statusText(), englishText("security.status_off"));
  EXPECT_TRUE(page->disableCodeEdit()->text().isEmpty());
  ASSERT_EQ(changed.size(), 1);
  EXPECT_FALSE(changed[0][0].toBool());
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].body, QByteArray(R"({"code":"123456"})"));
}

TEST_F(SecurityPageTest, ContactsShowMaskedOrUnlinked) {
  page->setContacts(QStringLiteral("  "), QStringLiteral(" "));
  EXPECT_EQ(page->contactText(0), englishText("security.unbound"));
  EXPECT_EQ(page->contactButtonText(1), englishText("security.bind"));
  page->setContacts(QStringLiteral("+8613800138000"), QStringLiteral("ann@example.com"));
  EXPECT_TRUE(page->contactText(0).contains(QStringLiteral("+86***000")));
  EXPECT_TRUE(page->contactText(1).contains(QStringLiteral("a***@example.com")));
  EXPECT_EQ(page->contactButtonText(0), englishText("security.change"));
}

TEST_F(SecurityPageTest, OneBindDialogAtATimeAndItsResultReachesThePage) {
  peer.route("POST", "/v1/users/me/bind", ok(R"({"phone":"+8613800138000","email":""})"));
  page->show();
  page->openBindDialog(0);
  BindContactDialog* dialog = page->currentBindDialog();
  ASSERT_NE(dialog, nullptr);
  // Asking for the email dialog while the phone one is open changes nothing: the first dialog
  // stays, with whatever was typed in it.
  page->openBindDialog(1);
  EXPECT_EQ(page->currentBindDialog(), dialog);
  QSignalSpy contacts(page.get(), &SecurityPage::contactsChanged);
  QSignalSpy emailBound(page.get(), &SecurityPage::emailBound);
  dialog->targetEdit()->setText(QStringLiteral("13800138000"));
  dialog->codeEdit()->setText(QStringLiteral("123456"));
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([&contacts] { return contacts.size() == 1; }));
  // Only a phone was bound and the answer's email is empty, so emailBound must stay silent while
  // contactsChanged fires.
  EXPECT_TRUE(emailBound.isEmpty());
  EXPECT_TRUE(page->contactText(0).contains(QStringLiteral("+86***000")));
  EXPECT_EQ(page->contactText(1), englishText("security.unbound"));
  // The dialog is let go after its signal, so the pointer may still be set for a moment.
  ASSERT_TRUE(TestPeer::waitFor([this] { return page->currentBindDialog() == nullptr; }));
}

TEST_F(SecurityPageTest, PasswordChecksComeFirst) {
  // The trailing space makes the two entries differ: passwords are compared as typed, not trimmed.
  page->submitPassword(QString(), QStringLiteral("abcdef"), QStringLiteral("abcdef "));
  EXPECT_EQ(page->messageText(), englishText("security.password_mismatch"));
  // The entries match here, so it is the password rule that refuses them.
  page->submitPassword(QString(), QStringLiteral("abc"), QStringLiteral("abc"));
  EXPECT_EQ(page->messageText(), englishText("security.password_rule"));
  peer.route("POST", "/v1/auth/password", refusal(2005));
  page->submitPassword(QStringLiteral("wrong"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
  answered(1);
  EXPECT_EQ(page->messageText(), englishText("security.wrong_password"));
  // A refusal must give the button back, or a mistyped password could not be corrected.
  EXPECT_TRUE(page->changePasswordButton()->isEnabled());
}

TEST_F(SecurityPageTest, RenewedSessionIsKeptAfterThePageIsGone) {
  peer.route("POST", "/v1/auth/password",
             delayed(ok(R"({"access_token":"a2","refresh_token":"r2","user":{"user_id":"10086"}})"), 100));
  LoginInfo renewed;
  // A destroyed page can emit no signal, so the new tokens have to come through this callback. It
  // is set before submitting, because the page is gone when the answer arrives.
  page->sessionRenewer = [&renewed](const LoginInfo& info) { renewed = info; };
  page->submitPassword(QStringLiteral("old"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
  page.reset();
  ASSERT_TRUE(waitReplies(1));
  // The reply counter can move before the callback has run, so the token itself is waited for.
  ASSERT_TRUE(TestPeer::waitFor([&renewed] { return !renewed.access_token.isEmpty(); }));
  EXPECT_EQ(renewed.access_token, QStringLiteral("a2"));
}

TEST_F(SecurityPageTest, PasswordChangeClearsTheFormAndReportsTheSession) {
  peer.route("POST", "/v1/auth/password", ok(R"({"access_token":"a2","refresh_token":"r2","user":{"user_id":"10086"}})"));
  QSignalSpy renewed(page.get(), &SecurityPage::sessionRenewed);
  // An empty current password passes the local checks and is left for the server to judge.
  page->submitPassword(QString(), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
  answered(1);
  EXPECT_EQ(page->messageText(), englishText("security.password_changed"));
  EXPECT_EQ(renewed.size(), 1);
}

// With no target set yet, both buttons are off and no hint is shown. A blank target keeps deletion
// off and shows the need-email hint; a real address enables both buttons and hides it.
TEST_F(SecurityPageTest, DeletionTargetDecidesTheControls) {
  QSignalSpy forwarded(page.get(), &SecurityPage::deletionTargetChanged);
  EXPECT_FALSE(page->deleteButton()->isEnabled());
  EXPECT_FALSE(page->sendCodeButton()->isEnabled());
  EXPECT_FALSE(page->isNeedEmailShown());
  page->setDeletionTarget(QStringLiteral("   "), true);
  EXPECT_FALSE(page->deleteButton()->isEnabled());
  EXPECT_TRUE(page->isNeedEmailShown());
  ASSERT_EQ(forwarded.size(), 1);
  // The target is passed on as given, spaces included; a receiver has to treat blank as none
  // itself.
  EXPECT_EQ(forwarded[0][0].toString(), QStringLiteral("   "));
  page->setDeletionTarget(QStringLiteral("ann@example.com"), true);
  EXPECT_TRUE(page->deleteButton()->isEnabled());
  EXPECT_TRUE(page->sendCodeButton()->isEnabled());
  EXPECT_FALSE(page->isNeedEmailShown());
}

TEST_F(SecurityPageTest, DeleteCodeCountdownBelongsToItsTarget) {
  peer.route("POST", "/v1/auth/code", delayed(ok(R"({"resend_after_s":30})"), 100));
  page->setDeletionTarget(QStringLiteral("ann@example.com"), false);
  page->sendDeleteCode();
  page->sendDeleteCode();  // one in flight
  // The code for ann is still in flight. Its answer must not show a message or a countdown while
  // bob is the target.
  page->setDeletionTarget(QStringLiteral("bob@example.com"), false);
  answered(1);
  EXPECT_TRUE(page->messageText().isEmpty());
  EXPECT_EQ(page->sendCodeText(), englishText("security.delete_send_code"));
  // The 30 seconds were recorded under ann all the same, and appear once she is the target again.
  page->setDeletionTarget(QStringLiteral("ann@example.com"), false);
  EXPECT_EQ(page->sendCodeText(),
            englishTexts().tr(QStringLiteral("login.resend_after"), {{QStringLiteral("seconds"), QStringLiteral("30")}}));
  page->sendDeleteCode();  // counting down
  settle();
  // Of three calls only the first was sent: the second met a request in flight, the third a
  // running countdown.
  EXPECT_EQ(realRequests().size(), 1);
}

// A deletion goes through the code check, the question and then the request. Each step is stopped
// once here, so the question count and the request list show how far it got.
TEST_F(SecurityPageTest, DeletionAsksThenReportsOnce) {
  peer.route("POST", "/v1/auth/code", ok());
  peer.route("POST", "/v1/users/me/delete", ok());
  page->setDeletionTarget(QStringLiteral("ann@example.com"), false);
  page->sendDeleteCode();
  answered(1);
  EXPECT_EQ(page->messageText(), englishTexts().tr(QStringLiteral("security.delete_code_sent"),
                                                   {{QStringLiteral("target"), QStringLiteral("a***@example.com")}}));
  QSignalSpy deleted(page.get(), &SecurityPage::accountDeleted);
  page->deleteAccount(QStringLiteral("12345"));
  EXPECT_EQ(page->messageText(), englishText("login.code_invalid"));
  EXPECT_TRUE(questions.isEmpty());
  confirmAnswer = false;
  page->deleteAccount(QStringLiteral("123 456"));
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(page->deleteButton()->isEnabled());
  confirmAnswer = true;
  page->deleteAccount(QStringLiteral("123 456"));
  // Off while the request runs, so a second click cannot send the deletion twice; it comes back
  // with the answer.
  EXPECT_FALSE(page->deleteButton()->isEnabled());
  answered(2);
  EXPECT_EQ(deleted.size(), 1);
  EXPECT_TRUE(page->deleteButton()->isEnabled());
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 2);
  // Entry 0 is the code request. The declined deletion left no trace, so entry 1 is the confirmed
  // one.
  EXPECT_EQ(sent[1].body, QByteArray(R"({"code":"123456"})"));
}

// The meaning of 1001 depends on the request: already on for a begin, already off for a disable,
// and a wrong code here. No code was requested in this case, so deletion does not insist on one
// having been sent from this page.
TEST_F(SecurityPageTest, RefusedDeletionShowsTheServerText) {
  peer.route("POST", "/v1/users/me/delete", refusal(1001));
  page->setDeletionTarget(QStringLiteral("ann@example.com"), false);
  QSignalSpy deleted(page.get(), &SecurityPage::accountDeleted);
  page->deleteAccount(QStringLiteral("123456"));
  answered(1);
  EXPECT_EQ(page->messageText(), englishText("security.code_invalid"));
  EXPECT_TRUE(deleted.isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::testing
