#include "desktop/app/shell/remote_banner_binding.h"

#include <QDesktopServices>
#include <QPointer>

#include "desktop/remote/remote_banner_bar.h"
#include "desktop/remote/remote_config.h"

namespace pellumo::desktop {

bool isOpenableBannerLink(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void bindRemoteBanners(RemoteConfig& config, RemoteBannerBar& bar, std::function<void(const QUrl&)> openUrl) {
  if (!openUrl) openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  bar.setBanners(config.visibleBanners());
  QPointer<RemoteConfig> guarded(&config);
  QObject::connect(&config, &RemoteConfig::changed, &bar, [guarded, barPtr = &bar] {
    if (guarded) barPtr->setBanners(guarded->visibleBanners());
  });
  QObject::connect(&bar, &RemoteBannerBar::dismissRequested, &config, [guarded](const QString& id) {
    if (guarded) guarded->closeBanner(id);
  });
  QObject::connect(&bar, &RemoteBannerBar::linkActivated, &bar, [openUrl = std::move(openUrl)](const QUrl& url) {
    if (!isOpenableBannerLink(url)) {
      qWarning("a banner link that is not https was not opened (scheme \"%s\")", qPrintable(url.scheme()));
      return;
    }
    openUrl(url);
  });
}

}  // namespace pellumo::desktop
