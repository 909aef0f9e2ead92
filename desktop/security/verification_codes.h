// What every request for a verification code shares.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

// The seconds before another code may be requested, from a send-code reply's data: its integer
// "resend_after_s"; 60 when it is missing, not a whole number or negative; 0 stays 0.
[[nodiscard]] int parseResendAfter(const QByteArray& data);

class ApiClient;

// Asks the server to send a code for `scene` to `target` (POST /v1/auth/code). Codes: 1001 at once
// for a blank target, -1 network failure, else the server's code; the wait is the reply's positive
// "resend_after_s", else 60, for refusals too. Dropped when `context` is gone.
void sendSceneCode(ApiClient& api, const QString& target, const QString& scene, QObject* context,
                   std::function<void(int code, int resendAfterSeconds)> done);

// sendSceneCode with the scene "delete_account".
void sendAccountDeletionCode(ApiClient& api, const QString& target, QObject* context,
                             std::function<void(int code, int resendAfterSeconds)> done);

// POST /v1/users/me/delete with the code as checked. Codes: 1001 at once for a code that fails
// isVerificationCode (nothing sent), -1 network failure, else the server's. Dropped when `context`
// is gone.
void requestAccountDeletion(ApiClient& api, const QString& code, QObject* context, std::function<void(int code)> done);

// Six ASCII digits once surrounding white space and every space are removed.
[[nodiscard]] bool isVerificationCode(const QString& text);

}  // namespace pellumo::desktop
