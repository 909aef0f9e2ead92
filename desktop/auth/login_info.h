// What a successful login, registration, password change or token refresh returns.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace pellumo::desktop {

struct LoginInfo {
  QString user_id;           // "user"."user_id"
  QString nickname;          // "user"."nickname"
  QString access_token;
  qint64 access_expire_ms = 0;   // epoch ms of the server clock
  QString refresh_token;
  qint64 refresh_expire_ms = 0;  // epoch ms of the server clock
  bool need_set_password = false;
  QByteArray raw;            // the reply's data exactly as received

  // Never fails: members that are missing or of another type read as empty, 0 or false.
  [[nodiscard]] static LoginInfo fromJson(const QByteArray& data);
  // Both tokens are non-empty after trimming.
  [[nodiscard]] bool isValid() const;
  // The reply's data carries a "user" object.
  [[nodiscard]] bool hasUser() const;
};

// True when a server-given user id may name an account: ASCII digits only, not empty.
[[nodiscard]] bool isAccountUserId(const QString& userId);

// A renewed login result (refresh, password change) without a "user" object keeps the user id
// and nickname of the session it renews; one with a "user" object is returned unchanged.
[[nodiscard]] LoginInfo keepIdentityIfAbsent(LoginInfo renewed, const QString& userId, const QString& nickname);

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::LoginInfo)
