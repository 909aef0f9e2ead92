/*
 * Checks a new login password locally, then asks the server to swap the old one for it and hands
 * back the renewed session. A refused password is answered before the call returns, while a sent
 * request is answered from the API reply. A reply counts as success only after passing the
 * network, server code and token checks in that order, so the callback sees code 0 only with a
 * usable login result.
 */
#include "desktop/security/password_change.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <utility>

#include "desktop/auth/login_info.h"
#include "desktop/host/api_client.h"

namespace pellumo::desktop {

namespace {

constexpr int kRefusedLocally = 1001;
constexpr int kMalformedReply = 1003;
constexpr int kMinimumCodePoints = 6;

// Both tokens, and a user id that may name an account when the reply names a user at all.
bool isUsableRenewal(const LoginInfo& info) {
  if (!info.isValid()) return false;
  // A reply without a user passes on its tokens alone; one that names a user must carry a valid
  // id.
  return !info.hasUser() || isAccountUserId(info.user_id);
}

}  // namespace

bool isAcceptablePassword(const QString& password) {
  // This must come first: the loop skips the unit after a high surrogate without looking at it.
  if (!password.isValidUtf16()) return false;
  qsizetype codePoints = 0;
  for (qsizetype i = 0; i < password.size(); ++i) {
    // Five emoji outside the basic plane take ten UTF-16 units but count as five here, so they are
    // refused.
    if (password.at(i).isHighSurrogate()) ++i;  // valid UTF-16: its low half follows
    ++codePoints;
  }
  return codePoints >= kMinimumCodePoints;
}

void changePassword(ApiClient& api, const QString& oldPassword, const QString& newPassword, QObject* context,
                    std::function<void(int code, const LoginInfo& info)> callback) {
  if (!isAcceptablePassword(newPassword)) {
    // This runs inside the call and doesn't consult the context, so the caller's state must be
    // ready beforehand.
    if (callback) callback(kRefusedLocally, LoginInfo());
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("new_password"), newPassword);
  body.insert(QStringLiteral("old_password"), oldPassword);
  const QPointer<QObject> guard(context);
  const bool hasContext = context != nullptr;
  api.request("POST", QStringLiteral("/v1/auth/password"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, hasContext, callback = std::move(callback)](const ApiResult& reply) {
                if (!hasContext || guard.isNull() || !callback) return;
                if (reply.networkError) {
                  callback(-1, LoginInfo());
                  return;
                }
                if (reply.code != 0) {
                  callback(reply.code, LoginInfo());
                  return;
                }
                const LoginInfo info = LoginInfo::fromJson(reply.data);
                // The server accepted the change, yet without usable tokens there is no session to
                // hand on, so the caller gets an error code.
                if (!isUsableRenewal(info)) {
                  callback(kMalformedReply, LoginInfo());
                  return;
                }
                callback(0, info);
              });
}

}  // namespace pellumo::desktop
