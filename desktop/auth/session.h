// The signed-in identity with its two tokens, and its stored JSON form.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct LoginInfo;

struct Session {
  QString user_id;
  QString nickname;
  QString access_token;
  qint64 access_expire_ms = 0;
  QString refresh_token;
  qint64 refresh_expire_ms = 0;

  [[nodiscard]] static Session fromLoginInfo(const LoginInfo& info);
  // Takes the two tokens and their expiries; the user id and nickname stay.
  void updateTokens(const LoginInfo& info);
  // Compact JSON object with the six members.
  [[nodiscard]] QByteArray toJson() const;
  // Present only for a JSON object whose "user_id" is an account id and whose "refresh_token" is
  // non-empty after trimming; a missing access token is allowed.
  [[nodiscard]] static std::optional<Session> fromJson(const QByteArray& bytes);

  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::Session)
