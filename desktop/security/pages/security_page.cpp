/*
 * Lays out the security sections on one card and runs the requests behind them: contacts,
 * two-factor codes, the login password and account deletion. The owner feeds in what it knows
 * through the setters, and the page reports changes back by signals. Each request follows one
 * path: check the input, mark the section busy, send, then test a QPointer in the callback before
 * showing the result. Messages go to one of two labels, of which showMessage keeps at most one
 * visible. The device lock, chat lock and app lock are widgets of their own, which the page places
 * and connects.
 */
#include "desktop/security/pages/security_page.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <limits>

#include "desktop/capture/qr_code_view.h"
#include "desktop/host/api_client.h"
#include "desktop/host/text_utilities.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/code_countdown.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/pages/app_lock_section.h"
#include "desktop/security/pages/bind_contact_dialog.h"
#include "desktop/security/password_change.h"
#include "desktop/security/two_factor.h"
#include "desktop/security/verification_codes.h"
#include "desktop/security/pages/section_widgets.h"
#include "desktop/ui/wrapping_button.h"
#include "desktop/ui/field_fit.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/narrow_margins.h"
#include "desktop/security/pages/chat_lock_section.h"
#include "desktop/security/pages/device_lock_section.h"

namespace pellumo::desktop {
namespace {

// Below this width the page and its card keep less margin and more room for their fields.
constexpr int kNarrowWidth = 560;
constexpr int kNarrowPageMargin = 12;
constexpr int kNarrowCardMargin = 16;

QLabel* textLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  // Plain text keeps a value that contains angle brackets from being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The panel is returned and its layout comes back through the second argument. With no margins,
// its content lines up with what stands directly on the card.
QWidget* plainPanel(QWidget* parent, QVBoxLayout** layout) {
  auto* panel = new QWidget(parent);
  *layout = new QVBoxLayout(panel);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  return panel;
}

QLineEdit* codeField(const QString& placeholder, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  keepTextWhole(field);
  // One more than six: a space between two groups of three still fits; checks drop spaces.
  field->setMaxLength(7);
  return field;
}

// A field and its button on one line, the button under the field when the line is too narrow.
FoldRowLayout* fieldRow(QLineEdit* field, QPushButton* button) {
  // Made without a parent: the addLayout call at each use takes it over.
  auto* row = new FoldRowLayout(nullptr, 8, 8);
  row->setFoldToTrailingSide(true);
  row->addWidget(field, 1);
  row->addWidget(button);
  return row;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
  auto* button = new WrappingButton(text, parent);
  button->setObjectName(QStringLiteral("linkButton"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

SecurityPage::SecurityPage(ApiClient& api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), api_(api), i18n_(i18n) {
  setObjectName(QStringLiteral("securityPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("contactCard"));
  // Lets a plain widget paint the background given to it in the style sheet.
  card_->setAttribute(Qt::WA_StyledBackground, true);
  auto* card = new QVBoxLayout(card_);
  card->setContentsMargins(24, 24, 24, 24);
  card->setSpacing(12);
  layout->addWidget(card_);
  layout->addStretch(1);
  // When narrow, the page margin goes from 24 to 12 and the card's from 24 to 16, which leaves the
  // fields 12 + 8 = 20 pixels more on each side.
  narrowMarginsBelow(this, kNarrowWidth, layout, kNarrowPageMargin, card, kNarrowCardMargin);

  // The sections appear on the card in the order of these calls.
  buildContacts(card);
  card->addSpacing(8);
  buildTwoFactor(card);
  card->addSpacing(8);
  deviceLockSection_ = new DeviceLockSection(api_, i18n_, card_);
  card->addWidget(deviceLockSection_);
  connect(deviceLockSection_, &DeviceLockSection::bindEmailRequested, this, [this] { openBindDialog(1); });
  connect(this, &SecurityPage::emailBound, deviceLockSection_, &DeviceLockSection::noteEmailBound);
  QVBoxLayout* hostLayout = nullptr;
  // An empty place holder between the device lock and the password. setAppLock fills it later, so
  // the app lock keeps this position whenever it arrives.
  appLockHost_ = plainPanel(card_, &hostLayout);
  card->addWidget(appLockHost_);
  buildPassword(card);
  card->addSpacing(8);
  chatLockSection_ = new ChatLockSection(api_, i18n_, card_);
  card->addWidget(chatLockSection_);
  // Connected before the setDeletionTarget call below, so the chat-lock section also hears the
  // first, empty target.
  connect(this, &SecurityPage::deletionTargetChanged, chatLockSection_, &ChatLockSection::setResetTarget);
  card->addSpacing(8);
  buildDeletion(card);
  // Must follow buildDeletion, whose button, field and hints it sets. The empty target starts the
  // section off disabled and without the e-mail hint.
  setDeletionTarget(QString(), false);
}

void SecurityPage::buildContacts(QVBoxLayout* card) {
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.contact_title")), QStringLiteral("contactName"), card_));
  const QString titles[2] = {i18n_.tr(QStringLiteral("me.phone")), i18n_.tr(QStringLiteral("login.tab_email"))};
  // Kind 0 is the phone and 1 the e-mail address. The same numbers index the label and button
  // arrays and go to openBindDialog.
  for (int kind = 0; kind < 2; ++kind) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(textLabel(titles[kind], QStringLiteral("deviceName"), card_));
    contactValue_[kind] = textLabel(QString(), QStringLiteral("contactSub"), card_);
    contactValue_[kind]->setWordWrap(false);
    row->addWidget(contactValue_[kind], 1);
    contactButton_[kind] = linkButton(QString(), card_);
    row->addWidget(contactButton_[kind]);
    card->addLayout(row);
    connect(contactButton_[kind], &QPushButton::clicked, this, [this, kind] { openBindDialog(kind); });
  }
  // The value labels and buttons were made without text; this fills them as unbound until
  // setContacts is called.
  refreshContacts();
}

void SecurityPage::buildTwoFactor(QVBoxLayout* card) {
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.title")), QStringLiteral("contactName"), card_));
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.two_factor_hint")), QStringLiteral("contactSub"), card_));
  statusLabel_ = textLabel(QString(), QStringLiteral("contactSub"), card_);
  statusLabel_->hide();
  card->addWidget(statusLabel_);
  // Shared by the two-factor and deletion sections, and the label showMessage uses when none is
  // named.
  messageLabel_ = textLabel(QString(), QStringLiteral("contactSub"), card_);
  messageLabel_->hide();
  card->addWidget(messageLabel_);
  enableButton_ = new WrappingButton(i18n_.tr(QStringLiteral("security.enable")), card_);
  enableButton_->setObjectName(QStringLiteral("primaryButton"));
  card->addWidget(enableButton_, 0, Qt::AlignLeft);

  QVBoxLayout* enrol = nullptr;
  enrolPanel_ = plainPanel(card_, &enrol);
  enrol->addWidget(textLabel(i18n_.tr(QStringLiteral("security.scan_hint")), QStringLiteral("contactSub"), enrolPanel_));
  qrView_ = new QrCodeView(enrolPanel_);
  enrol->addWidget(qrView_, 0, Qt::AlignHCenter);
  secretLabel_ = textLabel(QString(), QStringLiteral("contactSub"), enrolPanel_);
  // Selectable, so the secret can be copied into an authenticator that cannot scan the code.
  secretLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  enrol->addWidget(secretLabel_);
  enrolCode_ = codeField(i18n_.tr(QStringLiteral("security.code_hint")), enrolPanel_);
  auto* confirm = new WrappingButton(i18n_.tr(QStringLiteral("security.confirm_enable")), enrolPanel_);
  confirm->setObjectName(QStringLiteral("primaryButton"));
  enrol->addLayout(fieldRow(enrolCode_, confirm));
  // Opened by startEnable once the server has sent a setup to show.
  enrolPanel_->hide();
  card->addWidget(enrolPanel_);

  QVBoxLayout* off = nullptr;
  disableRow_ = plainPanel(card_, &off);
  off->addWidget(textLabel(i18n_.tr(QStringLiteral("security.disable_hint")), QStringLiteral("groupInfoSection"), disableRow_));
  disableCode_ = codeField(i18n_.tr(QStringLiteral("security.code_hint")), disableRow_);
  auto* disableButton = new WrappingButton(i18n_.tr(QStringLiteral("security.disable")), disableRow_);
  disableButton->setObjectName(QStringLiteral("dangerButton"));
  off->addLayout(fieldRow(disableCode_, disableButton));
  card->addWidget(disableRow_);

  connect(enableButton_, &QPushButton::clicked, this, &SecurityPage::startEnable);
  connect(confirm, &QPushButton::clicked, this, [this] { confirmEnable(enrolCode_->text()); });
  // Enter sends the code just as the button does; both end in the busy check of confirmEnable.
  connect(enrolCode_, &QLineEdit::returnPressed, this, [this] { confirmEnable(enrolCode_->text()); });
  connect(disableButton, &QPushButton::clicked, this, [this] { disable(disableCode_->text()); });
}

void SecurityPage::buildPassword(QVBoxLayout* card) {
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.password_title")), QStringLiteral("contactName"), card_));
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.password_rule")), QStringLiteral("contactSub"), card_));
  // The order matters: the click handler below passes fields 0, 1 and 2 to submitPassword as
  // current, new and repeated password.
  const char* captions[3] = {"security.old_password", "security.new_password", "security.confirm_password"};
  for (int i = 0; i < 3; ++i) {
    passwordFields_[i] = new QLineEdit(card_);
    passwordFields_[i]->setEchoMode(QLineEdit::Password);
    // QLineEdit cuts its text at 32767 characters by default. Raising the limit lets the length
    // rules be applied to the whole password, not to a shortened one.
    passwordFields_[i]->setMaxLength(std::numeric_limits<int>::max());
    // The field leaves card_ for a box of its own here, so hiding a field later means hiding that
    // box.
    card->addWidget(captionedField(passwordFields_[i], i18n_.tr(QString::fromLatin1(captions[i]))));
  }
  changeButton_ = new WrappingButton(i18n_.tr(QStringLiteral("security.change_password")), card_);
  changeButton_->setObjectName(QStringLiteral("changeLoginPassword"));
  card->addWidget(changeButton_, 0, Qt::AlignLeft);
  passwordMessage_ = textLabel(QString(), QStringLiteral("contactSub"), card_);
  passwordMessage_->hide();
  card->addWidget(passwordMessage_);
  connect(changeButton_, &QPushButton::clicked, this, [this] {
    submitPassword(passwordFields_[0]->text(), passwordFields_[1]->text(), passwordFields_[2]->text());
  });
}

void SecurityPage::buildDeletion(QVBoxLayout* card) {
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.delete_title")), QStringLiteral("contactName"), card_));
  card->addWidget(textLabel(i18n_.tr(QStringLiteral("security.delete_hint")), QStringLiteral("contactSub"), card_));
  deleteCode_ = codeField(i18n_.tr(QStringLiteral("login.code_placeholder")), card_);
  sendCodeButton_ = new WrappingButton(i18n_.tr(QStringLiteral("security.delete_send_code")), card_);
  deleteButton_ = new WrappingButton(i18n_.tr(QStringLiteral("security.delete_account")), card_);
  deleteButton_->setObjectName(QStringLiteral("dangerButton"));
  // The code and its button share a row; the deletion gets one of its own, so the code's hint fits.
  card->addLayout(fieldRow(deleteCode_, sendCodeButton_));
  card->addWidget(deleteButton_, 0, Qt::AlignLeft);
  needEmailHint_ = textLabel(i18n_.tr(QStringLiteral("reset.need_email")), QStringLiteral("contactSub"), card_);
  card->addWidget(needEmailHint_);
  bindEmailLink_ = linkButton(i18n_.tr(QStringLiteral("security.bind_go_email")), card_);
  card->addWidget(bindEmailLink_, 0, Qt::AlignLeft);

  // Not started here: refreshDeleteCodeButton hands it to showCodeCountdown, and each tick comes
  // back to refreshDeleteCodeButton.
  countdownTimer_ = new QTimer(this);
  countdownTimer_->setInterval(1000);
  connect(countdownTimer_, &QTimer::timeout, this, &SecurityPage::refreshDeleteCodeButton);
  connect(sendCodeButton_, &QPushButton::clicked, this, &SecurityPage::sendDeleteCode);
  connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteAccount(deleteCode_->text()); });
  connect(bindEmailLink_, &QPushButton::clicked, this, [this] { openBindDialog(1); });
}

AppLock* SecurityPage::appLock() const { return appLock_.data(); }

AppLockSection* SecurityPage::appLockSection() const { return appLockSection_.data(); }

void SecurityPage::setAppLock(AppLock* lock) {
  // The same lock with its section in place changes nothing. The same lock without a section goes
  // on and builds one again.
  if (lock == appLock_.data() && (appLockSection_ || !lock)) return;
  // The old section goes before the new lock is stored, so the host holds one section at a time.
  // Deleting null does nothing.
  delete appLockSection_.data();
  appLock_ = lock;
  if (!lock) return;
  appLockSection_ = new AppLockSection(lock, i18n_, appLockHost_);
  appLockHost_->layout()->addWidget(appLockSection_);
}

void SecurityPage::setDeleteConfirmer(std::function<bool(const QString&)> confirmer) {
  // An empty function brings back the message box in deleteAccount.
  deleteConfirmer_ = std::move(confirmer);
}

// --- messages ---

void SecurityPage::showMessage(const QString& text, QLabel* label) {
  // No label means the shared one. The other label is hidden first, so an old password message
  // does not stand beside a new two-factor one, and messageText finds at most one.
  if (!label) label = messageLabel_;
  (label == messageLabel_ ? passwordMessage_ : messageLabel_)->hide();
  label->setText(text);
  label->setVisible(!text.isEmpty());
}

void SecurityPage::showError(int code, QLabel* label) {
  // Here 1001 means a wrong code. startEnable and disable, where it means "already on" and
  // "already off", handle it before they call this method.
  if (code == 1001) return showMessage(i18n_.tr(QStringLiteral("security.code_invalid")), label);
  if (code == -1) return showMessage(i18n_.tr(QStringLiteral("common.network_error")), label);
  showMessage(i18n_.errorText(code), label);
}

// --- contacts ---

void SecurityPage::setContacts(const QString& phone, const QString& email) {
  // Trimmed, so a contact of spaces only counts as unbound in refreshContacts.
  phone_ = phone.trimmed();
  email_ = email.trimmed();
  refreshContacts();
}

void SecurityPage::refreshContacts() {
  const QString* values[2] = {&phone_, &email_};
  for (int kind = 0; kind < 2; ++kind) {
    const bool bound = !values[kind]->isEmpty();
    // Only the label gets the masked form; phone_ and email_ stay whole, because openBindDialog
    // passes them on.
    contactValue_[kind]->setText(bound ? bidiIsolate(maskContact(*values[kind])) : i18n_.tr(QStringLiteral("security.unbound")));
    contactButton_[kind]->setText(i18n_.tr(bound ? QStringLiteral("security.change") : QStringLiteral("security.bind")));
  }
}

void SecurityPage::openBindDialog(int kind) {
  // One dialog at a time: a click on the other contact brings the open dialog forward, whichever
  // kind it was opened for.
  if (bindDialog_) {
    bindDialog_->raise();
    bindDialog_->activateWindow();
    return;
  }
  auto* dialog = new BindContactDialog(api_, i18n_, kind, kind == 0 ? phone_ : email_, this);
  // The dialog frees itself when closed. bindDialog_ has to read as null from then on, or the
  // check above would block every later dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  bindDialog_ = dialog;
  connect(dialog, &BindContactDialog::bound, this, &SecurityPage::onContactsBound);
  // Returns at once, unlike exec(), so the result comes through the bound signal.
  dialog->open();
}

void SecurityPage::onContactsBound(const QString& phone, const QString& email) {
  phone_ = phone.trimmed();
  email_ = email.trimmed();
  // Labels are brought up to date before the signals go out, so a receiver that reads the page
  // finds the new contacts.
  refreshContacts();
  // The test is whether an address is present, not whether it is new: binding a phone beside an
  // existing address emits this too.
  if (!email.isEmpty()) emit emailBound();
  emit contactsChanged(phone, email);
}

// --- two-factor ---

void SecurityPage::setTwoFactor(std::optional<bool> on) {
  twoFactor_ = on;
  refreshTwoFactor();
}

void SecurityPage::refreshTwoFactor() {
  // Not known yet: both turning on and turning off are offered, and the server's answer settles
  // which one applies.
  if (!twoFactor_) {
    statusLabel_->hide();
    enableButton_->show();
    disableRow_->show();
    return;
  }
  const bool on = *twoFactor_;
  statusLabel_->setText(i18n_.tr(on ? QStringLiteral("security.status_on") : QStringLiteral("security.status_off")));
  statusLabel_->show();
  enableButton_->setVisible(!on);
  disableRow_->setVisible(on);
  // Once on, the enrolment is over. When off the panel is left alone, so a refresh does not close
  // an enrolment under way.
  if (on) enrolPanel_->hide();
}

void SecurityPage::setTwoFactorBusy(bool busy) {
  // One flag covers starting, confirming and turning off, so no two of these requests overlap. The
  // widgets are greyed out to match.
  twoFactorBusy_ = busy;
  enableButton_->setEnabled(!busy);
  enrolPanel_->setEnabled(!busy);
  disableRow_->setEnabled(!busy);
}

void SecurityPage::startEnable() {
  if (twoFactorBusy_) return;
  setTwoFactorBusy(true);
  QPointer<SecurityPage> self(this);
  beginTwoFactor(api_, this, [self](int code, const TwoFactorSetup& setup) {
    if (!self) return;
    // Comes before the focus calls below, since a disabled field does not take the focus.
    self->setTwoFactorBusy(false);
    if (code == 1001) {
      // The server says it is on already: offer turning it off instead.
      self->twoFactor_ = true;
      self->refreshTwoFactor();
      self->showMessage(self->i18n_.tr(QStringLiteral("security.already_enabled")));
      self->disableCode_->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (code != 0) return self->showError(code);
    // The code to scan and the secret as text come from the same setup, so either can be used to
    // enrol.
    self->qrView_->setText(setup.otpauthUrl);
    self->secretLabel_->setText(self->i18n_.tr(QStringLiteral("security.secret"), {{QStringLiteral("secret"), setup.secret}}));
    self->enrolPanel_->show();
    self->showMessage(QString());
    self->enrolCode_->setFocus(Qt::OtherFocusReason);
  });
}

void SecurityPage::confirmEnable(const QString& code) {
  if (twoFactorBusy_) return;
  setTwoFactorBusy(true);
  QPointer<SecurityPage> self(this);
  confirmTwoFactor(api_, code, this, [self](int result) {
    if (!self) return;
    self->setTwoFactorBusy(false);
    // On failure the panel and the typed code stay, so the user can correct the code without
    // starting a new setup.
    if (result != 0) return self->showError(result);
    self->enrolPanel_->hide();
    self->enrolCode_->clear();
    self->twoFactor_ = true;
    self->refreshTwoFactor();
    self->showMessage(self->i18n_.tr(QStringLiteral("security.enabled")));
    emit self->twoFactorChanged(true);
  });
}

void SecurityPage::disable(const QString& code) {
  if (twoFactorBusy_) return;
  // Checked before the section turns busy: a malformed code sends no request and leaves the
  // buttons usable.
  if (!isTwoFactorCode(code)) return showMessage(i18n_.tr(QStringLiteral("security.code_invalid")));
  setTwoFactorBusy(true);
  QPointer<SecurityPage> self(this);
  disableTwoFactor(api_, code, this, [self](int result) {
    if (!self) return;
    self->setTwoFactorBusy(false);
    // 1001 from the server: it is off already.
    if (result != 0 && result != 1001) return self->showError(result);
    self->disableCode_->clear();
    self->twoFactor_ = false;
    self->refreshTwoFactor();
    self->showMessage(self->i18n_.tr(QStringLiteral("security.disabled")));
    emit self->twoFactorChanged(false);
  });
}

// --- login password ---

void SecurityPage::setPasswordBusy(bool busy) {
  passwordBusy_ = busy;
  changeButton_->setEnabled(!busy);
  for (QLineEdit* field : passwordFields_) field->setEnabled(!busy);
}

void SecurityPage::submitPassword(const QString& current, const QString& password, const QString& confirmation) {
  if (passwordBusy_) return;
  // Both checks run before any request, the mismatch first: two different entries are reported as
  // such even if the new password also breaks the rule.
  if (password != confirmation) return showMessage(i18n_.tr(QStringLiteral("security.password_mismatch")), passwordMessage_);
  if (!isAcceptablePassword(password)) return showMessage(i18n_.tr(QStringLiteral("security.password_rule")), passwordMessage_);
  setPasswordBusy(true);
  QPointer<SecurityPage> self(this);
  // The server ends the old tokens on success, so the renewed session must be kept even when the
  // page is gone by then: the client, not the page, carries the reply.
  changePassword(api_, current, password, &api_,
                 [self, renewer = sessionRenewer](int code, const LoginInfo& info) {
                   // The renewer was copied into the callback and runs before the page is tested;
                   // reading it through self would lose the session when the page is gone.
                   if (code == 0 && renewer) renewer(info);
                   if (!self) return;
                   self->setPasswordBusy(false);
                   // Caught here to name the current password as the cause, in place of the
                   // general text for the code.
                   if (code == 2005) {
                     return self->showMessage(self->i18n_.tr(QStringLiteral("security.wrong_password")), self->passwordMessage_);
                   }
                   if (code != 0) return self->showError(code, self->passwordMessage_);
                   // Cleared on success only; after a failure the entries stay for another try.
                   for (QLineEdit* field : self->passwordFields_) field->clear();
                   self->showMessage(self->i18n_.tr(QStringLiteral("security.password_changed")), self->passwordMessage_);
                   emit self->sessionRenewed(info);
                 });
}

// --- account deletion ---

void SecurityPage::setDeletionTarget(const QString& target, bool needsEmailBinding) {
  // Sent before the page stores the target and with the text as given, untrimmed. A receiver
  // should use the arguments, not read the page.
  emit deletionTargetChanged(target, needsEmailBinding);
  deletionTarget_ = target.trimmed();
  refreshDeleteCodeButton();
  const bool hasTarget = !deletionTarget_.isEmpty();
  deleteButton_->setEnabled(hasTarget);
  deleteCode_->setEnabled(hasTarget);
  // An empty target with needsEmailBinding shows hint and link. With a target both stay hidden,
  // whatever the flag says.
  needEmailHint_->setVisible(!hasTarget && needsEmailBinding);
  bindEmailLink_->setVisible(!hasTarget && needsEmailBinding);
}

void SecurityPage::refreshDeleteCodeButton() {
  // The wait is kept per target, so switching to another address shows that address's own wait,
  // not the one left over from the first.
  const int remaining = deleteCodeCooldowns_.remainingSeconds(deletionTarget_, monotonicMs());
  // True means the countdown has taken over the button, and its text and state must be left alone.
  // Otherwise the normal caption returns.
  if (showCodeCountdown(*sendCodeButton_, *countdownTimer_, i18n_, remaining)) return;
  sendCodeButton_->setText(i18n_.tr(QStringLiteral("security.delete_send_code")));
  sendCodeButton_->setEnabled(!deletionTarget_.isEmpty() && !deleteCodeSending_);
}

void SecurityPage::sendDeleteCode() {
  // These checks repeat what the button's state expresses, so a call that does not come from the
  // button cannot send a second code early.
  if (deletionTarget_.isEmpty() || deleteCodeSending_) return;
  if (deleteCodeCooldowns_.remainingSeconds(deletionTarget_, monotonicMs()) > 0) return;
  deleteCodeSending_ = true;
  sendCodeButton_->setEnabled(false);
  QPointer<SecurityPage> self(this);
  // Copied, because deletionTarget_ may change before the answer arrives.
  const QString target = deletionTarget_;
  sendAccountDeletionCode(api_, target, this, [self, target](int code, int resendAfter) {
    if (!self) return;
    // Cleared before refreshDeleteCodeButton runs, which would otherwise keep the button disabled.
    self->deleteCodeSending_ = false;
    if (code != 0) {
      self->refreshDeleteCodeButton();
      return self->showError(code);
    }
    // Booked under the address the code went to. If the page moved from A to B meanwhile, A gets
    // the wait, B's button stays free, and the check below drops the message about A.
    self->deleteCodeCooldowns_.start(target, resendAfter, monotonicMs());
    self->refreshDeleteCodeButton();
    if (self->deletionTarget_ != target) return;
    self->showMessage(self->i18n_.tr(QStringLiteral("security.delete_code_sent"), {{QStringLiteral("target"), maskContact(target)}}));
    self->deleteCode_->setFocus(Qt::OtherFocusReason);
  });
}

void SecurityPage::deleteAccount(const QString& code) {
  // A malformed code ends here, before the user is asked anything.
  if (!isVerificationCode(code)) return showMessage(i18n_.tr(QStringLiteral("login.code_invalid")));
  const QString question = i18n_.tr(QStringLiteral("security.delete_confirm"));
  QPointer<SecurityPage> self(this);
  bool yes = false;
  if (deleteConfirmer_) {
    yes = deleteConfirmer_(question);
  } else {
    yes = QMessageBox::warning(this, i18n_.tr(QStringLiteral("security.delete_title")), question,
                               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
  }
  // Either way of asking may let events run and the page be deleted, so self is tested before the
  // next member is used.
  if (!self || !yes) return;
  // Off until the answer, so a second click cannot send the deletion again.
  deleteButton_->setEnabled(false);
  requestAccountDeletion(api_, code, this, [self](int result) {
    if (!self) return;
    self->deleteButton_->setEnabled(true);
    if (result != 0) return self->showError(result);
    emit self->accountDeleted();
  });
}

// --- queries ---

BindContactDialog* SecurityPage::currentBindDialog() const { return bindDialog_.data(); }

// This and the queries below use isHidden(), which reports the widget's own state: they answer
// correctly even while the page is not on screen.
bool SecurityPage::isEnableShown() const { return !enableButton_->isHidden(); }

bool SecurityPage::isDisableRowShown() const { return !disableRow_->isHidden(); }

bool SecurityPage::isEnrolmentShown() const { return !enrolPanel_->isHidden(); }

bool SecurityPage::isStatusShown() const { return !statusLabel_->isHidden(); }

bool SecurityPage::isNeedEmailShown() const { return !needEmailHint_->isHidden(); }

// Any kind other than 0 reads the e-mail entry, so no value runs past the two-element array.
QString SecurityPage::contactText(int kind) const { return contactValue_[kind == 0 ? 0 : 1]->text(); }

QString SecurityPage::contactButtonText(int kind) const { return contactButton_[kind == 0 ? 0 : 1]->text(); }

QString SecurityPage::messageText() const {
  if (!passwordMessage_->isHidden()) return passwordMessage_->text();
  if (!messageLabel_->isHidden()) return messageLabel_->text();
  return {};
}

QString SecurityPage::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

// Returned whether or not the enrolment panel is showing; empty until startEnable has received a
// setup.
QString SecurityPage::secretText() const { return secretLabel_->text(); }

// The caption for sending, or the countdown while a wait is running.
QString SecurityPage::sendCodeText() const { return sendCodeButton_->text(); }

}  // namespace pellumo::desktop
