/*
 * Builds the dialog that takes a verification code and a new passcode, checks them and hands them
 * on by signal. A click on send or submit disables that button, and the opener's answer through
 * codeSent or fail decides what happens to it next. After codeSent a one-second timer calls
 * refreshCountdown until the cooldown has run out. The cooldown table belongs to this dialog, so
 * its countdown neither shows in the shared table nor is changed by it.
 */
#include "desktop/security/code_reset_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

#include "desktop/host/text_utilities.h"
#include "desktop/security/code_countdown.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/passcode_edit.h"
#include "desktop/security/verification_codes.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/field_fit.h"
#include "desktop/ui/window_height_fit.h"

namespace pellumo::desktop {
namespace {

// Without the Unicode properties option \d matches just 0 to 9, so digits of other scripts fail,
// and the anchored pattern refuses a trailing line break as well.
bool isSixDigits(const QString& text) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\d{6}")));
  return re.match(text).hasMatch();
}

}  // namespace

CodeResetDialog::CodeResetDialog(const QString& title, const QString& target, const I18n& i18n, QWidget* parent)
    : QDialog(parent), i18n_(i18n), countdown_(this), target_(target) {
  setObjectName(QStringLiteral("codeResetDialog"));
  setWindowTitle(title);
  setMinimumWidth(380);
  const bool hasTarget = !target.trimmed().isEmpty();

  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("contactName"));
  // By default a QLabel guesses whether its text is markup; plain text shows the title literally,
  // and the target and error labels are set the same way.
  titleLabel->setTextFormat(Qt::PlainText);
  targetLabel_ = new QLabel(this);
  targetLabel_->setObjectName(QStringLiteral("contactSub"));
  targetLabel_->setTextFormat(Qt::PlainText);
  targetLabel_->setWordWrap(true);
  targetLabel_->setText(hasTarget ? i18n.tr(QStringLiteral("reset.code_to"), {{QStringLiteral("target"), maskContact(target)}})
                                  : i18n.tr(QStringLiteral("reset.no_target")));

  codeEdit_ = new QLineEdit(this);
  codeEdit_->setPlaceholderText(i18n.tr(QStringLiteral("login.code_placeholder")));
  // The dialog opens wide enough for the whole hint.
  keepTextWhole(codeEdit_);
  // Seven: a space typed between two groups of three still fits; spaces are removed later.
  codeEdit_->setMaxLength(7);
  sendButton_ = new QPushButton(i18n.tr(QStringLiteral("security.delete_send_code")), this);
  // Too narrow for the whole hint beside the button, the button goes under the field.
  auto* codeRow = new FoldRowLayout(nullptr, 8, 8);
  codeRow->setFoldToTrailingSide(true);
  codeRow->addWidget(codeEdit_, 1);
  codeRow->addWidget(sendButton_);

  passwordEdit_ = makePasscodeEdit(i18n.tr(QStringLiteral("reset.new_password")), this);
  confirmEdit_ = makePasscodeEdit(i18n.tr(QStringLiteral("reset.confirm_password")), this);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("errorText"));
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();

  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  submitButton_ = new QPushButton(i18n.tr(QStringLiteral("reset.submit")), this);
  submitButton_->setObjectName(QStringLiteral("primaryButton"));
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(submitButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(titleLabel);
  layout->addWidget(targetLabel_);
  layout->addLayout(codeRow);
  layout->addWidget(passwordEdit_);
  layout->addWidget(confirmEdit_);
  layout->addWidget(errorLabel_);
  layout->addLayout(buttons);

  // Without a target there is nowhere to send a code, so everything but the cancel button is
  // disabled and the dialog can just be read and closed.
  for (QWidget* w : {static_cast<QWidget*>(codeEdit_), static_cast<QWidget*>(sendButton_),
                     static_cast<QWidget*>(passwordEdit_), static_cast<QWidget*>(confirmEdit_),
                     static_cast<QWidget*>(submitButton_)}) {
    w->setEnabled(hasTarget);
  }

  countdown_.setInterval(1000);
  connect(&countdown_, &QTimer::timeout, this, &CodeResetDialog::refreshCountdown);
  connect(sendButton_, &QPushButton::clicked, this, &CodeResetDialog::onSendClicked);
  connect(submitButton_, &QPushButton::clicked, this, &CodeResetDialog::onSubmitClicked);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Where the code row folds its button under the field, the fields below go lower.
  keepHeightForWidth(this);
}

