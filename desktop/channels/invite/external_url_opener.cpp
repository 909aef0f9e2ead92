#include "desktop/channels/invite/external_url_opener.h"

#include <QDesktopServices>

#include <utility>

namespace pellumo::desktop {

namespace {

ExternalUrlOpener::Hook& hook() {
  static ExternalUrlOpener::Hook installed;
  return installed;
}

}  // namespace

bool ExternalUrlOpener::isAllowed(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host(QUrl::FullyDecoded).isEmpty();
}

bool ExternalUrlOpener::open(const QUrl& url) {
  if (!isAllowed(url)) return false;
  if (hook()) return hook()(url);
  return QDesktopServices::openUrl(url);
}

void ExternalUrlOpener::setHook(Hook replacement) { hook() = std::move(replacement); }

}  // namespace pellumo::desktop
