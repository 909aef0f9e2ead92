// The lock screen of the app lock: covers the whole main window while the lock is locked, asks for
// the six-digit passcode, counts a cooldown down, offers the biometric check when there is one and
// the way out for a forgotten passcode. It never hides itself; the controller does on unlock.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class AppLock;
class HostCover;
class I18n;
struct AppLockVerifyResult;

// The user text of a passcode check; empty for a correct one.
[[nodiscard]] QString appLockVerifyText(const AppLockVerifyResult& result, const I18n& i18n);

// Asked instead of the message box of the forgot flow; true = confirmed.
using ForgotConfirm = std::function<bool(const QString& question)>;

class AppLockOverlay : public QWidget {
  Q_OBJECT

 public:
  AppLockOverlay(AppLock* lock, const I18n& i18n, QWidget* parent);
  ~AppLockOverlay() override;

  void showLocked(bool promptTouchId);
  void useTouchId();
  void setForgotConfirm(ForgotConfirm confirm) { forgotConfirm_ = std::move(confirm); }
  void setVisible(bool visible) override;

  [[nodiscard]] QString errorText() const;
  [[nodiscard]] bool touchIdButtonShown() const;
  [[nodiscard]] bool inputEnabled() const;
  // A passcode is being checked; its answer is still to come.
  [[nodiscard]] bool checking() const { return checking_; }
  void enterPin(const QString& text);

 signals:
  void forgotConfirmed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Tab and Backtab stay on the lock screen.
  bool focusNextPrevChild(bool next) override;

 private:
  void submit();
  void showAnswer(quint64 check, const AppLockVerifyResult& result);
  void refreshCooldown();
  void confirmForgot();

  AppLock* lock_;
  const I18n* i18n_;
  QLineEdit* input_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* forgot_ = nullptr;
  QPushButton* touchId_ = nullptr;
  bool touchIdRunning_ = false;
  bool checking_ = false;
  // Numbers the checks; a new lock screen drops the answer of one still running.
  quint64 check_ = 0;
  QTimer countdown_;
  ForgotConfirm forgotConfirm_;
  std::unique_ptr<HostCover> cover_;
};

}  // namespace pellumo::desktop
