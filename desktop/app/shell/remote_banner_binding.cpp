/*
 * Wires three paths between the configuration and the bar: changes flow to the bar, a dismissal
 * flows back as a banner id, and a clicked link passes the https check before it goes to the
 * browser.
 */
#include "desktop/app/shell/remote_banner_binding.h"

#include <QPointer>

#include "desktop/remote/remote_banner_bar.h"
#include "desktop/remote/remote_config.h"
#include "desktop/ui/link_notice.h"
#include "desktop/ui/url_launcher.h"

namespace pellumo::desktop {

bool isOpenableBannerLink(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void bindRemoteBanners(RemoteConfig& config, RemoteBannerBar& bar, const I18n& i18n) {
  bar.setBanners(config.visibleBanners());
  QPointer<RemoteConfig> guarded(&config);
  QObject::connect(&config, &RemoteConfig::changed, &bar, [guarded, barPtr = &bar] {
    if (guarded) barPtr->setBanners(guarded->visibleBanners());
  });
  QObject::connect(&bar, &RemoteBannerBar::dismissRequested, &config, [guarded](const QString& id) {
    if (guarded) guarded->closeBanner(id);
  });
  QObject::connect(&bar, &RemoteBannerBar::linkActivated, &bar, [barPtr = &bar, &i18n](const QUrl& url) {
    if (!isOpenableBannerLink(url)) {
      // Logs the scheme alone, which keeps the rest of the address out of the log.
      qWarning("a banner link that is not https was not opened (scheme \"%s\")", qPrintable(url.scheme()));
      return;
    }
    UrlLauncher::open(url, barPtr, [barPtr, &i18n](bool handedOn) {
      if (!handedOn) showLinkNotice(barPtr, i18n, QStringLiteral("common.browser_failed"));
    });
  });
}

}  // namespace pellumo::desktop
