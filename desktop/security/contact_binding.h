// Binding a phone number or an e-mail address to the account: input rules, the code request and
// the bind request. Kind 0 is a phone number, any other kind an e-mail address.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;

// The account's contacts after a bind; either may be empty.
struct BoundContacts {
  QString phone;
  QString email;
};

[[nodiscard]] QString bindTitleKey(int kind, const QString& current);
// Bound when the trimmed text is not empty.
[[nodiscard]] bool isContactBound(const QString& current);
[[nodiscard]] QString invalidTargetKey(int kind);
[[nodiscard]] bool isValidEmail(const QString& text);
// The target to send: the trimmed address, or the phone number in "+<digits>" form; empty when
// the input is not usable (a phone input never contains "@").
[[nodiscard]] QString normalizeBindTarget(int kind, const QString& region, const QString& text);

// A code of the scene "bind". Phone targets get codes only from a local or test server: 2015 at
// once elsewhere, nothing sent.
void requestBindCode(ApiClient& api, const QString& target, QObject* context,
                     std::function<void(int code, int resendAfterSeconds)> callback);
// POST /v1/users/me/bind; the password goes along only when not empty. Codes: 1001 at once for an
// empty target or a code that is not six digits, 2015 at once as above, 1003 a success that does
// not name the target, -1 network failure, else the server's. Dropped once `context` is gone.
void submitBind(ApiClient& api, const QString& target, const QString& code, const QString& password, QObject* context,
                std::function<void(int code, const BoundContacts& contacts)> callback);

}  // namespace pellumo::desktop
