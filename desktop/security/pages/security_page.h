// The account and security page: two-factor sign-in, the bound phone and e-mail, the account's
// deletion.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace pellumo::desktop {

class ApiClient;
class AppLock;
class AppLockSection;
class ChatLockSection;
class DeviceLockSection;
class I18n;
struct LoginInfo;

class SecurityPage : public QWidget {
  Q_OBJECT

 public:
  SecurityPage(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);

  // Blank while unknown.
  void setTwoFactor(std::optional<bool> on);
  // The contact that receives the deletion codes; the deletion actions need one.
  void setDeletionTarget(const QString& target, bool needsEmailBinding);
  void setContacts(const QString& phone, const QString& email);
  // The account's app lock, or null outside the main window.
  // Replaces the app-lock block; none without a lock.
  void setAppLock(AppLock* lock);
  [[nodiscard]] AppLock* appLock() const;
  [[nodiscard]] AppLockSection* appLockSection() const;
  [[nodiscard]] ChatLockSection* chatLockSection() const { return chatLockSection_; }
  [[nodiscard]] DeviceLockSection* deviceLockSection() const { return deviceLockSection_; }

  // Takes the new session after a password change; it may run after the page is gone.
  std::function<void(const LoginInfo& info)> sessionRenewer;

 signals:
  void twoFactorChanged(bool on);
  void contactsChanged(QString phone, QString email);
  // The server deleted the account; the controller signs out.
  void accountDeleted();

 private:
  ApiClient& api_;
  const I18n& i18n_;
  std::optional<bool> twoFactor_;
  QString deletionTarget_;
  bool needsEmailBinding_ = false;
  QString phone_;
  QString email_;
  QPointer<AppLock> appLock_;
  QPointer<AppLockSection> appLockSection_;
  ChatLockSection* chatLockSection_ = nullptr;
  DeviceLockSection* deviceLockSection_ = nullptr;
};

}  // namespace pellumo::desktop
