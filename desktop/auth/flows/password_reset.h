// Setting a new password for an account that cannot sign in, with a code sent to its phone or e-mail.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "desktop/host/request_in_flight.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

// The form field a failure belongs to.
enum class ResetField { None, Target, Code, NewPassword, Confirmation };

// Failure codes of `failed`: -1 no HTTP answer, 1001 refused locally, else the server's code.
class PasswordReset : public QObject {
  Q_OBJECT

 public:
  PasswordReset(ApiClient& api, QObject* parent = nullptr);

  void cancel();
  void sendCode(const QString& target);
  void submit(const QString& target, const QString& code, const QString& newPassword, const QString& confirmation);

 signals:
  void codeSent(const QString& target, int resendSeconds);
  void done();
  void failed(int code, pellumo::desktop::ResetField field);

 private:
  void post(const QString& path, const QByteArray& body, std::function<void(const ApiResult&)> onReply);

  ApiClient& api_;
  RequestInFlight sent_;
  qint64 generation_ = 0;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::ResetField)
