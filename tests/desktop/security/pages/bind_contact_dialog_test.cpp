/*
 * Checks the dialog that links or changes a phone number or email, against a peer with scripted
 * answers. Requesting a code records a countdown in a table shared by the whole process;
 * submitting checks target, code and password in that order, then posts the bind, emits both
 * contacts and closes. Several cases hold an answer back for 100 ms so that the dialog can be
 * edited or destroyed while the request is in flight.
 */
#include "desktop/security/pages/bind_contact_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

#include "desktop/auth/pages/region_button.h"
#include "desktop/security/code_cooldowns.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishText;
using test::englishTexts;


class BindContactDialogTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    CodeCooldowns::instance().clear();
  }
  // Kind 0 takes a phone number and kind 1 an email; current is the contact already linked, and a
  // blank one counts as none.
  std::unique_ptr<BindContactDialog> open(int kind, const QString& current) {
    return std::make_unique<BindContactDialog>(*api, englishTexts(), kind, current);
  }
};

TEST_F(BindContactDialogTest, FirstLinkAsksNoPasswordAndChangeDoes) {
  auto first = open(1, QStringLiteral("  "));
  EXPECT_EQ(first->titleText(), englishText("security.bind_email"));
  EXPECT_TRUE(first->currentText().isEmpty());
  EXPECT_FALSE(first->isPasswordShown());
  EXPECT_EQ(first->regionButton(), nullptr);
  EXPECT_EQ(first->targetEdit()->maxLength(), 100);

  auto change = open(0, QStringLiteral("+84901234567"));
  EXPECT_EQ(change->titleText(), englishText("security.change_phone"));
  // The mask keeps the calling code and the last three digits: +84901234567 becomes +84***567.
  EXPECT_TRUE(change->currentText().contains(QStringLiteral("+84***567")));
  EXPECT_TRUE(change->isPasswordShown());
  ASSERT_NE(change->regionButton(), nullptr);
  EXPECT_EQ(change->regionButton()->region(), QStringLiteral("VN"));
  // An unlisted calling code keeps the default region.
  EXPECT_EQ(open(0, QStringLiteral("+447946095800"))->regionButton()->region(), QStringLiteral("CN"));
  EXPECT_EQ(change->targetEdit()->maxLength(), 20);
  // Seven leaves room for six digits and a space, as in "123 456".
  EXPECT_EQ(change->codeEdit()->maxLength(), 7);
}

