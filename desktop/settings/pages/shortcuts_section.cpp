/*
 * Shows the keyboard settings and saves each change at once. A finished chord goes to applyHotkey
 * or applyLockKey, which either stores it and sends a signal, or puts the stored key back and
 * shows a note. setHotkeysRegistered brings in whether registration worked, and refreshHotkeyHint
 * turns that into the note under a hotkey's title. The stored settings are the reference: editors
 * are refilled from them, and syncing_ or a signal blocker keeps a refill from being taken for
 * user input.
 */
#include "desktop/settings/pages/shortcuts_section.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/capture/capture_hide_window.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/toggle_switch.h"
#include "desktop/ui/wrap_anywhere_label.h"

namespace pellumo::desktop {
namespace {

constexpr HotkeyAction kActions[] = {HotkeyAction::Capture, HotkeyAction::ToggleWindow};

// A key editor that takes one chord: the first real key press finishes the edit at once.
class OneChordEdit : public QKeySequenceEdit {
 public:
  explicit OneChordEdit(QWidget* parent) : QKeySequenceEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    finished_ = false;
    QKeySequenceEdit::keyPressEvent(event);
    if (isModifierKey(event->key())) return;
    const QKeySequence typed = keySequence();
    if (typed.isEmpty()) return;
    // A QKeySequence can hold up to four chords, and only the first is kept: "Ctrl+K, Ctrl+L"
    // becomes "Ctrl+K".
    setKeySequence(QKeySequence(typed[0]));
    finished_ = true;
    emit editingFinished();
  }

  // Without this the toolkit would finish the edit again a second after the key is released.
  void keyReleaseEvent(QKeyEvent* event) override {
    if (finished_) {
      event->accept();
      return;
    }
    QKeySequenceEdit::keyReleaseEvent(event);
  }

 private:
  static bool isModifierKey(int key) {
    // Key_unknown and 0 count too, because they name no key that could complete a chord.
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
  }

