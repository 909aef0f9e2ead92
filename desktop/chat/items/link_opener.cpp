/*
 * Passes web links to UrlLauncher, handing the caller's completion callback on by move.
 */
#include "desktop/chat/items/link_opener.h"

#include <utility>

namespace pellumo::desktop {

void DesktopLinkOpener::openInBrowser(const QUrl& url, UrlLauncher::Done done) {
  UrlLauncher::open(url, nullptr, std::move(done));
}

}  // namespace pellumo::desktop
