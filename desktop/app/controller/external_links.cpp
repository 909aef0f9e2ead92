#include "desktop/app/controller/external_links.h"

#include <QDesktopServices>
#include <QUrl>
#include <QtDebug>

#include "desktop/settings/oauth_client.h"

namespace pellumo::desktop {

// One rule with the consent dialog's.
bool isOpenableExternalUrl(const QUrl& url) { return isOpenableRedirect(url); }

bool openExternalUrl(const QUrl& url) {
  if (!isOpenableExternalUrl(url)) {
    // The scheme only: the rest of such an address may carry another application's secrets.
    qWarning("refused to open a link with scheme \"%s\"", qPrintable(url.scheme()));
    return false;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace pellumo::desktop
