// Keeps a main window's banner bar in step with the remote configuration.
#pragma once

#include <QUrl>

#include <functional>

namespace pellumo::desktop {

class RemoteBannerBar;
class RemoteConfig;

// Only https links leave the program from a banner.
[[nodiscard]] bool isOpenableBannerLink(const QUrl& url);

// Shows the configuration's visible banners now and after every change, closes a banner for good
// when its close button is clicked, and opens its https link with `openUrl` (the system browser
// when empty). The connections end with the bar; `config` must outlive it or be deleted first.
void bindRemoteBanners(RemoteConfig& config, RemoteBannerBar& bar, std::function<void(const QUrl&)> openUrl = {});

}  // namespace pellumo::desktop
