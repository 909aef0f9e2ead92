/*
 * Turns typed contact text into a target, asks for a verification code for it and sends the bind
 * request. The target from normalizeBindTarget goes first to requestBindCode and then, unchanged,
 * to submitBind, which compares the server's answer with it. The kind is needed only for the texts
 * and the normalising; afterwards an "@" in the target tells an address from a phone number.
 * Refusals decided here run the callback before the function returns.
 */
#include "desktop/security/contact_binding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "desktop/auth/calling_region.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/text_utilities.h"
#include "desktop/security/verification_codes.h"

namespace pellumo::desktop {
namespace {

bool isEmailTarget(const QString& target) { return target.contains(QLatin1Char('@')); }

// Phone numbers get codes only while the client talks to a local or test server.
bool phoneRefused(const ApiClient& api, const QString& target) {
  // An empty target is not refused here: submitBind has already answered 1001 for it, and
  // requestBindCode passes it on to sendSceneCode.
  return !target.isEmpty() && !isEmailTarget(target) && !isTestServerUrl(api.baseUrl());
}

}  // namespace

bool isContactBound(const QString& current) { return !current.trimmed().isEmpty(); }

QString bindTitleKey(int kind, const QString& current) {
  const bool bound = isContactBound(current);
  if (kind == 0) return bound ? QStringLiteral("security.change_phone") : QStringLiteral("security.bind_phone");
  return bound ? QStringLiteral("security.change_email") : QStringLiteral("security.bind_email");
}

QString invalidTargetKey(int kind) {
  return kind == 0 ? QStringLiteral("login.phone_invalid") : QStringLiteral("login.email_invalid");
}

bool isValidEmail(const QString& text) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")));
  return re.match(text.trimmed()).hasMatch();
}

QString normalizeBindTarget(int kind, const QString& region, const QString& text) {
  if (kind == 1) return isValidEmail(text) ? text.trimmed() : QString();
  // An address typed as a phone number must end here as unusable; a target with an "@" would be
  // treated as an e-mail address by the later steps.
  if (text.contains(QLatin1Char('@'))) return {};
  return normalizeAccount(region, text);
}

void requestBindCode(ApiClient& api, const QString& target, QObject* context,
                     std::function<void(int, int)> callback) {
  if (phoneRefused(api, target)) {
    if (callback) callback(2015, 0);
    return;
  }
  sendSceneCode(api, target, QStringLiteral("bind"), context, std::move(callback));
}

void submitBind(ApiClient& api, const QString& target, const QString& code, const QString& password, QObject* context,
                std::function<void(int, const BoundContacts&)> callback) {
  if (target.isEmpty() || !isVerificationCode(code)) {
    if (callback) callback(1001, BoundContacts{});
    return;
  }
  if (phoneRefused(api, target)) {
    if (callback) callback(2015, BoundContacts{});
    return;
  }
  // Spaces inside the code go too, so "123 456" is sent as "123456".
  QString cleanCode = code.trimmed();
  cleanCode.remove(QLatin1Char(' '));
  QJsonObject body{{QStringLiteral("target"), target}, {QStringLiteral("code"), cleanCode}};
  if (!password.isEmpty()) body.insert(QStringLiteral("password"), password);
  // The guard turns null when the context is destroyed. With a null context it is null from the
  // start, so the request is still sent but its reply is dropped.
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/users/me/bind"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, target, callback = std::move(callback)](const ApiResult& result) {
                if (!guard || !callback) return;
                if (!result.ok()) return callback(result.resultCode(), BoundContacts{});
                const QJsonObject data = QJsonDocument::fromJson(result.data).object();
                const QJsonValue phone = data.value(QStringLiteral("phone"));
                const QJsonValue email = data.value(QStringLiteral("email"));
                const bool echoed = isEmailTarget(target)
                                        ? email.toString().compare(target, Qt::CaseInsensitive) == 0
                                        : phone.toString() == target;
                // Both fields must be strings even though one contact was bound: an empty string
                // means no such contact, while a missing or null field makes the reply unusable.
                if (!phone.isString() || !email.isString() || !echoed) return callback(1003, BoundContacts{});
                callback(0, BoundContacts{phone.toString(), email.toString()});
              });
}

}  // namespace pellumo::desktop
