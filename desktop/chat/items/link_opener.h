// Where a web link from a message is opened. Tests install their own; nothing is launched then.
#pragma once

#include <QUrl>

namespace pellumo::desktop {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Opens an http or https link in the system browser; false when that failed.
  virtual bool openInBrowser(const QUrl& url) = 0;
};

// The system browser, through the desktop's URL handler.
class DesktopLinkOpener : public LinkOpener {
 public:
  bool openInBrowser(const QUrl& url) override;
};

}  // namespace pellumo::desktop
