/*
 * Checks the dialog that takes a verification code and a new password, and the request that has
 * such a code sent. The tests act as the dialog's owner: they watch for sendCodeRequested and
 * submitted and answer with codeSent() or fail(). The countdown test swaps the clock, so a minute
 * passes by adding to a variable. sendSceneCode() is run against a test peer.
 */
#include "desktop/security/code_reset_dialog.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/security/verification_codes.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishText;
using test::englishTexts;


TEST(CodeResetDialog, WithoutATargetOnlyCancelWorks) {
  // Three spaces count as no target, so neither sending nor submitting is possible.
  // setNoTargetText() changes the line in that state alone; with a real target it leaves the
  // address standing.
  CodeResetDialog dialog(QStringLiteral("Reset"), QStringLiteral("   "), englishTexts());
  EXPECT_EQ(dialog.targetText(), englishText("reset.no_target"));
  EXPECT_FALSE(dialog.sendButton()->isEnabled());
  EXPECT_FALSE(dialog.submitButton()->isEnabled());
  dialog.setNoTargetText(QStringLiteral("bind an e-mail"));
  EXPECT_EQ(dialog.targetText(), QStringLiteral("bind an e-mail"));
  CodeResetDialog withTarget(QStringLiteral("Reset"), QStringLiteral("ann@example.com"), englishTexts());
  const QString before = withTarget.targetText();
  withTarget.setNoTargetText(QStringLiteral("bind an e-mail"));
  EXPECT_EQ(withTarget.targetText(), before);
}

// Once shown the code field widens to its whole hint and the row may fold its button under it: the
// window grows with the row, so the fields below never cover the button, at any width.
TEST(CodeResetDialog, FieldsBelowNeverCoverTheSendCodeButton) {
  CodeResetDialog dialog(QStringLiteral("Forgot Payment PIN"), QStringLiteral("ann@example.com"), englishTexts());
  // The program's look: its fields and buttons are as wide as a person sees them.
  dialog.setStyleSheet(buildAppStyleSheet(themeColor(false)));
  dialog.show();
  // Layout changes travel as posted events, and handling one can post the next, so several rounds
  // run before positions are read.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  // The list is built once before the first resize, so the last width is the starting width plus
  // 200, whatever the minimum width did in between.
  for (const int width : {dialog.width(), dialog.minimumWidth(), dialog.width() + 200}) {
    dialog.resize(width, dialog.height());
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    // geometry() is relative to the parent, so these comparisons hold as long as the button and
    // the fields share the dialog as their parent.
    const QRect send = dialog.sendButton()->geometry();
    for (const QWidget* below : {static_cast<QWidget*>(dialog.passwordEdit()), static_cast<QWidget*>(dialog.confirmEdit())}) {
      EXPECT_FALSE(send.intersects(below->geometry())) << width << ": button " << send.y() << "+" << send.height() << ", field at " << below->y();
    }
    EXPECT_FALSE(send.intersects(dialog.codeEdit()->geometry())) << width;
    // Not overlapping isn't enough: a button folded under the field could also be cut off by the
    // window's edge.
    EXPECT_TRUE(dialog.rect().contains(send)) << width;
  }
}

TEST(CodeResetDialog, SubmitChecksInOrder) {
  struct Case {
    const char* code;
    const char* password;
    const char* confirm;
    const char* error;  // empty: submitted
  };
  // The code is checked first, then the password, then the confirmation. In the third row the
  // password is too short and also differs from "1", and the password error wins. A space in the
  // code is fine, a letter is not.
  const Case cases[] = {
      {"12345", "123456", "123456", "login.code_invalid"},
      {"123 45a", "123456", "123456", "login.code_invalid"},
      {"123 456", "12345", "1", "reset.password_invalid"},
      {"123456", "123456", "654321", "reset.mismatch"},
      {"123 456", "123456", "123456", ""},
  };
  for (const Case& c : cases) {
    CodeResetDialog dialog(QStringLiteral("Reset"), QStringLiteral("ann@example.com"), englishTexts());
    QSignalSpy submitted(&dialog, &CodeResetDialog::submitted);
    dialog.codeEdit()->setText(QLatin1String(c.code));
    dialog.passwordEdit()->setText(QLatin1String(c.password));
    dialog.confirmEdit()->setText(QLatin1String(c.confirm));
    dialog.onSubmitClicked();
    if (*c.error) {
      EXPECT_EQ(dialog.errorText(), englishText(c.error)) << c.code;
      EXPECT_EQ(submitted.size(), 0);
      continue;
    }
    // Stops the test here if nothing was emitted, since the next line indexes the first signal.
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0][0].toString(), QStringLiteral("123456"));
    // After submitting, the button stays off until the owner answers. fail() with an empty text
    // enables it again without showing an error.
    EXPECT_FALSE(dialog.submitButton()->isEnabled());
    dialog.fail(QString());
    EXPECT_TRUE(dialog.submitButton()->isEnabled());
    EXPECT_TRUE(dialog.errorText().isEmpty());
  }
}