// Each step repairs one field, so the next check in line is the one that speaks. The password
// comes last and is needed because a contact is already linked.
TEST_F(BindContactDialogTest, LocalChecksShowTheirTextAndSendNothing) {
  auto dialog = open(0, QStringLiteral("+8613800138000"));
  dialog->targetEdit()->setText(QStringLiteral("ann@example.com"));
  dialog->requestCode();
  EXPECT_EQ(dialog->errorText(), englishText("login.phone_invalid"));
  dialog->submit();
  EXPECT_EQ(dialog->errorText(), englishText("login.phone_invalid"));
  dialog->targetEdit()->setText(QStringLiteral("13900139000"));
  dialog->codeEdit()->setText(QStringLiteral("12345"));
  dialog->submit();
  EXPECT_EQ(dialog->errorText(), englishText("login.code_invalid"));
  // The space is ignored, so this code passes and the missing password is reported.
  dialog->codeEdit()->setText(QStringLiteral("123 456"));
  dialog->submit();
  EXPECT_EQ(dialog->errorText(), englishText("security.bind_password_required"));
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(BindContactDialogTest, ACodeStartsTheSharedCountdownEvenAfterTheDialogCloses) {
  peer.route("POST", "/v1/auth/code", delayed(ok(R"({"resend_after_s":45})"), 100));
  auto dialog = open(1, QString());
  dialog->targetEdit()->setText(QStringLiteral("ann@example.com"));
  dialog->requestCode();
  EXPECT_FALSE(dialog->codeButton()->isEnabled());
  // The answer is still on its way, so recording the 45 seconds must not depend on the dialog
  // being alive.
  dialog.reset();
  ASSERT_TRUE(waitReplies(1));
  // The shared table holds the target back in every form, however it is typed.
  EXPECT_EQ(CodeCooldowns::instance().remainingSeconds(QStringLiteral("ANN@example.com "), fakeNowMs), 45);
  auto again = open(1, QString());
  again->targetEdit()->setText(QStringLiteral("Ann@Example.com"));
  EXPECT_EQ(again->codeButtonText(), englishTexts().tr(QStringLiteral("login.resend_after"), {{QStringLiteral("seconds"), QStringLiteral("45")}}));
  EXPECT_FALSE(again->codeButton()->isEnabled());
  // The countdown belongs to the address, not the dialog, so another address gets the plain button
  // at once.
  again->targetEdit()->setText(QStringLiteral("bob@example.com"));
  EXPECT_EQ(again->codeButtonText(), englishText("login.get_code"));
}

// The refusal is for ann, but the field already says bob by the time it arrives. It must neither
// show an error nor keep the button disabled.
TEST_F(BindContactDialogTest, AFailureForAnEditedTargetIsNotShown) {
  peer.route("POST", "/v1/auth/code", delayed(refusal(2002), 100));
  auto dialog = open(1, QString());
  dialog->targetEdit()->setText(QStringLiteral("ann@example.com"));
  dialog->requestCode();
  dialog->targetEdit()->setText(QStringLiteral("bob@example.com"));
  ASSERT_TRUE(waitReplies(1));
  // Lets the dialog take the reply first; otherwise the empty error text could just mean it had
  // not been handled yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->errorText().isEmpty());
  EXPECT_TRUE(dialog->codeButton()->isEnabled());
  // A refused request starts no countdown, so ann can be tried again at once.
  EXPECT_EQ(CodeCooldowns::instance().remainingSeconds(QStringLiteral("ann@example.com"), fakeNowMs), 0);
}

TEST_F(BindContactDialogTest, ASuccessfulBindReportsBothContactsOnceAndCloses) {
  peer.route("POST", "/v1/users/me/bind", ok(R"({"phone":"+8613800138000","email":"ann@example.com"})"));
  auto dialog = open(1, QStringLiteral("old@example.com"));
  QSignalSpy bound(dialog.get(), &BindContactDialog::bound);
  dialog->show();
  dialog->targetEdit()->setText(QStringLiteral("ann@example.com"));
  dialog->codeEdit()->setText(QStringLiteral("123 456"));
  dialog->passwordEdit()->setText(QStringLiteral("secret"));
  dialog->okButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&bound] { return bound.size() == 1; }));
  EXPECT_EQ(bound[0][0].toString(), QStringLiteral("+8613800138000"));
  EXPECT_EQ(bound[0][1].toString(), QStringLiteral("ann@example.com"));
  EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 1);
  // Compared byte for byte, so key order and spacing count; the code goes out without its space.
  EXPECT_EQ(sent[0].body, QByteArray(R"({"code":"123456","password":"secret","target":"ann@example.com"})"));
}

// With a client on this base URL, a phone target is turned down inside requestCode: the error is
// there when the call returns, without waiting for a reply.
TEST_F(BindContactDialogTest, AProductionPhoneTargetReadsTheNeedEmailText) {
  ApiClient production(QUrl(QStringLiteral("https://api.example.org")), 1000);
  BindContactDialog dialog(production, englishTexts(), 0, QString());
  dialog.targetEdit()->setText(QStringLiteral("13800138000"));
  dialog.requestCode();
  EXPECT_EQ(dialog.errorText(), englishText("reset.need_email"));
  EXPECT_TRUE(dialog.codeButton()->isEnabled());
}

}  // namespace
}  // namespace pellumo::desktop::testing
