// Login by password or by a one-time code, with the two-factor and new-device steps the server may
// demand, and a local lockout per account after too many wrong passwords.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/auth/login_info.h"
#include "desktop/host/request_in_flight.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

// Failure codes of `failed`: -1 no HTTP answer, 1001 refused locally (nothing sent), 1003 a
// success reply without what the step needs, otherwise the server's code.
class PasswordLogin : public QObject {
  Q_OBJECT

 public:
  enum Step { Credentials, TwoFactor, DeviceVerify };
  Q_ENUM(Step)

  // `deviceJson`: this machine's device record as compact JSON (deviceDescriptorJson).
  PasswordLogin(ApiClient& api, QByteArray deviceJson, QObject* parent = nullptr);

  void submit(const QString& account, const QString& password);
  void sendLoginCode(const QString& target);
  void submitCode(const QString& target, const QString& code);
  void submitTwoFactor(const QString& code);
  void sendDeviceCode();
  void submitDeviceCode(const QString& code);
  // Abandons what is in flight and returns to Credentials; the lockouts stay.
  void reset();
  // Started minutes until the trimmed account may try a password again; 0 when not locked.
  [[nodiscard]] int lockedMinutes(const QString& account) const;

  [[nodiscard]] Step step() const { return step_; }
  [[nodiscard]] const QString& verifyTarget() const { return verifyTarget_; }
  // The password of the last password login, for the set-password step.
  [[nodiscard]] const QString& pendingPassword() const { return pendingPassword_; }

 signals:
  void loggedIn(const pellumo::desktop::LoginInfo& info);
  void stepChanged(pellumo::desktop::PasswordLogin::Step step);
  void deviceCodeSent();
  void loginCodeSent(const QString& target, int resendSeconds);
  void passwordLocked(const QString& account);
  void failed(int code);

 private:
  void post(const QString& path, const QByteArray& body, std::function<void(const ApiResult&)> onReply);
  void onLoginReply(const ApiResult& reply);
  void onPasswordReply(const QString& account, const ApiResult& reply);
  void setStep(Step step);

  ApiClient& api_;
  QByteArray deviceJson_;
  Step step_ = Credentials;
  RequestInFlight sent_;
  qint64 generation_ = 0;
  QString twoFaTicket_;
  QString deviceTicket_;
  QString verifyTarget_;
  QString pendingPassword_;
  QHash<QString, qint64> lockedUntil_;  // trimmed account -> monotonicMs
};

}  // namespace pellumo::desktop
