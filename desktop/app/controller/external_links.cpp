#include "desktop/app/controller/external_links.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QUrl>
#include <QtDebug>

namespace pellumo::desktop {

namespace {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

bool isOpenableExternalUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool openExternalUrl(const QUrl& url) {
  if (!isOpenableExternalUrl(url)) {
    // The scheme only: the rest of such an address may carry another application's secrets.
    qWarning("refused to open a link with scheme \"%s\"", qPrintable(url.scheme()));
    return false;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace pellumo::desktop
