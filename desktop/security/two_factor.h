// Two-factor sign-in of the signed-in account: enrolment, its confirmation and switching it off.
// The server keeps all state; nothing is stored here between calls.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;

// What enrolment hands back: the secret for manual entry (may be empty) and the provisioning URL
// shown as a QR code (never empty on success).
struct TwoFactorSetup {
  QString secret;
  QString otpauthUrl;
};

// Six ASCII digits once every space (U+0020 only) is removed; nothing is trimmed.
[[nodiscard]] bool isTwoFactorCode(const QString& text);

// POST /v1/users/me/2fa. Codes: 0 with a non-empty URL, 1003 a success without one, -1 network
// failure, else the server's code. Replies are dropped once `context` is gone (or when it is null).
void beginTwoFactor(ApiClient& api, QObject* context, std::function<void(int code, const TwoFactorSetup& setup)> callback);
// POST /v1/users/me/2fa/confirm; 1001 at once, nothing sent, for a code that fails the check.
void confirmTwoFactor(ApiClient& api, const QString& code, QObject* context, std::function<void(int code)> callback);
// DELETE /v1/users/me/2fa; 1001 at once, nothing sent, for a code that fails the check.
void disableTwoFactor(ApiClient& api, const QString& code, QObject* context, std::function<void(int code)> callback);

}  // namespace pellumo::desktop
