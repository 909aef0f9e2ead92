/*
 * Runs the enrolment, confirmation and removal requests of two-factor sign-in. Enrolment returns
 * the setup data, and the other two share one helper that checks the code, strips its spaces and
 * sends it. Replies pass through a guarded pointer to the caller's context, so a destroyed context
 * silences them.
 */
#include "desktop/security/two_factor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"

namespace pellumo::desktop {
namespace {

QString withoutSpaces(QString text) {
  text.remove(QLatin1Char(' '));
  return text;
}

// The method and path are the only differences between confirming and disabling. A malformed code
// is answered with 1001 before this returns, without looking at the context.
void sendCode(ApiClient& api, const QByteArray& method, const QString& path, const QString& code, QObject* context,
              std::function<void(int)> callback) {
  if (!isTwoFactorCode(code)) {
    if (callback) callback(1001);
    return;
  }
  // The check tolerates spaces, so they must be removed again here: "123 456" passes and is sent
  // as "123456".
  const QJsonObject body{{QStringLiteral("code"), withoutSpaces(code)}};
  QPointer<QObject> guard(context);
  api.request(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, callback = std::move(callback)](const ApiResult& result) {
                if (!guard || !callback) return;
                callback(result.resultCode());
              });
}

}  // namespace

bool isTwoFactorCode(const QString& text) {
  // Anchoring makes the whole text count, so seven digits fail instead of matching on their first
  // six. Tabs and line breaks are not removed and fail as well.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\d{6}")));
  return re.match(withoutSpaces(text)).hasMatch();
}

void beginTwoFactor(ApiClient& api, QObject* context, std::function<void(int, const TwoFactorSetup&)> callback) {
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/users/me/2fa"), QByteArray("{}"),
              [guard, callback = std::move(callback)](const ApiResult& result) {
                if (!guard || !callback) return;
                if (!result.ok()) return callback(result.resultCode(), TwoFactorSetup{});
                // Data that isn't a JSON object reads as an empty one, which leaves the URL empty
                // and ends in 1003 below.
                const QJsonObject data = QJsonDocument::fromJson(result.data).object();
                TwoFactorSetup setup;
                setup.secret = data.value(QStringLiteral("secret")).toString();
                setup.otpauthUrl = data.value(QStringLiteral("otpauth_url")).toString();
                // Only the URL decides success. With 1003 the setup is still passed along and may
                // hold a secret, so callers must go by the code.
                callback(setup.otpauthUrl.isEmpty() ? 1003 : 0, setup);
              });
}

void confirmTwoFactor(ApiClient& api, const QString& code, QObject* context, std::function<void(int)> callback) {
  sendCode(api, "POST", QStringLiteral("/v1/users/me/2fa/confirm"), code, context, std::move(callback));
}

void disableTwoFactor(ApiClient& api, const QString& code, QObject* context, std::function<void(int)> callback) {
  sendCode(api, "DELETE", QStringLiteral("/v1/users/me/2fa"), code, context, std::move(callback));
}

}  // namespace pellumo::desktop