  bool finished_ = false;
};

// Every title and note wraps: a long translation takes another line, never the row's width.
QLabel* shortcutLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new WrapAnywhereLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QKeySequenceEdit* makeKeyEdit(const QString& accessibleName, QWidget* parent) {
  auto* edit = new OneChordEdit(parent);
  edit->setClearButtonEnabled(true);
  // Room for the longest usual chord beside the clear button.
  edit->ensurePolished();
  // Measured after polishing, so a font from a style sheet counts. A sample text 130 wide gives
  // 174; one 60 wide gives the floor of 120.
  edit->setFixedWidth(qMax(120, edit->fontMetrics().horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+W")) + 44));
  edit->setAccessibleName(accessibleName);
  return edit;
}

QWidget* shortcutRow(QLayout* content, QWidget* parent) {
  QWidget* row = settingsRow(content, parent);
  row->layout()->setContentsMargins(0, 4, 0, 4);
  row->setMinimumHeight(50);
  return row;
}

// The hook, when set, decides alone. Otherwise only the "xcb" platform plugin counts, so a program
// running on the "wayland" plugin gets false.
bool hotkeysAvailableHere() {
  if (ShortcutsSection::systemHotkeysAvailable) return ShortcutsSection::systemHotkeysAvailable();
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

// Read while a section is being built, so it must be set before that.
std::function<bool()> ShortcutsSection::systemHotkeysAvailable;

ShortcutsSection::ShortcutsSection(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("shortcutsSection"));
  // Must agree with the switch set up below: onEnableToggled compares the two, and a mismatch
  // would make it ignore the first toggle.
  hotkeysOn_ = hotkeysEnabled();
  auto tr = [this](const char* key) { return i18n_.tr(QLatin1String(key)); };

  sendKeyCombo_ = new QComboBox(this);
  sendKeyCombo_->setObjectName(QStringLiteral("sendKeyCombo"));
  const QString enter = tr("shortcuts.enter_key");
  sendKeyCombo_->addItem(sendKeyLabel(kSendWithEnter, enter), 0);
  sendKeyCombo_->addItem(sendKeyLabel(kSendWithCtrlEnter, enter), 1);
  sendKeyCombo_->setAccessibleName(tr("shortcuts.send_message"));
  // The item data is the mode that gets saved. The choice is set before the signal is connected,
  // so showing it does not save it again.
  sendKeyCombo_->setCurrentIndex(sendWithCtrlEnter() ? 1 : 0);
  sendKeyCombo_->setMinimumWidth(comboWidthForItems(sendKeyCombo_));
  auto* sendLine = new QHBoxLayout;
  sendLine->setSpacing(12);
  sendLine->addWidget(shortcutLabel("deviceName", tr("shortcuts.send_message"), this), 1);
  sendLine->addWidget(sendKeyCombo_);

  auto* lockColumn = new QVBoxLayout;
  lockColumn->setSpacing(2);
  lockColumn->addWidget(shortcutLabel("deviceName", tr("applock.lock_now"), this));
  lockHint_ = shortcutLabel("contactSub", tr("shortcuts.unsupported"), this);
  lockHint_->hide();
  lockColumn->addWidget(lockHint_);
  lockKeyEdit_ = makeKeyEdit(tr("applock.lock_now"), this);
  lockKeyEdit_->setObjectName(QStringLiteral("lockKeyEdit"));
  lockKeyEdit_->setKeySequence(lockShortcut());
  auto* lockLine = new QHBoxLayout;
  lockLine->setSpacing(12);
  lockLine->addLayout(lockColumn, 1);
  lockLine->addWidget(lockKeyEdit_);

  auto* scopeLine = new QHBoxLayout;
  scopeLine->setSpacing(12);
  QLabel* scopeTitle = shortcutLabel("deviceName", tr("shortcuts.scope"), this);
  QLabel* scopeValue = shortcutLabel("shortcutScope", tr("shortcuts.scope_chat"), this);
  scopeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  scopeLine->addWidget(scopeTitle, 1);
  scopeLine->addWidget(scopeValue);

  auto* enable = new ToggleSwitch(this);
  enable->setText(tr("shortcuts.enable"));
  enable->setChecked(hotkeysOn_);
  // refreshHotkeyHint reads this switch, so it has to be set before the first refresh at the end
  // of the constructor.
  enableSwitch_ = enable;
  auto* hide = new ToggleSwitch(this);
  hide->setObjectName(QStringLiteral("captureHideWindow"));
  hide->setText(tr("chat.capture_hide_window"));
  hide->setChecked(captureHideWindow());
  captureHideSwitch_ = hide;

  resetButton_ = new QPushButton(tr("shortcuts.reset"), this);
  resetButton_->setObjectName(QStringLiteral("shortcutsReset"));
  resetButton_->setCursor(Qt::PointingHandCursor);
  auto* resetLine = new QHBoxLayout;
  resetLine->setContentsMargins(0, 16, 0, 0);
  resetLine->addStretch();
  resetLine->addWidget(resetButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(shortcutRow(sendLine, this));
  QWidget* captureRow = hotkeyRow(HotkeyAction::Capture, tr("chat.capture"));
  layout->addWidget(captureRow);
  layout->addWidget(shortcutRow(lockLine, this));
  QWidget* toggleRowWidget = hotkeyRow(HotkeyAction::ToggleWindow, tr("shortcuts.toggle_window"));
  layout->addWidget(toggleRowWidget);
  layout->addWidget(shortcutRow(scopeLine, this));
  QWidget* enableRow = shortcutRow(toggleRow(enable), this);
  layout->addWidget(enableRow);
  layout->addWidget(shortcutRow(toggleRow(hide), this));
  layout->addLayout(resetLine);
  hotkeyRows_ = {captureRow, toggleRowWidget, enableRow};
  // No system-wide hotkeys off X11: their rows would only ever say "in use".
  if (!hotkeysAvailableHere())
    for (QWidget* row : std::as_const(hotkeyRows_)) row->hide();

  connect(enable, &ToggleSwitch::toggled, this, &ShortcutsSection::onEnableToggled);
  connect(hide, &ToggleSwitch::toggled, this, [](bool on) { setCaptureHideWindow(on); });
  connect(sendKeyCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) setSendKeyMode(sendKeyCombo_->itemData(index).toInt());
  });
  connect(lockKeyEdit_, &QKeySequenceEdit::editingFinished, this, [this] { applyLockKey(lockKeyEdit_->keySequence()); });
  watchEmptied(lockKeyEdit_, [this] { applyLockKey(QKeySequence()); });
  connect(resetButton_, &QPushButton::clicked, this, &ShortcutsSection::restoreDefaults);

  refreshHotkeyEdits();
  // Counts both hotkeys as registered until the owner reports, so no "in use" note appears before
  // that.
  setHotkeysRegistered(true, true);
}

ShortcutsSection::~ShortcutsSection() {
  // The editors are children and die in the QWidget base destructor, after this class's members. A
  // signal sent by one at that point would run applyHotkey on hashes that no longer exist.
  for (QKeySequenceEdit* edit : std::as_const(edits_)) disconnect(edit, nullptr, this, nullptr);
}

QWidget* ShortcutsSection::hotkeyRow(HotkeyAction action, const QString& title) {
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  QLabel* titleLabel = shortcutLabel("deviceName", title, this);
  QLabel* hint = shortcutLabel("contactSub", QString(), this);
  hint->hide();
  QKeySequenceEdit* edit = makeKeyEdit(title, this);
  edit->setObjectName(QStringLiteral("hotkeyEdit"));
  // The note (held by another program, not supported) goes under the title, as the lock row's does.
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(titleLabel);
  column->addWidget(hint);
  line->addLayout(column, 1);
  line->addWidget(edit, 0, Qt::AlignVCenter);
  titleLabels_.insert(action, titleLabel);
  hintLabels_.insert(action, hint);
  edits_.insert(action, edit);
  registered_.insert(action, true);
  connect(edit, &QKeySequenceEdit::editingFinished, this, [this, action, edit] { applyHotkey(action, edit->keySequence()); });
  watchEmptied(edit, [this, action] { applyHotkey(action, QKeySequence()); });
  return shortcutRow(line, this);
}

// The toolkit also empties an editor when a new chord begins, so an empty sequence alone does not
// prove that the user cleared it. The check therefore waits for the next turn of the event loop
// and acts only if the editor is still empty. The timer is bound to the editor and is dropped with
// it.
void ShortcutsSection::watchEmptied(QKeySequenceEdit* edit, std::function<void()> apply) {
  connect(edit, &QKeySequenceEdit::keySequenceChanged, this, [this, edit, apply](const QKeySequence& sequence) {
    if (!sequence.isEmpty() || syncing_) return;
    QTimer::singleShot(0, edit, [edit, apply] {
      if (edit->keySequence().isEmpty()) apply();
    });
  });
}

// An empty sequence is accepted and means no hotkey. A new one is stored before the note is
// refreshed, because refreshHotkeyHint reads it back from the settings. Typing the stored chord
// again sends no signal but still removes an old "unsupported" note.
void ShortcutsSection::applyHotkey(HotkeyAction action, const QKeySequence& sequence) {
  if (syncing_) return;
  if (sequence.isEmpty() || isValidGlobalHotkey(sequence)) {
    unsupported_.remove(action);
    if (sequence != globalHotkey(action)) {
      setGlobalHotkey(action, sequence);
      refreshHotkeyHint(action);
      emit hotkeysChanged();
      return;
    }
    refreshHotkeyHint(action);
    return;
  }
  unsupported_.insert(action, true);
  refreshHotkeyEdits();
  refreshHotkeyHint(action);
}

// "Unsupported" wins over "in use". The latter needs three things at once: the switch on, a hotkey
// stored and its registration reported as failed. With the switch off, a failed registration gives
// an empty text and the label is hidden.
void ShortcutsSection::refreshHotkeyHint(HotkeyAction action) {
  QLabel* hint = hintLabels_.value(action);
  if (!hint) return;
  QString text;
  if (unsupported_.value(action)) {
    text = i18n_.tr(QStringLiteral("shortcuts.unsupported"));
  } else if (enableSwitch_->isChecked() && !globalHotkey(action).isEmpty() && !registered_.value(action)) {
    text = i18n_.tr(QStringLiteral("shortcuts.in_use"));
  }
  hint->setText(text);
  hint->setVisible(!text.isEmpty());
}

void ShortcutsSection::refreshHotkeyEdits() {
  // An empty stored hotkey makes its editor report an emptied sequence here. Without the flag,
  // watchEmptied would treat that as the user clearing the key.
  syncing_ = true;
  for (HotkeyAction action : kActions) {
    if (QKeySequenceEdit* edit = edits_.value(action)) edit->setKeySequence(globalHotkey(action));
  }
  syncing_ = false;
}

void ShortcutsSection::setHotkeysRegistered(bool capture, bool toggleWindow) {
  registered_.insert(HotkeyAction::Capture, capture);
  registered_.insert(HotkeyAction::ToggleWindow, toggleWindow);
  refreshHotkeyHint(HotkeyAction::Capture);
  refreshHotkeyHint(HotkeyAction::ToggleWindow);
}

void ShortcutsSection::applyLockKey(const QKeySequence& sequence) {
  if (sequence.isEmpty() || isValidGlobalHotkey(sequence)) {
    // Hidden before the comparison, so typing the current key again after a rejected one also
    // removes the note.
    lockHint_->hide();
    if (sequence == lockShortcut()) return;
    setLockShortcut(sequence);
    emit lockShortcutChanged();
    return;
  }
  lockHint_->show();
  const QSignalBlocker blocker(lockKeyEdit_);
  lockKeyEdit_->setKeySequence(lockShortcut());
}

// Serves both the switch's signal and direct calls. Called with false while the switch is on, it
// only flips the switch; the toggled signal then enters here again with matching values, and that
// inner call stores the state and sends enabledChanged once.
void ShortcutsSection::onEnableToggled(bool on) {
  if (on != enableSwitch_->isChecked()) {
    enableSwitch_->setChecked(on);
    return;
  }
  if (enableSwitch_->isChecked() == hotkeysOn_) return;
  hotkeysOn_ = enableSwitch_->isChecked();
  setHotkeysEnabled(hotkeysOn_);
  // "In use" only means something while the hotkeys are on.
  refreshHotkeyHint(HotkeyAction::Capture);
  refreshHotkeyHint(HotkeyAction::ToggleWindow);
  emit enabledChanged(hotkeysOn_);
}

// Stores the defaults first, then brings the controls in line. The two switches are not set here,
// and both signals are sent even when nothing changed.
void ShortcutsSection::restoreDefaults() {
  resetGlobalHotkeys();
  setSendKeyMode(kSendWithEnter);
  {
    // The mode is stored already; the blocker keeps the combo from saving it a second time.
    const QSignalBlocker blocker(sendKeyCombo_);
    sendKeyCombo_->setCurrentIndex(0);
  }
  resetLockShortcut();
  {
    const QSignalBlocker blocker(lockKeyEdit_);
    lockKeyEdit_->setKeySequence(lockShortcut());
  }
  lockHint_->hide();
  emit lockShortcutChanged();
  // Only the flags go here. The labels change at the next refreshHotkeyHint, which
  // setHotkeysRegistered runs for both hotkeys.
  unsupported_.clear();
  refreshHotkeyEdits();
  emit hotkeysChanged();
}

// isHidden reads the label's own flag, so the answer holds even while the section is not on
// screen, where isVisible would be false.
bool ShortcutsSection::isLockHintShown() const { return !lockHint_->isHidden(); }

bool ShortcutsSection::areHotkeyRowsShown() const {
  for (QWidget* row : hotkeyRows_)
    if (row->isHidden()) return false;
  return true;
}

// Each entry is the title, a line break and the stored hotkey, then two spaces and the note if one
// is shown: "Title\nCtrl+Alt+A  Note". The key comes from the settings, not from the editor.
QStringList ShortcutsSection::rowTexts() const {
  QStringList rows;
  for (HotkeyAction action : kActions) {
    QString text = titleLabels_.value(action)->text() + QLatin1Char('\n') +
                   globalHotkey(action).toString(QKeySequence::NativeText);
    QLabel* hint = hintLabels_.value(action);
    if (!hint->isHidden()) text += QStringLiteral("  ") + hint->text();
    rows << text;
  }
  return rows;
}

}  // namespace pellumo::desktop
