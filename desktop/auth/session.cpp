/*
 * Builds a session from a login reply and turns it into stored JSON and back. toJson and fromJson
 * have to agree on the six member names; updateTokens serves a new session and a refreshed one, so
 * both take the tokens the same way.
 */
#include "desktop/auth/session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "desktop/auth/login_info.h"
#include "desktop/auth/reply_reading.h"

namespace pellumo::desktop {

using namespace auth_reply;

Session Session::fromLoginInfo(const LoginInfo& info) {
  Session session;
  session.user_id = info.user_id;
  session.nickname = info.nickname;
  session.updateTokens(info);
  return session;
}

void Session::updateTokens(const LoginInfo& info) {
  // Both tokens are replaced together with their expiries, so a pair from two different replies
  // cannot arise.
  access_token = info.access_token;
  access_expire_ms = info.access_expire_ms;
  refresh_token = info.refresh_token;
  refresh_expire_ms = info.refresh_expire_ms;
}

QByteArray Session::toJson() const {
  QJsonObject object;
  object.insert(QLatin1StringView("user_id"), user_id);
  object.insert(QLatin1StringView("nickname"), nickname);
  object.insert(QLatin1StringView("access_token"), access_token);
  object.insert(QLatin1StringView("access_expire_ms"), access_expire_ms);
  object.insert(QLatin1StringView("refresh_token"), refresh_token);
  object.insert(QLatin1StringView("refresh_expire_ms"), refresh_expire_ms);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Session> Session::fromJson(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  Session session;
  // The two members a session cannot do without are read first, so a bad entry is refused before
  // the rest is looked at.
  session.user_id = stringMember(object, QLatin1StringView("user_id"));
  session.refresh_token = stringMember(object, QLatin1StringView("refresh_token"));
  // The user id names the account's folder and credentials: only an account id may do that.
  if (!isAccountUserId(session.user_id) || session.refresh_token.trimmed().isEmpty()) return std::nullopt;
  session.nickname = stringMember(object, QLatin1StringView("nickname"));
  session.access_token = stringMember(object, QLatin1StringView("access_token"));
  // A missing or non-numeric expiry becomes 0 and does not make the session unusable; nothing here
  // compares expiries with the clock.
  session.access_expire_ms = object.value(QLatin1StringView("access_expire_ms")).toInteger(0);
  session.refresh_expire_ms = object.value(QLatin1StringView("refresh_expire_ms")).toInteger(0);
  return session;
}

}  // namespace pellumo::desktop