TEST(CodeResetDialog, CountdownKeepsTheSendButtonDisabled) {
  qint64 now = 1000;
  // The clock reads the local variable by reference, so adding to it moves time for the dialog. It
  // has to be put back at the end, before that variable is gone.
  setMonotonicClockForTesting([&now] { return now; });
  CodeResetDialog dialog(QStringLiteral("Reset"), QStringLiteral("ann@example.com"), englishTexts());
  QSignalSpy asked(&dialog, &CodeResetDialog::sendCodeRequested);
  // The second click comes while the first request is still unanswered and must not ask again.
  dialog.onSendClicked();
  dialog.onSendClicked();
  EXPECT_EQ(asked.size(), 1);
  dialog.codeSent(60);
  EXPECT_EQ(dialog.sendButtonText(),
            englishTexts().tr(QStringLiteral("login.resend_after"), {{QStringLiteral("seconds"), QStringLiteral("60")}}));
  // A failed submission must not cut the wait short. The button comes back after the full 60000
  // ms, once refreshCountdown() has looked at the clock.
  dialog.fail(QStringLiteral("no"));
  EXPECT_FALSE(dialog.sendButton()->isEnabled());
  now += 60000;
  dialog.refreshCountdown();
  EXPECT_TRUE(dialog.sendButton()->isEnabled());
  EXPECT_EQ(dialog.sendButtonText(), englishText("security.delete_send_code"));
  // A wait of 0 is shown as one second, in the counted form of the text.
  dialog.codeSent(0);
  EXPECT_EQ(dialog.sendButtonText(),
            englishTexts().trCount(QStringLiteral("login.resend_after"), 1, {{QStringLiteral("seconds"), QStringLiteral("1")}}));
  setMonotonicClockForTesting({});
}

class SendSceneCode : public PeerTest {};

TEST_F(SendSceneCode, SendsTheTargetAsGivenAndReadsTheWait) {
  QObject context;
  int code = 12345;
  int wait = -7;
  // A blank target is refused before the function returns, with a wait of 0, so the results can be
  // compared at once.
  sendSceneCode(*api, QStringLiteral("  "), QStringLiteral("bind"), &context, [&](int c, int w) { code = c, wait = w; });
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(wait, 0);
  struct Case {
    PeerResponse response;
    int code;
    int wait;
  };
  // Here a wait of 0 in a good reply becomes 60, although parseResendAfter() itself returns 0 for
  // it. A refusal can carry a wait as well, so 45 comes through beside code 1005, and a dropped
  // connection gives 60.
  const Case cases[] = {
      {ok(R"({"resend_after_s":30})"), 0, 30},
      {ok(R"({"resend_after_s":0})"), 0, 60},
      {refusal(1005, R"({"resend_after_s":45})"), 1005, 45},
      {dropped(), -1, 60},
  };
  for (const Case& c : cases) {
    peer.route("POST", "/v1/auth/code", c.response);
    code = 12345;
    sendSceneCode(*api, QStringLiteral(" ann@example.com "), QStringLiteral("reset_pay_password"), &context,
                  [&](int cc, int w) { code = cc, wait = w; });
    ASSERT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(wait, c.wait);
  }
  // The blank target sent nothing, so the first request belongs to the cases above. Its target
  // still has the spaces around it: the function doesn't trim.
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/auth/code").value(0)).value(QStringLiteral("target")).toString(),
            QStringLiteral(" ann@example.com "));
  EXPECT_TRUE(isVerificationCode(QStringLiteral(" 123 456 ")));
  EXPECT_FALSE(isVerificationCode(QStringLiteral("123-456")));
}

}  // namespace
}  // namespace pellumo::desktop::testing
