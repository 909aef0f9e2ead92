#include "desktop/chat/items/link_opener.h"

#include <QDesktopServices>

namespace pellumo::desktop {

bool DesktopLinkOpener::openInBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace pellumo::desktop