void CodeResetDialog::setNoTargetText(const QString& text) {
  if (!target_.trimmed().isEmpty()) return;
  targetLabel_->setText(text);
}

// An empty message hides the label, so it takes no room in the layout.
void CodeResetDialog::showError(const QString& message) {
  errorLabel_->setText(message);
  errorLabel_->setVisible(!message.isEmpty());
}

// Serves a failed send and a failed submit alike. A first send that failed has started no
// countdown, so its button comes back here; after a failed submit with 40 s left, the send button
// stays disabled until refreshCountdown frees it.
void CodeResetDialog::fail(const QString& message) {
  submitButton_->setEnabled(true);
  if (cooldowns_.remainingSeconds(target_, monotonicMs()) == 0) sendButton_->setEnabled(true);
  showError(message);
}

void CodeResetDialog::codeSent(int resendAfterSeconds) {
  // At least one second, because start would take 0 as the end of the countdown and ignore a
  // negative value; the button would then be free again at once.
  cooldowns_.start(target_, std::max(1, resendAfterSeconds), monotonicMs());
  refreshCountdown();
  // The refresh starts the timer only if it was idle. This start also resets one that was already
  // running, so the next tick is a full second away.
  countdown_.start();
}

void CodeResetDialog::onSendClicked() {
  // The slot is public and can be called without a click, so the disabled button also serves as
  // the mark that a request is in flight or a countdown is running.
  if (!sendButton_->isEnabled()) return;
  sendButton_->setEnabled(false);
  emit sendCodeRequested();
}

// While seconds remain, the helper sets the button's text and state and there is nothing left to
// do. At zero it has stopped the timer, and the button gets its own text back.
void CodeResetDialog::refreshCountdown() {
  if (showCodeCountdown(*sendButton_, countdown_, i18n_, cooldowns_.remainingSeconds(target_, monotonicMs()))) return;
  sendButton_->setText(i18n_.tr(QStringLiteral("security.delete_send_code")));
  sendButton_->setEnabled(true);
}

// The checks follow the order of the fields and stop at the first failure, with the submit button
// still enabled so that the user can correct the input and try again.
void CodeResetDialog::onSubmitClicked() {
  if (!submitButton_->isEnabled()) return;
  if (!isVerificationCode(codeEdit_->text())) return showError(i18n_.tr(QStringLiteral("login.code_invalid")));
  if (!isSixDigits(passwordEdit_->text())) return showError(i18n_.tr(QStringLiteral("reset.password_invalid")));
  if (confirmEdit_->text() != passwordEdit_->text()) return showError(i18n_.tr(QStringLiteral("reset.mismatch")));
  errorLabel_->hide();
  // Stays disabled until fail is called, which prevents a second submit meanwhile. Nothing here
  // closes the dialog on success; that is left to the opener.
  submitButton_->setEnabled(false);
  QString code = codeEdit_->text();
  code.remove(QLatin1Char(' '));
  emit submitted(code, passwordEdit_->text());
}

QString CodeResetDialog::targetText() const { return targetLabel_->text(); }

QString CodeResetDialog::sendButtonText() const { return sendButton_->text(); }

// Uses isHidden rather than isVisible: a label in a dialog that is not on screen is not visible
// either, yet its error has been set and should be returned.
QString CodeResetDialog::errorText() const { return errorLabel_->isHidden() ? QString() : errorLabel_->text(); }

}  // namespace pellumo::desktop
