/*
 * Shows whether the chat lock is on and sends the requests that set, change, disable or reset its
 * password. Input is checked locally first, then a request goes out, and its reply leads to
 * applyStatus(), a message and the changed signal. applyStatus() is the one place that sets
 * enabled_ and fits the widgets to it. When setting or disabling is refused by a lockout, reload()
 * asks the server for the status, which brings the remaining time.
 */
#include "desktop/security/pages/chat_lock_section.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop/security/chat_lock_requests.h"
#include "desktop/security/code_reset_dialog.h"
#include "desktop/security/pages/section_widgets.h"
#include "desktop/security/passcode_edit.h"
#include "desktop/security/verification_codes.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/wrapping_button.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

// The block starts in the off state, so it has a consistent layout until the reply to reload()
// brings the real one.
ChatLockSection::ChatLockSection(ApiClient& api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), api_(api), i18n_(i18n) {
  confirmDisable = askYesOrCancel;
  setObjectName(QStringLiteral("chatLockSection"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(wrappedPlainLabel(i18n.tr(QStringLiteral("chatlock.title")), "contactName", this));
  layout->addWidget(wrappedPlainLabel(i18n.tr(QStringLiteral("chatlock.section_hint")), "contactSub", this));
  status_ = wrappedPlainLabel(QString(), "contactSub", this);
  layout->addWidget(status_);
  message_ = wrappedPlainLabel(QString(), "contactSub", this);
  message_->hide();
  layout->addWidget(message_);
  current_ = makePasscodeEdit(QString(), this);
  new_ = makePasscodeEdit(QString(), this);
  confirm_ = makePasscodeEdit(QString(), this);
  layout->addWidget(captionedField(current_, i18n.tr(QStringLiteral("chatlock.current_placeholder"))));
  layout->addWidget(captionedField(new_, i18n.tr(QStringLiteral("chatlock.new_placeholder"))));
  layout->addWidget(captionedField(confirm_, i18n.tr(QStringLiteral("chatlock.confirm_placeholder"))));

  // Too narrow for the buttons side by side (a long translation), they fold onto more lines.
  auto* buttons = new FoldRowLayout(nullptr, 8, 8);
  setButton_ = new WrappingButton(QString(), this);
  setButton_->setObjectName(QStringLiteral("primaryButton"));
  disableButton_ = new WrappingButton(i18n.tr(QStringLiteral("chatlock.disable")), this);
  disableButton_->setObjectName(QStringLiteral("dangerButton"));
  forgotButton_ = new WrappingButton(i18n.tr(QStringLiteral("chatlock.forgot")), this);
  forgotButton_->setFlat(true);
  buttons->addWidget(setButton_);
  buttons->addWidget(disableButton_);
  buttons->addStretch(1);
  buttons->addWidget(forgotButton_);
  layout->addLayout(buttons);

  // The fields are read at the moment of the click and passed as arguments, so submitPassword()
  // and disable() can also be called without the widgets.
  connect(setButton_, &QPushButton::clicked, this,
          [this] { submitPassword(current_->text(), new_->text(), confirm_->text()); });
  connect(disableButton_, &QPushButton::clicked, this, [this] { disable(current_->text(), true); });
  connect(forgotButton_, &QPushButton::clicked, this, &ChatLockSection::openReset);
  applyStatus(false);
  reload();
}

// Also empties the three fields, so a typed password doesn't stay behind after success, and a
// reload clears entries in progress. The current field is hidden through its parent, so that its
// caption disappears with it.
void ChatLockSection::applyStatus(bool enabled) {
  enabled_ = enabled;
  status_->setText(i18n_.tr(enabled ? QStringLiteral("chatlock.status_on") : QStringLiteral("chatlock.status_off")));
  current_->parentWidget()->setVisible(enabled);
  disableButton_->setVisible(enabled);
  forgotButton_->setVisible(enabled);
  setButton_->setText(i18n_.tr(enabled ? QStringLiteral("chatlock.change") : QStringLiteral("chatlock.set")));
  current_->clear();
  new_->clear();
  confirm_->clear();
}

// The object name picks the style rule. Qt doesn't apply the style sheet again when a name
// changes, so the label is unpolished and polished by hand; otherwise an error would keep the look
// of a normal message.
void ChatLockSection::setMessage(const QString& text, bool error) {
  message_->setObjectName(error ? QStringLiteral("errorText") : QStringLiteral("contactSub"));
  message_->style()->unpolish(message_);
  message_->style()->polish(message_);
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

QString ChatLockSection::messageText() const { return message_->isHidden() ? QString() : message_->text(); }

CodeResetDialog* ChatLockSection::resetDialog() const { return resetDialog_.data(); }

bool ChatLockSection::isCurrentFieldShown() const { return !current_->parentWidget()->isHidden(); }

// The values are only stored here and are read when openReset() builds its dialog.
void ChatLockSection::setResetTarget(const QString& target, bool emailRequired) {
  resetTarget_ = target;
  emailRequired_ = emailRequired;
}

// On failure the state shown so far stays and only a message appears. A successful reply may still
// report a lockout: with retryAfterMs above 0, the waiting time is shown along with the status.
void ChatLockSection::reload() {
  loadChatLockStatus(api_, this, [this](int code, const ChatLockStatus& status) {
    if (code != 0) return setMessage(chatLockErrorText(i18n_, code, 0), true);
    applyStatus(status.enabled);
    if (status.retryAfterMs > 0) setMessage(chatLockErrorText(i18n_, kChatLockLockedOut, status.retryAfterMs), true);
  });
}

// The current password is asked for only while the lock is on. Format is checked before the
// confirmation, so a badly formed password gets the format message even if both entries agree.
void ChatLockSection::submitPassword(const QString& current, const QString& newPassword, const QString& confirmation) {
  if (enabled_ && !isChatLockPassword(current))
    return setMessage(i18n_.tr(QStringLiteral("chatlock.current_required")), true);
  if (!isChatLockPassword(newPassword)) return setMessage(i18n_.tr(QStringLiteral("chatlock.format_error")), true);
  if (confirmation != newPassword) return setMessage(i18n_.tr(QStringLiteral("chatlock.mismatch")), true);
  setButton_->setEnabled(false);
  // Taken before the request because applyStatus(true) overwrites enabled_ before the message is
  // chosen. It decides between "changed" and "set", and whether the current password is sent.
  const bool wasEnabled = enabled_;
  setChatLockPassword(api_, newPassword, wasEnabled ? current : QString(), this, [this, wasEnabled](int code) {
    setButton_->setEnabled(true);
    // This reply carries only a code, not how long to wait, so the status is loaded to show the
    // time.
    if (code == kChatLockLockedOut) return reload();
    if (code != 0) return setMessage(chatLockErrorText(i18n_, code, 0), true);
    applyStatus(true);
    setMessage(i18n_.tr(wasEnabled ? QStringLiteral("chatlock.changed") : QStringLiteral("chatlock.set_done")), false);
    emit changed(true);
  });
}

// With `confirm` false the question is skipped. An empty confirmDisable counts as a refusal, so
// nothing is sent.
void ChatLockSection::disable(const QString& password, bool confirm) {
  if (!isChatLockPassword(password)) return setMessage(i18n_.tr(QStringLiteral("chatlock.current_required")), true);
  if (confirm) {
    const QPointer<ChatLockSection> self(this);
    const bool yes = confirmDisable && confirmDisable(this, i18n_.tr(QStringLiteral("chatlock.title")),
                                                      i18n_.tr(QStringLiteral("chatlock.disable_confirm")));
    // The section may be destroyed while the question is open, so `self` is tested before members
    // are used again.
    if (!self || !yes) return;
  }
  disableButton_->setEnabled(false);
  disableChatLock(api_, password, this, [this](int code) {
    disableButton_->setEnabled(true);
    if (code == kChatLockLockedOut) return reload();
    if (code != 0) return setMessage(chatLockErrorText(i18n_, code, 0), true);
    applyStatus(false);
    setMessage(i18n_.tr(QStringLiteral("chatlock.disabled_done")), false);
    emit changed(false);
  });
}

// The dialog only collects input and emits signals; the requests are made here. sendCodeRequested
// leads to codeSent() or fail(), and submitted leads to accept() or fail(), so after an error the
// dialog stays open for another try.
void ChatLockSection::openReset() {
  auto* dialog = new CodeResetDialog(i18n_.tr(QStringLiteral("chatlock.forgot_title")), resetTarget_, i18n_, this);
  if (emailRequired_) dialog->setNoTargetText(i18n_.tr(QStringLiteral("reset.need_email")));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  resetDialog_ = dialog;
  // The dialog deletes itself on close, possibly with a request under way, so the callbacks test
  // this pointer first. The dialog is a child of the section, so while it exists the section does
  // too.
  QPointer<CodeResetDialog> reset(dialog);
  connect(dialog, &CodeResetDialog::sendCodeRequested, this, [this, reset] {
    if (!reset) return;
    sendSceneCode(api_, resetTarget_, QStringLiteral("reset_chat_lock"), reset,
                  [this, reset](int code, int resendAfterSeconds) {
                    if (!reset) return;
                    if (code == 0) return reset->codeSent(resendAfterSeconds);
                    reset->fail(chatLockErrorText(i18n_, code, 0));
                  });
  });
  connect(dialog, &CodeResetDialog::submitted, this, [this, reset](const QString& verifyCode, const QString& password) {
    if (!reset) return;
    resetChatLock(api_, verifyCode, password, reset, [this, reset](int code) {
      if (!reset) return;
      if (code != 0) return reset->fail(chatLockErrorText(i18n_, code, 0));
      reset->accept();
      // A reset replaces the password and leaves the lock on, so the block goes to the on state
      // and listeners get true.
      applyStatus(true);
      setMessage(i18n_.tr(QStringLiteral("chatlock.reset_done")), false);
      emit changed(true);
    });
  });
  // open() returns at once instead of waiting as exec() would, so the outcome arrives through the
  // connections above.
  dialog->open();
}

}  // namespace pellumo::desktop
