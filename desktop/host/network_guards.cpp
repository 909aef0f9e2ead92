/*
 * Keeps tokens and cookies from travelling to a server other than the one addressed. Requests are
 * marked so that Qt asks before following a redirect, and a handler on the reply allows it or
 * aborts. A refusal is recorded as a property on the reply itself, where the code handling its end
 * can read it.
 */
#include "desktop/host/network_guards.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

namespace pellumo::desktop {

namespace {

constexpr char kRedirectRefused[] = "pellumoRedirectRefused";

// Stores nothing and offers nothing, whatever the URL.
class NoCookies final : public QNetworkCookieJar {
 public:
  [[nodiscard]] QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return 80;
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return 443;
  // For other schemes two URLs without a port both get -1 and so match.
  return -1;
}

// Where a log line may name a server without the query (signed addresses carry keys there).
QString shown(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery); }

}  // namespace

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  if (scheme.isEmpty() || scheme != b.scheme().toLower()) return false;
  // A URL without a host matches nothing, not even itself.
  if (a.host().isEmpty() || a.host().compare(b.host(), Qt::CaseInsensitive) != 0) return false;
  const int port = defaultPort(scheme);
  // An https URL without a port equals one with 443, but not one with 8443.
  return a.port(port) == b.port(port);
}

// The manager takes ownership of the jar.
void refuseCookies(QNetworkAccessManager* manager) { manager->setCookieJar(new NoCookies); }

void keepCredentialsAtOrigin(QNetworkRequest& request) {
  // Under this policy a redirect waits for redirectAllowed, so the reply also needs
  // followRedirectsWithinOrigin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
}

void followRedirectsWithinOrigin(QNetworkReply* reply) {
  const QUrl origin = reply->request().url();
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& target) {
    // A relative target takes its scheme and host from the origin. Later hops are compared with
    // the first URL too, not with the previous hop.
    const QUrl next = origin.resolved(target);
    if (sameOrigin(origin, next)) {
      emit reply->redirectAllowed();
      return;
    }
    qWarning("重定向到其他来源，未跟随：%s → %s", qUtf8Printable(shown(origin)), qUtf8Printable(shown(next)));
    // Set before abort, which emits finished at once: handlers of that signal already read the
    // flag.
    reply->setProperty(kRedirectRefused, true);
    reply->abort();
  });
}

bool redirectRefused(const QNetworkReply* reply) { return reply->property(kRedirectRefused).toBool(); }

}  // namespace pellumo::desktop
