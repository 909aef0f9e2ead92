// Creating an account by phone number (or e-mail) with a code, or by invite code.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/auth/login_info.h"
#include "desktop/host/request_in_flight.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

// The form field a failure belongs to.
enum class RegisterField { None, Nickname, Password, Target, Code, InviteCode };

// Failure codes of `failed`: -1 no HTTP answer, 1001 refused locally, 1003 a success reply without
// usable tokens, 1002 with InviteCode after too many wrong invite codes, else the server's code.
class RegisterFlow : public QObject {
  Q_OBJECT

 public:
  // `deviceJson`: this machine's device record as compact JSON (deviceDescriptorJson).
  RegisterFlow(ApiClient& api, QByteArray deviceJson, QObject* parent = nullptr);

  // Makes every reply in flight void.
  void cancel();
  void loadPhoneRules();
  void sendCode(const QString& target);
  void registerByPhone(const QString& target, const QString& code, const QString& nickname, const QString& password);
  void registerByInvite(const QString& inviteCode, const QString& nickname, const QString& password,
                        const QString& phone, const QString& code);
  // The first field whose value is not acceptable, or None.
  [[nodiscard]] static RegisterField checkProfileFields(const QString& nickname, const QString& password);

 signals:
  // 0: no pretty-number rule; else the run length the page looks for in a number.
  void phoneRulesLoaded(int run);
  void codeSent(const QString& target, int resendSeconds);
  void registered(const pellumo::desktop::LoginInfo& info, const QString& username);
  void failed(int code, pellumo::desktop::RegisterField field);

 private:
  void post(const QString& path, const QByteArray& body, std::function<void(const ApiResult&)> onReply);
  void onRegisterReply(const ApiResult& reply);

  ApiClient& api_;
  QByteArray deviceJson_;
  RequestInFlight sent_;
  qint64 generation_ = 0;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::RegisterField)
