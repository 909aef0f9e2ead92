/*
 * Builds the app-lock controls and turns each user action into a call on AppLock. A toggle or
 * click goes to a handler, which asks for passcodes or biometrics where needed, calls the lock and
 * then shows a message. refresh() copies the lock's state back into the widgets, after a switch
 * handler and on settingsChanged, with refreshing_ set so that those writes don't count as user
 * actions. Passcode prompts can run a nested event loop, so the code after them checks again that
 * the section and the lock still exist.
 */
#include "desktop/security/pages/app_lock_section.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/security/touch_id_backend.h"
#include "desktop/ui/wrapping_button.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {
namespace {

// Whole units by integer division: 300 seconds gives 5 minutes, 3600 gives 1 hour. A value between
// full hours is rounded down, so 5400 would also read as 1 hour.
QString delayText(const I18n& i18n, int seconds) {
  if (seconds < 3600)
    return i18n.trCount(QStringLiteral("applock.after_minutes"), seconds / 60,
                        {{QStringLiteral("count"), QString::number(seconds / 60)}});
  return i18n.trCount(QStringLiteral("applock.after_hours"), seconds / 3600,
                      {{QStringLiteral("count"), QString::number(seconds / 3600)}});
}

}  // namespace

// The handlers are connected before the first refresh(), which is why that call depends on
// refreshing_ to fill in the switches and the drop-down without triggering them.
AppLockSection::AppLockSection(AppLock* lock, const I18n& i18n, QWidget* parent)
    : QWidget(parent), lock_(lock), i18n_(i18n) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 0);
  layout->setSpacing(8);

  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(8);
  lockSwitch_ = new ToggleSwitch(this);
  lockSwitch_->setObjectName(QStringLiteral("appLockSwitch"));
  lockSwitch_->setText(i18n.tr(QStringLiteral("applock.title")));
  auto* title = new QLabel(i18n.tr(QStringLiteral("applock.title")), this);
  title->setObjectName(QStringLiteral("contactName"));
  title->setTextFormat(Qt::PlainText);
  title->setBuddy(lockSwitch_);
  head->addWidget(title, 1);
  head->addWidget(lockSwitch_, 0, Qt::AlignVCenter);
  layout->addLayout(head);

  auto* note = new QLabel(i18n.tr(QStringLiteral("applock.note")), this);
  note->setObjectName(QStringLiteral("contactSub"));
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  layout->addWidget(note);

  details_ = new QWidget(this);
  auto* detailsLayout = new QVBoxLayout(details_);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  detailsLayout->setSpacing(8);
  change_ = new WrappingButton(i18n.tr(QStringLiteral("applock.change")), details_);
  change_->setObjectName(QStringLiteral("appLockChange"));
  detailsLayout->addWidget(change_, 0, Qt::AlignLeft);
  // Where the label and the drop-down do not fit side by side (a long translation), the drop-down
  // goes under the label instead of widening the page.
  auto* delayRow = new FoldRowLayout(nullptr, 8, 8);
  auto* delayLabel = new QLabel(i18n.tr(QStringLiteral("applock.auto_lock")), details_);
  delayLabel->setTextFormat(Qt::PlainText);
  delayRow->addWidget(delayLabel);
  delay_ = new QComboBox(details_);
  delay_->setObjectName(QStringLiteral("appLockDelay"));
  // Each item carries its seconds as data, which the change handler reads back. The items must
  // stay in the order of appLockDelayChoices(), because refresh() selects by position in that
  // list.
  for (int seconds : appLockDelayChoices()) delay_->addItem(delayText(i18n, seconds), seconds);
  delay_->setMinimumWidth(comboWidthForItems(delay_));
  delayRow->addWidget(delay_);
  delayRow->addStretch(1);
  detailsLayout->addLayout(delayRow);
  touchIdRow_ = new QWidget(details_);
  touchIdSwitch_ = new ToggleSwitch(touchIdRow_);
  touchIdSwitch_->setObjectName(QStringLiteral("appLockTouchId"));
  touchIdSwitch_->setText(i18n.tr(QStringLiteral("applock.touch_id")));
  touchIdRow_->setLayout(toggleRow(touchIdSwitch_, touchIdRow_));
  detailsLayout->addWidget(touchIdRow_);
  layout->addWidget(details_);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("contactSub"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->hide();
  layout->addWidget(message_);

  // setChecked() emits toggled as well. Without the refreshing_ test, a refresh that changes the
  // switch would open a passcode prompt.
  connect(lockSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (!refreshing_) setLockEnabled(on);
  });
  connect(change_, &QPushButton::clicked, this, &AppLockSection::changePasscode);
  connect(delay_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when nothing is selected, and then there is no delay to store.
    if (refreshing_ || index < 0 || !lock_) return;
    lock_->setDelay(delay_->itemData(index).toInt());
  });
  connect(touchIdSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (!refreshing_) toggleTouchId(on);
  });
  if (lock_) connect(lock_, &AppLock::settingsChanged, this, &AppLockSection::refresh);
  refresh();
}

// Safe to repeat, since it only reads from the lock. A stored delay that is not among the choices
// gives index -1 and leaves the drop-down without a selection.
void AppLockSection::refresh() {
  if (!lock_) return;
  refreshing_ = true;
  const bool enabled = lock_->isEnabled();
  lockSwitch_->setChecked(enabled);
  details_->setVisible(enabled);
  delay_->setCurrentIndex(static_cast<int>(appLockDelayChoices().indexOf(lock_->delay())));
  touchIdRow_->setVisible(touchIdAvailable());
  touchIdSwitch_->setChecked(lock_->touchIdEnabled());
  refreshing_ = false;
}

