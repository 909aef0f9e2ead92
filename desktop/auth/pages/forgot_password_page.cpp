/*
 * Builds the password reset form and passes its input to PasswordReset, whose signals come back as
 * a status text, a resend countdown or the finished signal. The form works in phone or e-mail
 * mode, and the mode decides the hint and the wording of a target error. Resend waits live in the
 * shared CodeCooldowns, keyed by target, so the code button is worked out again whenever the
 * target, the cooldowns or the clock tick changes.
 */
#include "desktop/auth/pages/forgot_password_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

#include "desktop/auth/calling_region.h"
#include "desktop/auth/pages/page_widgets.h"
#include "desktop/auth/flows/password_reset.h"
#include "desktop/security/code_cooldowns.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/readable_placeholders.h"

namespace pellumo::desktop {

namespace {

constexpr int kRefusedLocally = 1001;
constexpr int kNetworkFailure = -1;
constexpr int kCodeLength = 6;
// Shorter texts without "+" are user names, not a phone number to reset by.
constexpr int kLongestUserName = 9;

}  // namespace

// A null reset is allowed: the form is built and can be filled in, but requestCode and submit send
// nothing.
ForgotPasswordPage::ForgotPasswordPage(PasswordReset* reset, const I18n& i18n, QWidget* parent, bool emailOnly)
    : QWidget(parent), reset_(reset), i18n_(i18n), emailOnly_(emailOnly) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  auto* title = new QLabel(i18n_.tr(QStringLiteral("forgot.title")), this);
  title->setObjectName(QStringLiteral("loginTitle"));
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);

  target_ = new QLineEdit(this);
  layout->addWidget(target_, 0, Qt::AlignHCenter);

  code_ = new QLineEdit(this);
  code_->setPlaceholderText(i18n_.tr(QStringLiteral("login.code_placeholder")));
  code_->setMaxLength(kCodeLength);
  codeButton_ = makeLinkButton(i18n_.tr(QStringLiteral("login.get_code")), this);
  // The row gets both kinds of text that the button shows in turn, the countdown one with 60 as
  // its sample number.
  QWidget* codeRow = makeCodeRow(code_, codeButton_,
                                 {codeButton_->text(), i18n_.trCount(QStringLiteral("login.resend_after"), 60,
                                                                {{QStringLiteral("seconds"), QStringLiteral("60")}})},
                                 this);
  layout->addWidget(codeRow, 0, Qt::AlignHCenter);

  newPassword_ = makePasswordField(i18n_.tr(QStringLiteral("security.new_password")), this);
  confirmation_ = makePasswordField(i18n_.tr(QStringLiteral("password.confirm_placeholder")), this);
  layout->addWidget(newPassword_, 0, Qt::AlignHCenter);
  layout->addWidget(confirmation_, 0, Qt::AlignHCenter);

  auto* rule = new QLabel(i18n_.tr(QStringLiteral("password.rule")), this);
  rule->setObjectName(QStringLiteral("loginStatus"));
  rule->setAlignment(Qt::AlignCenter);
  rule->setWordWrap(true);
  layout->addWidget(rule);

  // Long translations widen the form rather than cut their hints.
  const int width = widthForCodeRow(
      codeRow, formWidthFor({fieldWidthFor(target_, i18n_.tr(QStringLiteral("login.phone_placeholder"))),
                             fieldWidthFor(target_, i18n_.tr(QStringLiteral("login.email_placeholder"))),
                             code_->minimumWidth(), fieldWidthFor(newPassword_, ReadablePlaceholders::wholePlaceholder(newPassword_)),
                             fieldWidthFor(confirmation_, ReadablePlaceholders::wholePlaceholder(confirmation_))}));
  // The fields, the code row and the submit button share one width, so the widest hint sets it for
  // the whole form.
  for (QWidget* widget : {static_cast<QWidget*>(target_), static_cast<QWidget*>(newPassword_),
                          static_cast<QWidget*>(confirmation_)})
    widget->setFixedWidth(width);
  fitCodeRow(codeRow, width);

  auto* submitButton = new QPushButton(i18n_.tr(QStringLiteral("forgot.submit")), this);
  submitButton->setObjectName(QStringLiteral("primaryButton"));
  submitButton->setFixedWidth(width);
  layout->addWidget(submitButton, 0, Qt::AlignHCenter);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("loginStatus"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  layout->addWidget(status_);

  modeToggle_ = makeLinkButton(QString(), this);
  layout->addWidget(modeToggle_, 0, Qt::AlignHCenter);
  back_ = makeLinkButton(i18n_.tr(QStringLiteral("common.back")), this);
  layout->addWidget(back_, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  countdown_ = new QTimer(this);
  countdown_->setObjectName(QStringLiteral("resendTimer"));
  // One tick a second matches the whole seconds shown on the button.
  countdown_->setInterval(1000);

  connect(codeButton_, &QPushButton::clicked, this, &ForgotPasswordPage::requestCode);
  connect(submitButton, &QPushButton::clicked, this, &ForgotPasswordPage::submit);
  connect(confirmation_, &QLineEdit::returnPressed, this, &ForgotPasswordPage::submit);
  connect(modeToggle_, &QPushButton::clicked, this, [this] { setEmailMode(!emailMode_); });
  connect(back_, &QPushButton::clicked, this, &ForgotPasswordPage::backRequested);
  connect(countdown_, &QTimer::timeout, this, &ForgotPasswordPage::refreshCodeButton);
  // A wait started elsewhere for the same target shows up here too, since the cooldowns are
  // shared.
  connect(&CodeCooldowns::instance(), &CodeCooldowns::changed, this, &ForgotPasswordPage::refreshCodeButton);
  // Waits belong to a target, so typing another address can free the button, and typing the first
  // one again blocks it.
  connect(target_, &QLineEdit::textChanged, this, &ForgotPasswordPage::refreshCodeButton);
  if (reset_ != nullptr) {
    connect(reset_, &PasswordReset::codeSent, this, &ForgotPasswordPage::onCodeSent);
    connect(reset_, &PasswordReset::failed, this, &ForgotPasswordPage::showFailure);
    connect(reset_, &PasswordReset::done, this, [this] { emit finished(target_->text().trimmed()); });
  }
  // Fills in the target hint and the toggle text, which were left empty above, so both widgets
  // must exist by now. With emailOnly_ set this call still ends in e-mail mode.
  setEmailMode(false);
  refreshCodeButton();
}

void ForgotPasswordPage::setEmailMode(bool email) {
  modeToggle_->setVisible(!emailOnly_);
  // With emailOnly_ a request for phone mode is turned into e-mail mode, so callers need not check
  // the flag themselves.
  email = email || emailOnly_;
  // A phone number is no use as an e-mail address, so a real change of mode empties the field;
  // setting the same mode again keeps the text.
  if (email != emailMode_) target_->clear();
  emailMode_ = email;
  target_->setPlaceholderText(
      i18n_.tr(emailMode_ ? QStringLiteral("login.email_placeholder") : QStringLiteral("login.phone_placeholder")));
  modeToggle_->setText(i18n_.tr(emailMode_ ? QStringLiteral("forgot.use_phone") : QStringLiteral("forgot.use_email")));
}

void ForgotPasswordPage::begin(const QString& account) {
  // An earlier attempt is cancelled before the form is emptied for the new one.
  if (reset_ != nullptr) reset_->cancel();
  target_->clear();
  code_->clear();
  newPassword_->clear();
  confirmation_->clear();
  status_->clear();
  const QString trimmed = account.trimmed();
  if (trimmed.isEmpty()) {
    setEmailMode(false);
    return;
  }
  if (trimmed.contains(QLatin1Char('@'))) {
    // The mode comes before the text, because a change of mode clears the target field.
    setEmailMode(true);
    target_->setText(trimmed);
    return;
  }
  setEmailMode(false);
  // An 11-character number passes by its length, and a text starting with "+" passes at any
  // length. A 9-character name without "+" does not, and the field stays empty.
  const bool looksLikePhone = trimmed.startsWith(QLatin1Char('+')) || trimmed.size() > kLongestUserName;
  // In the e-mail-only form a phone number is dropped rather than shown in a field that would
  // refuse it.
  if (looksLikePhone && !emailOnly_) target_->setText(trimmed);
}

bool ForgotPasswordPage::passesEmailOnly() {
  if (!emailOnly_) return true;
  // The account is normalized without a region before the search for "@", so this tests the kind
  // of target and not whether the address is well formed.
  if (normalizeAccount(QString(), target_->text()).contains(QLatin1Char('@'))) return true;
  showFailure(kRefusedLocally, ResetField::Target);
  return false;
}

void ForgotPasswordPage::requestCode() {
  status_->clear();
  // The e-mail check runs first and sets its own message, so the old status has to be cleared
  // before it.
  if (!passesEmailOnly() || reset_ == nullptr) return;
  reset_->sendCode(target_->text());
}

void ForgotPasswordPage::submit() {
  status_->clear();
  if (!passesEmailOnly() || reset_ == nullptr) return;
  // The fields go over as typed; PasswordReset names the field it refuses through its failed
  // signal.
  reset_->submit(target_->text(), code_->text(), newPassword_->text(), confirmation_->text());
}

void ForgotPasswordPage::showFailure(int code, ResetField field) {
  // The code matters for failures that belong to no field. For the others the field alone picks
  // the text, and a target error is worded for the current mode.
  switch (field) {
    case ResetField::None:
      status_->setText(code == kNetworkFailure ? i18n_.tr(QStringLiteral("common.network_error"))
                                               : i18n_.errorText(code));
      return;
    case ResetField::Target:
      status_->setText(
          i18n_.tr(emailMode_ ? QStringLiteral("login.email_invalid") : QStringLiteral("login.phone_invalid")));
      return;
    case ResetField::Code:
      status_->setText(i18n_.tr(QStringLiteral("login.code_invalid")));
      return;
    case ResetField::NewPassword:
      status_->setText(i18n_.tr(QStringLiteral("password.rule_invalid")));
      return;
    case ResetField::Confirmation:
      status_->setText(i18n_.tr(QStringLiteral("password.not_match")));
      // The new password stays, so the user has to repeat just the confirmation.
      confirmation_->clear();
      return;
  }
}

void ForgotPasswordPage::onCodeSent(const QString& target, int resendSeconds) {
  // The wait is stored under the target the code went to, which may differ from what the field
  // holds by the time the answer arrives.
  CodeCooldowns::instance().start(target, resendSeconds, monotonicMs());
  // Normalized forms are compared, so a difference in spelling alone doesn't hide the message,
  // while a target changed in the meantime gets none.
  if (CodeCooldowns::normalizeTarget(target) == CodeCooldowns::normalizeTarget(target_->text()))
    status_->setText(i18n_.tr(QStringLiteral("login.code_sent")));
}

void ForgotPasswordPage::refreshCodeButton() {
  const int seconds = CodeCooldowns::instance().remainingSeconds(target_->text(), monotonicMs());
  if (seconds < 1) {
    // With no wait left there is nothing to count, so the tick stops until another wait begins.
    countdown_->stop();
    codeButton_->setEnabled(true);
    codeButton_->setText(i18n_.tr(QStringLiteral("login.get_code")));
    return;
  }
  codeButton_->setEnabled(false);
  codeButton_->setText(i18n_.trCount(QStringLiteral("login.resend_after"), seconds,
                                     {{QStringLiteral("seconds"), QString::number(seconds)}}));
  // This method also runs on each change of the target text. Restarting an active timer would
  // begin its second anew, so quick typing could hold the countdown still.
  if (!countdown_->isActive()) countdown_->start();
}

QString ForgotPasswordPage::statusText() const { return status_->text(); }

}  // namespace pellumo::desktop
