/*
 * Turns each OAuth operation into one REST request and its JSON answer into plain values for the
 * callback. The result code is passed on with the decoded values, so a failed request reaches the
 * caller as a code with empty or default data. The reply handlers hold the callback and a guard on
 * the context but not the client itself. Whether a redirect may be opened is a separate decision:
 * callers ask isOpenableRedirect, as neither allow nor deniedRedirect applies it.
 */
#include "desktop/settings/oauth_client.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

#include <cmath>

#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::LocalHostIPv6);
}

// Data that is not a JSON object yields an empty object, so later lookups give empty strings and
// false.
QJsonObject dataObject(const ApiResult& result) { return QJsonDocument::fromJson(result.data).object(); }

// Accepts a whole number or its decimal text: 1500 and "1500" both give 1500, while 1.5, "1.5" and
// other types give 0.
qint64 readMs(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    // The bound lies just under the largest qint64, about 9.22e18, because casting a double beyond
    // that range is undefined.
    if (std::floor(number) != number || std::abs(number) > 9.0e18) return 0;
    return static_cast<qint64>(number);
  }
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : 0;
  }
  return 0;
}

QList<OAuthGrant> readGrants(const ApiResult& result) {
  QList<OAuthGrant> grants;
  const QJsonArray array = result.dataObject().value(QLatin1String("grants")).toArray();
  for (const QJsonValue& element : array) {
    const QJsonObject object = element.toObject();
    OAuthGrant grant;
    grant.client_id = object.value(QLatin1String("client_id")).toString();
    // An entry without an id could not be revoked, so it is left out; the other fields may be
    // empty.
    if (grant.client_id.isEmpty()) continue;
    grant.name = object.value(QLatin1String("name")).toString();
    grant.icon_url = object.value(QLatin1String("icon_url")).toString();
    grant.authorized_ms = readMs(object.value(QLatin1String("authorized_ms")));
    grants.append(grant);
  }
  return grants;
}

// Wraps a callback so that it runs only while its context lives.
template <typename Deliver>
ApiClient::ReplyCallback guarded(QObject* context, Deliver deliver) {
  // QPointer turns null when the context is destroyed, so a late reply is dropped without touching
  // it.
  QPointer<QObject> guard(context);
  const bool hadContext = context != nullptr;
  return [guard, hadContext, deliver = std::move(deliver)](const ApiResult& result) {
    if (!hadContext || !guard) return;
    deliver(result);
  };
}

}  // namespace

bool isOpenableRedirect(const QUrl& url) {
  // The host test also turns away addresses that have only a scheme and a path.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

void OAuthClient::loadApp(const OAuthRequest& request, QObject* context,
                          std::function<void(int code, const OAuthApp& app)> cb) {
  const QString path = QStringLiteral("/v1/oauth/authorize?client_id=") + restQueryValue(request.client_id) +
                       QStringLiteral("&redirect_uri=") + restQueryValue(request.redirect_uri);
  api_.request("GET", path, QByteArray(), guarded(context, [cb = std::move(cb)](const ApiResult& result) {
                 OAuthApp app;
                 if (result.ok()) {
                   const QJsonObject data = dataObject(result);
                   app.client_id = data.value(QLatin1String("client_id")).toString();
                   app.name = data.value(QLatin1String("name")).toString();
                   app.icon_url = data.value(QLatin1String("icon_url")).toString();
                   app.authorized = data.value(QLatin1String("authorized")).toBool(false);
                 }
                 cb(result.resultCode(), app);
               }));
}

void OAuthClient::allow(const OAuthRequest& request, QObject* context,
                        std::function<void(int code, const QUrl& redirect)> cb) {
  // Written by hand so that the keys keep this order.
  const auto quoted = [](const QString& text) {
    // QJsonDocument takes only an array or an object at the top, so the text is wrapped in an
    // array for escaping and the brackets are cut off again: ab becomes ["ab"], 6 bytes, and
    // mid(1, 4) leaves "ab" with its quotes.
    QJsonArray wrap{text};
    QByteArray json = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2);
  };
  const QByteArray body = "{\"client_id\":" + quoted(request.client_id) + ",\"redirect_uri\":" +
                          quoted(request.redirect_uri) + ",\"state\":" + quoted(request.state) + '}';
  api_.request("POST", QStringLiteral("/v1/oauth/authorize"), body,
               guarded(context, [cb = std::move(cb)](const ApiResult& result) {
                 const QUrl url(dataObject(result).value(QLatin1String("redirect_url")).toString(), QUrl::TolerantMode);
                 const int code = result.resultCode();
                 // An empty or malformed redirect_url gives an invalid QUrl. Reporting 1003 then
                 // means that code 0 always comes with a valid address.
                 if (code == 0 && !url.isValid()) {
                   cb(1003, QUrl());
                   return;
                 }
                 cb(code, url.isValid() ? url : QUrl());
               }));
}

void OAuthClient::loadGrants(QObject* context, std::function<void(int code, const QList<OAuthGrant>& grants)> cb) {
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  QPointer<QObject> guard(context);
  // The same guard as in guarded(), written out because this callback also receives the decoded
  // list.
  const bool hadContext = context != nullptr;
  api_.requestRead<QList<OAuthGrant>>(
      "GET", QStringLiteral("/v1/oauth/grants"), QByteArray(), {}, readGrants,
      [guard, hadContext, cb = std::move(cb)](const ApiResult& result, const QList<OAuthGrant>& grants) {
        if (!hadContext || !guard) return;
        cb(result.resultCode(), grants);
      });
}

void OAuthClient::revoke(const QString& clientId, QObject* context, std::function<void(int code)> cb) {
  api_.request("DELETE", QStringLiteral("/v1/oauth/grants/") + restPathSegment(clientId), QByteArray(),
               guarded(context, [cb = std::move(cb)](const ApiResult& result) { cb(result.resultCode()); }));
}

QUrl OAuthClient::deniedRedirect(const OAuthRequest& request) {
  QUrl url(request.redirect_uri, QUrl::TolerantMode);
  const QUrlQuery old(url);
  QStringList parts;
  for (const auto& [name, value] : old.queryItems(QUrl::FullyDecoded)) {
    // Old error and state items are dropped so that each appears once: the query "x=1&state=old"
    // with the state "s" becomes "x=1&error=access_denied&state=s".
    if (name == QLatin1String("error") || name == QLatin1String("state")) continue;
    parts.append(restQueryValue(name) + u'=' + restQueryValue(value));
  }
  parts.append(QStringLiteral("error=access_denied&state=") + restQueryValue(request.state));
  // The parts are already percent-encoded, and strict mode takes them without trying to repair
  // them.
  url.setQuery(parts.join(u'&'), QUrl::StrictMode);
  return url;
}

}  // namespace pellumo::desktop