void AppLockSection::chooseDelay(int seconds) {
  if (lock_) lock_->setDelay(seconds);
}

// An empty text hides the label, so the same method both shows and clears a message.
void AppLockSection::showMessage(const QString& text, bool error) {
  message_->setText(text);
  message_->setProperty("error", error);
  message_->setStyleSheet(error ? QStringLiteral("color: %1;").arg(themeColor(false).danger.name()) : QString());
  message_->setVisible(!text.isEmpty());
}

// No value means cancelled, which differs from an empty entry. The input dialog blocks in its own
// event loop, during which this section may be destroyed, so `self` is tested before anything
// else. Text from the dialog is trimmed; the answer of a replacement prompt is returned as it is.
std::optional<QString> AppLockSection::askPasscode(const QString& prompt) {
  if (prompt_) return prompt_(prompt);
  const QPointer<AppLockSection> self(this);
  bool ok = false;
  const QString text = QInputDialog::getText(this, i18n_.tr(QStringLiteral("applock.title")), prompt,
                                             QLineEdit::Password, QString(), &ok);
  if (!self || !ok) return std::nullopt;
  return text.trimmed();
}

// Asks twice and stores the passcode only if the first entry is valid and the second equals it.
// Returns false on cancel, on an invalid or mismatched entry, or if the lock refuses it. `self`
// comes first in the tests because lock_ is a member and can't be read once the section is gone.
bool AppLockSection::choosePasscode() {
  const QPointer<AppLockSection> self(this);
  const std::optional<QString> first = askPasscode(i18n_.tr(QStringLiteral("applock.new")));
  if (!self || !first || !lock_) return false;
  if (!AppLock::isValidPasscode(*first)) {
    showMessage(i18n_.tr(QStringLiteral("applock.new")), true);
    return false;
  }
  const std::optional<QString> second = askPasscode(i18n_.tr(QStringLiteral("applock.confirm")));
  if (!self || !second || !lock_) return false;
  if (*second != *first) {
    showMessage(i18n_.tr(QStringLiteral("applock.mismatch")), true);
    return false;
  }
  return lock_->setPasscode(*first);
}

// Status 0 means the passcode was accepted; for another status the lock's result is turned into
// the message shown. A cancelled prompt returns false without a message.
bool AppLockSection::verifyCurrentPasscode(const QString& promptKey) {
  const QPointer<AppLockSection> self(this);
  const std::optional<QString> pin = askPasscode(i18n_.tr(promptKey));
  if (!self || !pin || !lock_) return false;
  const AppLockVerifyResult result = lock_->verify(*pin, QDateTime::currentMSecsSinceEpoch());
  if (result.status != 0) {
    showMessage(appLockVerifyText(result, i18n_), true);
    return false;
  }
  return true;
}

// The switch has already moved when this runs. The closing refresh() sets it back to the lock's
// real state, so a cancelled or failed prompt doesn't leave it in the wrong position.
void AppLockSection::setLockEnabled(bool on) {
  if (!lock_) return;
  const QPointer<AppLockSection> self(this);
  if (on && !lock_->isEnabled()) {
    const bool stored = choosePasscode();
    if (!self) return;
    if (stored) showMessage(i18n_.tr(QStringLiteral("applock.turned_on")), false);
  } else if (!on && lock_->isEnabled()) {
    const bool verified = verifyCurrentPasscode(QStringLiteral("applock.disable_prompt"));
    if (!self) return;
    // The lock is held by a QPointer and may have gone while the prompt was open, so it is tested
    // again.
    if (verified && lock_) {
      lock_->disable();
      showMessage(i18n_.tr(QStringLiteral("applock.turned_off")), false);
    }
  }
  refresh();
}

// The old passcode has to pass before the new one is asked for. A false result covers both refusal
// and destruction of the section, so neither leads on to choosePasscode().
void AppLockSection::changePasscode() {
  if (!lock_ || !lock_->isEnabled()) return;
  const QPointer<AppLockSection> self(this);
  if (!verifyCurrentPasscode(QStringLiteral("applock.old")) || !self) return;
  const bool stored = choosePasscode();
  if (self && stored) showMessage(i18n_.tr(QStringLiteral("applock.changed")), false);
}

// Turning off takes effect at once, while turning on waits for a successful request. The callback
// refreshes on failure too, which moves the switch back.
void AppLockSection::toggleTouchId(bool on) {
  if (!lock_) return;
  if (!on) {
    lock_->setTouchIdEnabled(false);
    refresh();
    return;
  }
  const QPointer<AppLockSection> self(this);
  requestTouchId(i18n_.tr(QStringLiteral("applock.touch_id")), this, [self](bool ok) {
    if (!self) return;
    if (ok && self->lock_) self->lock_->setTouchIdEnabled(true);
    self->refresh();
  });
}

bool AppLockSection::isLockSwitchOn() const { return lockSwitch_->isChecked(); }

// isHidden() reports only the widget's own hidden flag, so the answer is right even before the
// page is on screen, where isVisible() would be false.
bool AppLockSection::detailsShown() const { return !details_->isHidden(); }

QString AppLockSection::messageText() const { return message_->isHidden() ? QString() : message_->text(); }

// The row's own flag says nothing about its parent, so both are tested: with the lock off, the
// details are hidden but the row may not be.
bool AppLockSection::touchIdRowShown() const { return !details_->isHidden() && !touchIdRow_->isHidden(); }

bool AppLockSection::isTouchIdSwitchOn() const { return touchIdSwitch_->isChecked(); }

}  // namespace pellumo::desktop
