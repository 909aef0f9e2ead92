/*
 * Reads login replies into LoginInfo without reporting parse errors, so callers must ask isValid
 * before they use the tokens. The untouched reply is kept beside the fields, because an absent
 * "user" object and one with empty members look the same once read.
 */
#include "desktop/auth/login_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

#include "desktop/auth/reply_reading.h"
#include "desktop/host/account_id.h"

namespace pellumo::desktop {

using namespace auth_reply;

namespace {

// Integral JSON numbers only; anything else reads 0.
qint64 integerMember(const QJsonObject& object, QLatin1StringView name) {
  return object.value(name).toInteger(0);
}

}  // namespace

LoginInfo LoginInfo::fromJson(const QByteArray& data) {
  // Malformed JSON or a top-level array becomes an empty object, which leaves both tokens empty
  // and isValid false.
  const QJsonObject root = QJsonDocument::fromJson(data).object();
  const QJsonObject user = root.value(QLatin1StringView("user")).toObject();
  LoginInfo info;
  info.user_id = stringMember(user, QLatin1StringView("user_id"));
  info.nickname = stringMember(user, QLatin1StringView("nickname"));
  info.access_token = stringMember(root, QLatin1StringView("access_token"));
  info.access_expire_ms = integerMember(root, QLatin1StringView("access_expire_ms"));
  info.refresh_token = stringMember(root, QLatin1StringView("refresh_token"));
  info.refresh_expire_ms = integerMember(root, QLatin1StringView("refresh_expire_ms"));
  // The comparison accepts the JSON literal true alone; 1 or "true" reads as false.
  info.need_set_password = root.value(QLatin1StringView("need_set_password")) == QJsonValue(true);
  info.raw = data;
  return info;
}

bool LoginInfo::isValid() const { return !access_token.trimmed().isEmpty() && !refresh_token.trimmed().isEmpty(); }

bool LoginInfo::hasUser() const {
  // Parses the kept reply again, so a LoginInfo filled in without raw has no user.
  return QJsonDocument::fromJson(raw).object().value(QLatin1StringView("user")).isObject();
}

bool isAccountUserId(const QString& userId) { return isAccountId(userId.toStdString()); }

LoginInfo keepIdentityIfAbsent(LoginInfo renewed, const QString& userId, const QString& nickname) {
  // A "user" object wins even when its id or nickname is empty.
  if (renewed.hasUser()) return renewed;
  renewed.user_id = userId;
  renewed.nickname = nickname;
  return renewed;
}

}  // namespace pellumo::desktop
