/*
 * Sends the chat-lock requests to the server and turns the replies into result codes and user
 * text. Passwords and reset codes are checked for six digits first; a malformed one is refused
 * without a request, and that callback runs before the function returns, whatever the context.
 * Replies pass through guarded and reach the callback only while the context lives. A verification
 * that meets a lockout makes a second request, for the waiting time.
 */
#include "desktop/security/chat_lock_requests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <utility>

#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Made on this side before anything is sent; chatLockErrorText maps it to the format message.
constexpr int kRefusedLocally = 1001;
const QString kChatLockPath = QStringLiteral("/v1/chat-lock");

// Runs `deliver` only while the caller's context lives; a null context never hears back.
template <typename Callback>
auto guarded(QObject* context, Callback callback) {
  return [guard = QPointer<QObject>(context), hasContext = context != nullptr,
          callback = std::move(callback)](const ApiResult& reply) {
    // Only the answer is dropped here; the request has already gone out and may have taken effect
    // on the server.
    if (!hasContext || guard.isNull()) return;
    callback(reply);
  };
}

// Reduces the reply to its result code and discards the data. An empty callback is accepted.
void sendJson(ApiClient& api, const QByteArray& method, const QString& path, const QJsonObject& body,
              QObject* context, std::function<void(int code)> callback) {
  api.request(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact),
              guarded(context, [callback = std::move(callback)](const ApiResult& reply) {
                if (callback) callback(reply.resultCode());
              }));
}

// Malformed JSON gives an empty object, so the status reads as not enabled. A retry_after_ms that
// is missing or not a number leaves the field at its default.
ChatLockStatus parseStatus(const QByteArray& data) {
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  ChatLockStatus status;
  status.enabled = object.value(QStringLiteral("enabled")).toBool(false);
  const QJsonValue retry = object.value(QStringLiteral("retry_after_ms"));
  if (retry.isDouble()) status.retryAfterMs = static_cast<qint64>(retry.toDouble());
  return status;
}

}  // namespace

bool isChatLockPassword(const QString& text) {
  // Anchored to the whole text, so "1234567" and "12345 " both fail, and [0-9] admits ASCII digits
  // only. The pattern is built once and reused.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
  return pattern.match(text).hasMatch();
}

qint64 lockoutMinutes(qint64 ms) {
  // Covers zero and negative values too, which the rounding below would turn into 0 minutes or
  // less.
  if (ms <= 60000) return 1;
  // Rounds up so that the wait is not understated: 60001 ms gives 120000 / 60000 = 2, and 120000
  // ms gives 179999 / 60000 = 2.
  return (ms + 59999) / 60000;
}

// retryAfterMs matters only for the lockout code. An unknown wait passed as 0 is shown as one
// minute.
QString chatLockErrorText(const I18n& i18n, int code, qint64 retryAfterMs) {
  if (code == kRefusedLocally) return i18n.tr(QStringLiteral("chatlock.format_error"));
  if (code == kChatLockLockedOut)
    return i18n.trCount(QStringLiteral("chatlock.locked_wait"), lockoutMinutes(retryAfterMs),
                   {{QStringLiteral("minutes"), QString::number(lockoutMinutes(retryAfterMs))}});
  if (code == -1) return i18n.tr(QStringLiteral("common.network_error"));
  return i18n.errorText(code);
}

void loadChatLockStatus(ApiClient& api, QObject* context, std::function<void(int, const ChatLockStatus&)> callback) {
  api.request("GET", kChatLockPath, QByteArray(), guarded(context, [callback = std::move(callback)](const ApiResult& reply) {
                if (!callback) return;
                if (!reply.ok()) {
                  // The status is a default one here and says nothing about the server, so callers
                  // must look at the code first.
                  callback(reply.resultCode(), ChatLockStatus());
                  return;
                }
                callback(0, parseStatus(reply.data));
              }));
}

void setChatLockPassword(ApiClient& api, const QString& password, const QString& oldPassword, QObject* context,
                         std::function<void(int)> callback) {
  // An empty old password counts as not given: it passes the check and is left out of the body.
  // One that is given must be well formed too.
  if ((!oldPassword.isEmpty() && !isChatLockPassword(oldPassword)) || !isChatLockPassword(password)) {
    if (callback) callback(kRefusedLocally);
    return;
  }
  QJsonObject body{{QStringLiteral("password"), password}};
  if (!oldPassword.isEmpty()) body.insert(QStringLiteral("old_password"), oldPassword);
  sendJson(api, "PUT", kChatLockPath, body, context, std::move(callback));
}

void disableChatLock(ApiClient& api, const QString& password, QObject* context, std::function<void(int)> callback) {
  if (!isChatLockPassword(password)) {
    if (callback) callback(kRefusedLocally);
    return;
  }
  sendJson(api, "DELETE", kChatLockPath, QJsonObject{{QStringLiteral("password"), password}}, context,
           std::move(callback));
}

void resetChatLock(ApiClient& api, const QString& code, const QString& password, QObject* context,
                   std::function<void(int)> callback) {
  QString cleaned = code;
  // Lets a code be entered in groups: "123 456" becomes "123456". Other separators are refused,
  // and spaces in the password are not removed.
  cleaned.remove(QLatin1Char(' '));
  if (!isChatLockPassword(cleaned) || !isChatLockPassword(password)) {
    if (callback) callback(kRefusedLocally);
    return;
  }
  sendJson(api, "POST", kChatLockPath + QStringLiteral("/reset"),
           QJsonObject{{QStringLiteral("code"), cleaned}, {QStringLiteral("password"), password}}, context,
           std::move(callback));
}

// The callback gets the result code and a wait in milliseconds, which is 0 except after a lockout.
// api is captured by reference, so it must outlive the reply.
void verifyChatLock(ApiClient& api, const QString& password, QObject* context,
                    std::function<void(int, qint64)> callback) {
  if (!isChatLockPassword(password)) {
    if (callback) callback(kRefusedLocally, 0);
    return;
  }
  // The context is needed again for the second request, when a plain pointer might already dangle.
  const QPointer<QObject> guard(context);
  sendJson(api, "POST", kChatLockPath + QStringLiteral("/verify"), QJsonObject{{QStringLiteral("password"), password}},
           context, [&api, guard, callback = std::move(callback)](int code) {
             if (code != kChatLockLockedOut) {
               if (callback) callback(code, 0);
               return;
             }
             // The context lived to get here; the status read keeps to the same rule.
             loadChatLockStatus(api, guard.data(), [callback](int statusCode, const ChatLockStatus& status) {
               // The code stays the lockout code even when the status read failed; only the wait
               // falls back to 0.
               if (callback) callback(kChatLockLockedOut, statusCode == 0 ? status.retryAfterMs : 0);
             });
           });
}

}  // namespace pellumo::desktop
