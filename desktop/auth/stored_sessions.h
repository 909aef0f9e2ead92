// The sessions kept in the credential store: "session" (the current one), "session:<user id>"
// (each account's last saved copy) and "accounts" (the switcher's list, newest first).
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "desktop/auth/saved_account.h"
#include "desktop/auth/session.h"
#include "desktop/host/request_options.h"

namespace pellumo::desktop {

class CredentialStore;

// "session:" followed by the user id, verbatim (the store escapes keys itself).
[[nodiscard]] QString savedSessionKey(const QString& userId);

// The current session; nothing when the entry is missing, unreadable or not a usable session.
[[nodiscard]] std::optional<Session> loadSession(const CredentialStore& store);
// Writes "session", then the account's copy and the front of "accounts"; true when "session" was
// written. A session whose user id is not an account id is not written at all.
bool saveSession(const CredentialStore& store, const Session& session);
// Removes "session"; the copies and the list stay.
bool clearSession(const CredentialStore& store);
// Makes the account's saved copy the current session; false when there is none or it belongs to
// another user.
[[nodiscard]] bool switchToSavedSession(const CredentialStore& store, const QString& userId);

// Stored order; rows without an account id are skipped.
[[nodiscard]] QList<SavedAccount> loadSavedAccounts(const CredentialStore& store);
bool saveSavedAccounts(const CredentialStore& store, const QList<SavedAccount>& accounts);
// Deletes the account's copy and its rows in the list; "session" is not touched.
bool forgetAccount(const CredentialStore& store, const QString& userId);

// Options of every POST /v1/auth/refresh: never held for another refresh, and a reply that comes
// after the client dropped its requests still renews the saved copy of the session it was sent for.
[[nodiscard]] RequestOptions refreshRequestOptions(CredentialStore store, const Session& session);

}  // namespace pellumo::desktop
