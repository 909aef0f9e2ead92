// The step that makes an account without a login password set one before it may go on.
#pragma once

#include <QString>
#include <QWidget>

#include "desktop/auth/login_info.h"
#include "desktop/host/request_in_flight.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class ApiClient;
class I18n;

class SetPasswordPage : public QWidget {
  Q_OBJECT

 public:
  SetPasswordPage(ApiClient* api, const I18n& i18n, QWidget* parent = nullptr);

  // Starts the step for a login that needs a password. `currentPassword`: the password of the
  // password login that led here, empty after other logins. Installs the login's access token on
  // the REST client, so the change is made as the new user.
  void begin(const LoginInfo& info, const QString& currentPassword);
  void submit();

  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool isBusy() const { return sent_.running(); }
  [[nodiscard]] QLineEdit* currentPasswordField() const { return currentField_; }
  [[nodiscard]] QLineEdit* newPasswordField() const { return newField_; }
  [[nodiscard]] QLineEdit* confirmationField() const { return confirmField_; }
  [[nodiscard]] QPushButton* logoutLink() const { return logoutLink_; }

 signals:
  // The renewed session; it no longer needs a password.
  void finished(const pellumo::desktop::LoginInfo& info);
  void logoutRequested();

 private:
  void onReply(int code, const LoginInfo& renewed);
  void showError(int code);

  ApiClient* api_;
  const I18n& i18n_;
  LoginInfo info_;
  QString currentPassword_;
  RequestInFlight sent_;
  quint64 generation_ = 0;
  QLineEdit* currentField_;
  QLineEdit* newField_;
  QLineEdit* confirmField_;
  QLabel* status_;
  QPushButton* logoutLink_;
};

}  // namespace pellumo::desktop
