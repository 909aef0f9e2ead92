// Where a web link from a message is opened. Tests install their own; nothing is launched then.
#pragma once

#include <QUrl>

#include "desktop/ui/url_launcher.h"

namespace pellumo::desktop {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Opens an http or https link in the system browser; `done` hears, once, whether one took it.
  virtual void openInBrowser(const QUrl& url, UrlLauncher::Done done) = 0;
};

// The system browser, through the desktop's launcher.
class DesktopLinkOpener : public LinkOpener {
 public:
  void openInBrowser(const QUrl& url, UrlLauncher::Done done) override;
};

}  // namespace pellumo::desktop
