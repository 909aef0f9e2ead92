// The server's side of signing in to other applications: the asking application, the consent,
// the applications the user has authorised, and the addresses the user is sent back to.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include "desktop/settings/oauth_request.h"

class QObject;

namespace pellumo::desktop {

class ApiClient;

struct OAuthApp {
  QString client_id;
  QString name;
  QString icon_url;
  bool authorized = false;
};

struct OAuthGrant {
  QString client_id;  // never empty in a delivered list
  QString name;
  QString icon_url;
  qint64 authorized_ms = 0;
};

// Whether an address may leave the program for the browser: https with a host, or http to this
// machine only. Every other scheme (file, smb, data, javascript, the app's own, ...) is refused.
[[nodiscard]] bool isOpenableRedirect(const QUrl& url);

// Stateless; every callback runs at most once, and never after `context` is gone (or when null).
class OAuthClient {
 public:
  explicit OAuthClient(ApiClient& api) : api_(api) {}

  void loadApp(const OAuthRequest& request, QObject* context, std::function<void(int code, const OAuthApp& app)> cb);
  void allow(const OAuthRequest& request, QObject* context, std::function<void(int code, const QUrl& redirect)> cb);
  void loadGrants(QObject* context, std::function<void(int code, const QList<OAuthGrant>& grants)> cb);
  void revoke(const QString& clientId, QObject* context, std::function<void(int code)> cb);

  // The request's redirect with "error=access_denied" and its state, for a refused request.
  [[nodiscard]] static QUrl deniedRedirect(const OAuthRequest& request);

 private:
  ApiClient& api_;
};

}  // namespace pellumo::desktop
