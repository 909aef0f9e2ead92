// Keeps a main window's banner bar in step with the remote configuration.
#pragma once

#include <QUrl>

namespace pellumo::desktop {

class I18n;
class RemoteBannerBar;
class RemoteConfig;

// Only https links leave the program from a banner.
[[nodiscard]] bool isOpenableBannerLink(const QUrl& url);

// Shows the configuration's visible banners now and after every change, closes a banner for good
// when its close button is clicked, and opens its https link in the browser, telling over the bar
// when none took it. The connections end with the bar; `config` must outlive it or be deleted
// first, `i18n` must outlive the bar.
void bindRemoteBanners(RemoteConfig& config, RemoteBannerBar& bar, const I18n& i18n);

}  // namespace pellumo::desktop
