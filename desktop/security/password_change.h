// The login-password rule and the password change, which renews the session's tokens.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;
struct LoginInfo;

// At least 6 code points (a surrogate pair counts once) of valid UTF-16; nothing else is asked,
// and nothing is trimmed.
[[nodiscard]] bool isAcceptablePassword(const QString& password);

// POST /v1/auth/password. Codes: 0 with the new login result (both tokens present), -1 network
// failure, 1001 the new password breaks the rule (answered at once, nothing sent), 1003 a success
// without usable tokens, else the server's code; every failure comes with an empty LoginInfo.
// The callback is dropped when `context` is gone (or null) by the time the reply arrives.
void changePassword(ApiClient& api, const QString& oldPassword, const QString& newPassword, QObject* context,
                    std::function<void(int code, const LoginInfo& info)> callback);

}  // namespace pellumo::desktop
