/*
 * Runs the two steps of linking a contact: requestCode() has a code sent to the typed target, and
 * submit() sends target, code and, for a replacement, the password. Both steps read the target
 * through normalizedTarget(), where an empty result means invalid input. The waiting time between
 * codes is kept per target in the shared CodeCooldowns table, not in the dialog, and
 * refreshCodeButton() redraws the button from it. Replies may arrive after the dialog has gone, so
 * the callbacks hold it through a QPointer.
 */
#include "desktop/security/pages/bind_contact_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "desktop/auth/calling_region.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/host/text_utilities.h"
#include "desktop/security/code_cooldowns.h"
#include "desktop/security/code_countdown.h"
#include "desktop/security/contact_binding.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/verification_codes.h"
#include "desktop/ui/field_fit.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/window_height_fit.h"

namespace pellumo::desktop {
namespace {

// Plain text keeps characters such as < in a contact or a message from being read as markup.
QLabel* plainLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// `current` is trimmed once here, so that the title, the masked line, the region and the password
// rule all work from the same value.
BindContactDialog::BindContactDialog(ApiClient& api, const I18n& i18n, int kind, const QString& current, QWidget* parent)
    : QDialog(parent), api_(api), i18n_(i18n), kind_(kind), current_(current.trimmed()) {
  setObjectName(QStringLiteral("bindContactDialog"));
  setMinimumWidth(380);
  const QString title = i18n.tr(bindTitleKey(kind, current_));
  setWindowTitle(title);

  titleLabel_ = plainLabel(QStringLiteral("contactName"), this);
  titleLabel_->setText(title);
  currentLabel_ = plainLabel(QStringLiteral("contactSub"), this);
  if (current_.isEmpty()) {
    currentLabel_->hide();
  } else {
    currentLabel_->setText(
        i18n.tr(QStringLiteral("security.bind_current"), {{QStringLiteral("target"), bidiIsolate(maskContact(current_))}}));
  }

  targetEdit_ = new QLineEdit(this);
  targetEdit_->setObjectName(QStringLiteral("bindTargetInput"));
  targetEdit_->setMaxLength(kind == 0 ? 20 : 100);
  targetEdit_->setPlaceholderText(
      i18n.tr(kind == 0 ? QStringLiteral("login.phone_placeholder") : QStringLiteral("login.email_placeholder")));
  auto* targetRow = new QHBoxLayout();
  targetRow->setSpacing(8);
  // Only phone numbers need a region. For an e-mail address regionButton_ stays null, so later
  // uses have to test it.
  if (kind == 0) {
    regionButton_ = new RegionButton(i18n, this);
    const QString region = regionForPhone(current_);
    // When no region can be found for the linked number, the button keeps its own initial one.
    if (!region.isEmpty()) regionButton_->setRegion(region);
    targetRow->addWidget(regionButton_, 0);
  }
  targetRow->addWidget(targetEdit_, 1);

  codeEdit_ = new QLineEdit(this);
  codeEdit_->setObjectName(QStringLiteral("bindCodeInput"));
  // One more than six: a space typed between two groups of three still fits.
  codeEdit_->setMaxLength(7);
  codeEdit_->setPlaceholderText(i18n.tr(QStringLiteral("login.code_placeholder")));
  // The dialog may grow; the hint should not be cut.
  keepTextWhole(codeEdit_);
  codeButton_ = new QPushButton(i18n.tr(QStringLiteral("login.get_code")), this);
  // Too narrow for the whole hint beside the button, the button goes under the field.
  auto* codeRow = new FoldRowLayout(nullptr, 8, 8);
  codeRow->setFoldToTrailingSide(true);
  codeRow->addWidget(codeEdit_, 1);
  codeRow->addWidget(codeButton_);

  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName(QStringLiteral("bindPasswordInput"));
  passwordEdit_->setEchoMode(QLineEdit::Password);
  // A QLineEdit holds 32767 characters by default and would cut a longer password without notice.
  passwordEdit_->setMaxLength(std::numeric_limits<int>::max());
  passwordEdit_->setPlaceholderText(i18n.tr(QStringLiteral("security.bind_password_placeholder")));
  // The password is needed only to replace a linked contact. submit() applies the same
  // isContactBound() test, so a field it requires is also shown.
  passwordEdit_->setVisible(isContactBound(current_));

  errorLabel_ = plainLabel(QStringLiteral("errorText"), this);
  errorLabel_->hide();

  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  okButton_ = new QPushButton(i18n.tr(QStringLiteral("common.ok")), this);
  okButton_->setObjectName(QStringLiteral("primaryButton"));
  okButton_->setDefault(true);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(okButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(titleLabel_);
  layout->addWidget(currentLabel_);
  layout->addLayout(targetRow);
  layout->addLayout(codeRow);
  layout->addWidget(passwordEdit_);
  layout->addWidget(errorLabel_);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  countdown_ = new QTimer(this);
  countdown_->setInterval(1000);
  connect(countdown_, &QTimer::timeout, this, &BindContactDialog::refreshCodeButton);
  // The waiting time belongs to the target, so each edit of the text, or another region, may
  // change what the button has to show.
  connect(targetEdit_, &QLineEdit::textChanged, this, &BindContactDialog::refreshCodeButton);
  if (regionButton_) connect(regionButton_, &RegionButton::regionChanged, this, &BindContactDialog::refreshCodeButton);
  connect(codeButton_, &QPushButton::clicked, this, &BindContactDialog::requestCode);
  connect(okButton_, &QPushButton::clicked, this, &BindContactDialog::submit);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  refreshCodeButton();
  // Where the code row folds its button under the field, the rows below go lower.
  keepHeightForWidth(this);
}

// An e-mail address is normalized with an empty region. Callers treat an empty result as an
// invalid target.
QString BindContactDialog::normalizedTarget() const {
  return normalizeBindTarget(kind_, regionButton_ ? regionButton_->region() : QString(), targetEdit_->text());
}

// After a code went to one address with 60 seconds to wait, typing another address frees the
// button, and going back to the first shows what is left of the 60. With no countdown to show, the
// button gets its normal label back and stays disabled only while a request is under way.
void BindContactDialog::refreshCodeButton() {
  const int remaining = CodeCooldowns::instance().remainingSeconds(normalizedTarget(), monotonicMs());
  if (showCodeCountdown(*codeButton_, *countdown_, i18n_, remaining)) return;
  codeButton_->setText(i18n_.tr(QStringLiteral("login.get_code")));
  codeButton_->setEnabled(!busy_);
}

void BindContactDialog::requestCode() {
  const QString target = normalizedTarget();
  // The method is public and can be called without the button, so the button's disabled state
  // alone would not stop a second request.
  if (busy_ || CodeCooldowns::instance().remainingSeconds(target, monotonicMs()) > 0) return;
  if (target.isEmpty()) return setError(i18n_.tr(invalidTargetKey(kind_)));
  setError(QString());
  busy_ = true;
  codeButton_->setEnabled(false);
  QPointer<BindContactDialog> self(this);
  // The table outlives the dialog, so a code sent after the dialog closed still holds back the
  // target everywhere.
  requestBindCode(api_, target, &CodeCooldowns::instance(), [self, target](int code, int resendAfter) {
    // A reply with 0 or a negative waiting time still counts as 1, so a sent code is followed by
    // at least a short pause.
    if (code == 0) CodeCooldowns::instance().start(target, std::max(resendAfter, 1), monotonicMs());
    if (!self) return;
    // busy_ has to be cleared first, because refreshCodeButton() reads it to decide whether the
    // button is enabled.
    self->busy_ = false;
    self->refreshCodeButton();
    // The target may have been edited while the request ran. The reply then belongs to the earlier
    // target, so its error isn't shown and the focus stays where it is. Both sides are normalized,
    // so another spelling of the same target still matches.
    if (CodeCooldowns::normalizeTarget(target) != CodeCooldowns::normalizeTarget(self->normalizedTarget())) return;
    if (code == 0) return self->codeEdit_->setFocus(Qt::OtherFocusReason);
    self->setError(self->errorTextFor(code));
  });
}

// Checks the target, then the code, then the password, and shows only the first problem. The
// disabled OK button marks a request under way, so a second call returns at once; the reply
// enables it again, also after an error, for another try.
void BindContactDialog::submit() {
  if (!okButton_->isEnabled()) return;
  const QString target = normalizedTarget();
  if (target.isEmpty()) return setError(i18n_.tr(invalidTargetKey(kind_)));
  if (!isVerificationCode(codeEdit_->text())) return setError(i18n_.tr(QStringLiteral("login.code_invalid")));
  const bool replacing = isContactBound(current_);
  if (replacing && passwordEdit_->text().isEmpty()) {
    return setError(i18n_.tr(QStringLiteral("security.bind_password_required")));
  }
  setError(QString());
  okButton_->setEnabled(false);
  // For a first link the password is sent empty, whatever the hidden field holds.
  const QString password = replacing ? passwordEdit_->text() : QString();
  QPointer<BindContactDialog> self(this);
  submitBind(api_, target, codeEdit_->text(), password, this, [self](int code, const BoundContacts& contacts) {
    if (!self) return;
    self->okButton_->setEnabled(true);
    if (code != 0) return self->setError(self->errorTextFor(code));
    // The contacts come from the reply, so listeners get the phone and e-mail values the request
    // returned rather than the typed text.
    emit self->bound(contacts.phone, contacts.email);
    self->accept();
  });
}

// Two codes get texts of their own in this dialog; the rest use the general error texts.
QString BindContactDialog::errorTextFor(int code) const {
  if (code == 2015) return i18n_.tr(QStringLiteral("reset.need_email"));
  if (code == -1) return i18n_.tr(QStringLiteral("common.network_error"));
  return i18n_.errorText(code);
}

// An empty text hides the label, which is how a new attempt clears the error of the last one.
void BindContactDialog::setError(const QString& text) {
  errorLabel_->setText(text);
  errorLabel_->setVisible(!text.isEmpty());
}

QString BindContactDialog::titleText() const { return titleLabel_->text(); }

QString BindContactDialog::codeButtonText() const { return codeButton_->text(); }

// Goes by the label's own hidden flag, so it also works while the dialog is not on screen.
QString BindContactDialog::errorText() const { return errorLabel_->isHidden() ? QString() : errorLabel_->text(); }

QString BindContactDialog::currentText() const { return currentLabel_->isHidden() ? QString() : currentLabel_->text(); }

bool BindContactDialog::isPasswordShown() const { return !passwordEdit_->isHidden(); }

}  // namespace pellumo::desktop
