/*
 * Keeps the current session, one saved copy per account and the switcher's list in the credential
 * store. saveSession writes all three, switchToSavedSession copies an account's entry over the
 * current one, and clearSession and forgetAccount remove different parts, so clearing the current
 * session leaves the account available to switch back to. refreshRequestOptions adds a way for a
 * late refresh reply to reach the saved copy alone.
 */
#include "desktop/auth/stored_sessions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

#include "desktop/auth/login_info.h"
#include "desktop/host/api_result.h"
#include "desktop/host/credential_store.h"

namespace pellumo::desktop {

namespace {

const QString kSessionKey = QStringLiteral("session");
const QString kAccountsKey = QStringLiteral("accounts");

// Drops every row of the user; true when one was there.
bool removeAccount(QList<SavedAccount>& accounts, const QString& userId) {
  return accounts.removeIf([&userId](const SavedAccount& a) { return a.user_id == userId; }) > 0;
}

// Writes the tokens of a refresh reply that came too late for its request into the saved copy of
// the session it was sent for, and only into that copy.
void storeLateRefresh(const CredentialStore& store, const QString& userId, const QString& sentRefreshToken,
                      const ApiResult& reply) {
  if (reply.networkError || reply.code != 0) return;
  const LoginInfo info = LoginInfo::fromJson(reply.data);
  const QString key = savedSessionKey(userId);
  std::optional<Session> saved = Session::fromJson(store.read(key).value_or(QByteArray()));
  // The copy must still hold the refresh token that was sent: if the request went out with R1 and
  // the copy has since moved on to R2, the late reply is out of date and would overwrite newer
  // tokens.
  if (!saved || saved->user_id != userId || saved->refresh_token != sentRefreshToken) return;
  if (!info.isValid()) return;
  saved->updateTokens(info);
  (void)store.write(key, saved->toJson());
}

}  // namespace

QString savedSessionKey(const QString& userId) { return QStringLiteral("session:") + userId; }

std::optional<Session> loadSession(const CredentialStore& store) {
  const std::optional<QByteArray> bytes = store.read(kSessionKey);
  if (!bytes) return std::nullopt;
  return Session::fromJson(*bytes);
}

bool saveSession(const CredentialStore& store, const Session& session) {
  // Such a session could never be read back, and its id would name a credential.
  if (!isAccountUserId(session.user_id)) return false;
  const QByteArray bytes = session.toJson();
  // This write decides the result; the copy and the list come after it and their failure is
  // ignored, since the session can be loaded without them.
  if (!store.write(kSessionKey, bytes)) return false;
  (void)store.write(savedSessionKey(session.user_id), bytes);
  QList<SavedAccount> accounts = loadSavedAccounts(store);
  // Removing before prepending moves the account to the front without a duplicate: saving B over
  // the rows A, B gives B, A, with B's nickname refreshed.
  removeAccount(accounts, session.user_id);
  accounts.prepend(SavedAccount{session.user_id, session.nickname});
  (void)saveSavedAccounts(store, accounts);
  return true;
}

bool clearSession(const CredentialStore& store) { return store.remove(kSessionKey); }

bool switchToSavedSession(const CredentialStore& store, const QString& userId) {
  const std::optional<QByteArray> bytes = store.read(savedSessionKey(userId));
  if (!bytes) return false;
  const std::optional<Session> saved = Session::fromJson(*bytes);
  // The entry is parsed to check its owner, but the stored bytes are what gets copied.
  if (!saved || saved->user_id != userId) return false;
  return store.write(kSessionKey, *bytes);
}

QList<SavedAccount> loadSavedAccounts(const CredentialStore& store) {
  QList<SavedAccount> accounts;
  const std::optional<QByteArray> bytes = store.read(kAccountsKey);
  if (!bytes) return accounts;
  // Malformed JSON, or JSON that is not an array, gives an empty array and so an empty list.
  const QJsonArray array = QJsonDocument::fromJson(*bytes).array();
  for (const QJsonValue& element : array) {
    const QJsonObject object = element.toObject();
    const QString userId = object.value(QLatin1StringView("user_id")).toString();
    if (!isAccountUserId(userId)) continue;
    accounts.append(SavedAccount{userId, object.value(QLatin1StringView("nickname")).toString()});
  }
  return accounts;
}

bool saveSavedAccounts(const CredentialStore& store, const QList<SavedAccount>& accounts) {
  QJsonArray array;
  for (const SavedAccount& account : accounts) {
    QJsonObject object;
    object.insert(QLatin1StringView("user_id"), account.user_id);
    object.insert(QLatin1StringView("nickname"), account.nickname);
    array.append(object);
  }
  return store.write(kAccountsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool forgetAccount(const CredentialStore& store, const QString& userId) {
  (void)store.remove(savedSessionKey(userId));
  QList<SavedAccount> accounts = loadSavedAccounts(store);
  // With no row to remove the list needs no write, and that counts as success.
  if (!removeAccount(accounts, userId)) return true;
  return saveSavedAccounts(store, accounts);
}

RequestOptions refreshRequestOptions(CredentialStore store, const Session& session) {
  RequestOptions options;
  options.noAuthRetry = true;
  // The callback holds its own store, user id and token, since it may run after the caller's
  // session is gone or changed.
  options.onLateReply = [store = std::move(store), userId = session.user_id,
                         refreshToken = session.refresh_token](const ApiResult& reply) {
    storeLateRefresh(store, userId, refreshToken, reply);
  };
  return options;
}

}  // namespace pellumo::desktop
