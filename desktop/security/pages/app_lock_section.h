// The security page's block for the local app lock: on and off, the passcode, the auto-lock delay
// and biometric unlocking. It keeps no state: it asks for passcodes, calls the lock and redraws
// itself from the lock.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace pellumo::desktop {

class AppLock;
class I18n;
class ToggleSwitch;

// Asked instead of the passcode input dialog; no value = cancelled.
using PasscodePrompt = std::function<std::optional<QString>(const QString& prompt)>;

class AppLockSection : public QWidget {
  Q_OBJECT

 public:
  AppLockSection(AppLock* lock, const I18n& i18n, QWidget* parent = nullptr);

  void setPasscodePrompt(PasscodePrompt prompt) { prompt_ = std::move(prompt); }
  void refresh();
  void chooseDelay(int seconds);

  [[nodiscard]] bool isLockSwitchOn() const;
  [[nodiscard]] bool detailsShown() const;
  [[nodiscard]] QString messageText() const;
  [[nodiscard]] bool touchIdRowShown() const;
  [[nodiscard]] bool isTouchIdSwitchOn() const;

 private:
  void showMessage(const QString& text, bool error);
  [[nodiscard]] std::optional<QString> askPasscode(const QString& prompt);
  bool choosePasscode();
  bool verifyCurrentPasscode(const QString& promptKey);
  void setLockEnabled(bool on);
  void changePasscode();
  void toggleTouchId(bool on);

  QPointer<AppLock> lock_;
  const I18n& i18n_;
  PasscodePrompt prompt_;
  ToggleSwitch* lockSwitch_ = nullptr;
  QWidget* details_ = nullptr;
  QPushButton* change_ = nullptr;
  QComboBox* delay_ = nullptr;
  ToggleSwitch* touchIdSwitch_ = nullptr;
  QWidget* touchIdRow_ = nullptr;
  QLabel* message_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace pellumo::desktop
