#include "desktop/app/controller/external_links.h"

#include <QUrl>
#include <QtDebug>

#include <utility>

#include "desktop/settings/oauth_client.h"
#include "desktop/ui/url_launcher.h"

namespace pellumo::desktop {

// One rule with the consent dialog's.
bool isOpenableExternalUrl(const QUrl& url) { return isOpenableRedirect(url); }

bool openExternalUrl(const QUrl& url, const QObject* context, std::function<void()> browserFailed) {
  if (!isOpenableExternalUrl(url)) {
    // The scheme only: the rest of such an address may carry another application's secrets.
    qWarning("refused to open a link with scheme \"%s\"", qPrintable(url.scheme()));
    return false;
  }
  UrlLauncher::open(url, context, [failed = std::move(browserFailed)](bool handedOn) {
    if (!handedOn && failed) failed();
  });
  return true;
}

}  // namespace pellumo::desktop
