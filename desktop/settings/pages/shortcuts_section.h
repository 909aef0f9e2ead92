// The keyboard shortcut settings: the send key, the two system-wide hotkeys, the lock-now key, the
// hotkeys' on/off switch, hiding the window while capturing, and restoring the defaults. Local
// settings only.
#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "desktop/settings/hotkey_settings.h"

class QAbstractButton;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class ShortcutsSection : public QWidget {
  Q_OBJECT

 public:
  // Whether this system can register system-wide hotkeys; null asks for the X11 platform. Without
  // them the hotkey rows and their switch are hidden.
  static std::function<bool()> systemHotkeysAvailable;

  ShortcutsSection(const I18n& i18n, QWidget* parent = nullptr);
  ~ShortcutsSection() override;

  // The owner's report after every registration attempt.
  void setHotkeysRegistered(bool capture, bool toggleWindow);
  void applyHotkey(HotkeyAction action, const QKeySequence& sequence);
  void applyLockKey(const QKeySequence& sequence);
  void onEnableToggled(bool on);
  void restoreDefaults();
  void refreshHotkeyEdits();
  void refreshHotkeyHint(HotkeyAction action);

  [[nodiscard]] QKeySequenceEdit* hotkeyEdit(HotkeyAction action) const { return edits_.value(action); }
  [[nodiscard]] QKeySequenceEdit* lockKeyEdit() const { return lockKeyEdit_; }
  [[nodiscard]] QComboBox* sendKeyCombo() const { return sendKeyCombo_; }
  [[nodiscard]] QAbstractButton* enableSwitch() const { return enableSwitch_; }
  [[nodiscard]] QAbstractButton* captureHideSwitch() const { return captureHideSwitch_; }
  [[nodiscard]] QPushButton* resetButton() const { return resetButton_; }
  [[nodiscard]] bool isLockHintShown() const;
  [[nodiscard]] bool areHotkeyRowsShown() const;
  [[nodiscard]] QStringList rowTexts() const;

 signals:
  void enabledChanged(bool enabled);
  void hotkeysChanged();
  void lockShortcutChanged();

 private:
  QWidget* hotkeyRow(HotkeyAction action, const QString& title);
  void watchEmptied(QKeySequenceEdit* edit, std::function<void()> apply);

  const I18n& i18n_;
  QAbstractButton* enableSwitch_ = nullptr;
  QAbstractButton* captureHideSwitch_ = nullptr;
  bool hotkeysOn_ = true;
  bool syncing_ = false;
  QHash<HotkeyAction, QLabel*> titleLabels_;
  QHash<HotkeyAction, QLabel*> hintLabels_;
  QHash<HotkeyAction, QKeySequenceEdit*> edits_;
  QHash<HotkeyAction, bool> registered_;
  QHash<HotkeyAction, bool> unsupported_;
  QList<QWidget*> hotkeyRows_;
  QPushButton* resetButton_ = nullptr;
  QComboBox* sendKeyCombo_ = nullptr;
  QKeySequenceEdit* lockKeyEdit_ = nullptr;
  QLabel* lockHint_ = nullptr;
};

}  // namespace pellumo::desktop
