// The account and security page: the bound phone and e-mail, two-factor sign-in, the app lock,
// the login password and the account's deletion.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "desktop/auth/login_info.h"
#include "desktop/security/code_cooldowns.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace pellumo::desktop {

class ApiClient;
class AppLock;
class AppLockSection;
class BindContactDialog;
class ChatLockSection;
class DeviceLockSection;
class I18n;
class QrCodeView;

class SecurityPage : public QWidget {
  Q_OBJECT

 public:
  SecurityPage(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);

  // Blank while unknown.
  void setTwoFactor(std::optional<bool> on);
  // The contact that receives the deletion codes; the deletion actions need one. Without one,
  // `needsEmailBinding` shows why and offers to link an e-mail address.
  void setDeletionTarget(const QString& target, bool needsEmailBinding);
  void setContacts(const QString& phone, const QString& email);
  // The account's app lock, or null outside the main window.
  // Replaces the app-lock block; none without a lock.
  void setAppLock(AppLock* lock);
  [[nodiscard]] AppLock* appLock() const;
  [[nodiscard]] AppLockSection* appLockSection() const;
  // Asked before the deletion is sent; the default is a warning box.
  void setDeleteConfirmer(std::function<bool(const QString& question)> confirmer);
  [[nodiscard]] ChatLockSection* chatLockSection() const { return chatLockSection_; }
  [[nodiscard]] DeviceLockSection* deviceLockSection() const { return deviceLockSection_; }

  // Takes the new session after a password change; it may run after the page is gone.
  std::function<void(const LoginInfo& info)> sessionRenewer;

  void startEnable();
  void confirmEnable(const QString& code);
  void disable(const QString& code);
  void submitPassword(const QString& current, const QString& password, const QString& confirmation);
  void openBindDialog(int kind);
  void sendDeleteCode();
  void deleteAccount(const QString& code);
  void refreshDeleteCodeButton();

  [[nodiscard]] bool isEnableShown() const;
  [[nodiscard]] bool isDisableRowShown() const;
  [[nodiscard]] bool isEnrolmentShown() const;
  [[nodiscard]] bool isStatusShown() const;
  [[nodiscard]] bool isNeedEmailShown() const;
  [[nodiscard]] BindContactDialog* currentBindDialog() const;
  [[nodiscard]] QString contactText(int kind) const;
  [[nodiscard]] QString contactButtonText(int kind) const;
  [[nodiscard]] QString messageText() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString secretText() const;
  [[nodiscard]] QString sendCodeText() const;
  [[nodiscard]] QrCodeView* qrView() const { return qrView_; }
  [[nodiscard]] QLineEdit* enrolCodeEdit() const { return enrolCode_; }
  [[nodiscard]] QLineEdit* disableCodeEdit() const { return disableCode_; }
  [[nodiscard]] QLineEdit* deleteCodeEdit() const { return deleteCode_; }
  [[nodiscard]] QPushButton* deleteButton() const { return deleteButton_; }
  [[nodiscard]] QPushButton* sendCodeButton() const { return sendCodeButton_; }
  [[nodiscard]] QPushButton* changePasswordButton() const { return changeButton_; }

 signals:
  void sessionRenewed(const LoginInfo& info);
  void twoFactorChanged(bool on);
  // The server deleted the account; the controller signs out.
  void accountDeleted();
  void contactsChanged(QString phone, QString email);
  // An e-mail address was linked here (the device-lock block hides its own link then).
  void emailBound();
  // The deletion target as given, untrimmed: the chat-lock block resets its password through it.
  void deletionTargetChanged(QString target, bool needsEmailBinding);

 private:
  void showMessage(const QString& text, QLabel* label = nullptr);
  void showError(int code, QLabel* label = nullptr);
  void refreshContacts();
  void refreshTwoFactor();
  void setTwoFactorBusy(bool busy);
  void setPasswordBusy(bool busy);
  void onContactsBound(const QString& phone, const QString& email);
  void buildContacts(QVBoxLayout* card);
  void buildTwoFactor(QVBoxLayout* card);
  void buildPassword(QVBoxLayout* card);
  void buildDeletion(QVBoxLayout* card);

  ApiClient& api_;
  const I18n& i18n_;
  std::optional<bool> twoFactor_;
  QString phone_;
  QString email_;
  QPointer<AppLock> appLock_;
  QPointer<AppLockSection> appLockSection_;
  QPointer<BindContactDialog> bindDialog_;
  bool twoFactorBusy_ = false;
  bool passwordBusy_ = false;

  QWidget* card_ = nullptr;
  QLabel* contactValue_[2] = {nullptr, nullptr};
  QPushButton* contactButton_[2] = {nullptr, nullptr};
  QLabel* statusLabel_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QPushButton* enableButton_ = nullptr;
  QWidget* enrolPanel_ = nullptr;
  QrCodeView* qrView_ = nullptr;
  QLabel* secretLabel_ = nullptr;
  QLineEdit* enrolCode_ = nullptr;
  QWidget* disableRow_ = nullptr;
  QLineEdit* disableCode_ = nullptr;
  QWidget* appLockHost_ = nullptr;
  QLineEdit* passwordFields_[3] = {nullptr, nullptr, nullptr};
  QPushButton* changeButton_ = nullptr;
  QLabel* passwordMessage_ = nullptr;

  QString deletionTarget_;
  CodeCooldowns deleteCodeCooldowns_;
  bool deleteCodeSending_ = false;
  QTimer* countdownTimer_ = nullptr;
  std::function<bool(const QString&)> deleteConfirmer_;
  QLineEdit* deleteCode_ = nullptr;
  QPushButton* sendCodeButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QLabel* needEmailHint_ = nullptr;
  QPushButton* bindEmailLink_ = nullptr;
  ChatLockSection* chatLockSection_ = nullptr;
  DeviceLockSection* deviceLockSection_ = nullptr;
};

}  // namespace pellumo::desktop
