// Credentials stay with the origin they were meant for: cookies, and redirects of requests that
// carry a token.
#pragma once

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace pellumo::desktop {

// Scheme, host and port alike (a missing port is the scheme's default).
[[nodiscard]] bool sameOrigin(const QUrl& a, const QUrl& b);

// The manager keeps no cookies and sends none: nothing one server sets can reach another.
void refuseCookies(QNetworkAccessManager* manager);

// For a request that carries credentials (the bearer token, a token header): before sending, on
// the request, and after it, on its reply. A redirect is then followed only within the origin of
// the request's URL; one to anywhere else ends the reply there, unsent, and redirectRefused says so.
void keepCredentialsAtOrigin(QNetworkRequest& request);
void followRedirectsWithinOrigin(QNetworkReply* reply);
[[nodiscard]] bool redirectRefused(const QNetworkReply* reply);

}  // namespace pellumo::desktop
