/*
 * Recognises an authorisation link and extracts its request. The scheme, host and path are checked
 * before the query is read, so parameters on any other address are never looked at. An unsuitable
 * link or an unusable parameter gives nullopt, not a partly filled request.
 */
#include "desktop/settings/oauth_request.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace pellumo::desktop {

namespace {

// The service's web domains; sub-domains of any depth count too.
const QStringList& serviceWebDomains() {
  static const QStringList domains = {QStringLiteral("pellumo.com"), QStringLiteral("tessavo.com")};
  return domains;
}

// Expects a host already in lower case, as isAuthorizationLink passes it.
bool isLoopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

bool isServiceWebHost(const QString& host) {
  for (const QString& domain : serviceWebDomains()) {
    if (host == domain || host.endsWith(u'.' + domain)) return true;
  }
  return false;
}

bool isAuthorizationLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const QString host = url.host(QUrl::FullyDecoded).toLower();
  if (scheme == QLatin1String("pellumo")) {
    return host == QLatin1String("oauth") && url.path(QUrl::FullyDecoded) == QLatin1String("/authorize");
  }
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  if (url.path(QUrl::FullyDecoded) != QLatin1String("/v1/oauth/open")) return false;
  // Comes before the https test so that plain http works on this machine; the port plays no part.
  if (isLoopbackHost(host)) return true;
  return scheme == QLatin1String("https") && isServiceWebHost(host);
}

}  // namespace

std::optional<OAuthRequest> parseOAuthLink(const QString& link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || !isAuthorizationLink(url)) return std::nullopt;
  const QUrlQuery query(url);
  OAuthRequest request;
  request.client_id = query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded).trimmed();
  request.redirect_uri = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded).trimmed();
  request.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  // A missing parameter reads as empty and is refused here, except state, which may be empty. A
  // state of 256 units passes and one of 257 does not; it is not trimmed, so it can be returned
  // exactly as sent.
  if (request.client_id.isEmpty() || request.redirect_uri.isEmpty() || request.state.size() > 256) return std::nullopt;
  return request;
}

}  // namespace pellumo::desktop
