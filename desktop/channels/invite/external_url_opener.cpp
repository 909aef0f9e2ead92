/*
 * Lets a URL leave the program only when it is valid https with a host; it then goes to the
 * installed hook or, with none set, to UrlLauncher.
 */
#include "desktop/channels/invite/external_url_opener.h"


#include <utility>

#include "desktop/ui/url_launcher.h"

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

bool ExternalUrlOpener::open(const QUrl& url, const QObject* context, std::function<void()> failed) {
  if (!isAllowed(url)) return false;
  // With a hook the answer is the hook's own, and `failed` is not run.
  if (hook()) return hook()(url);
  UrlLauncher::open(url, context, [failed = std::move(failed)](bool handedOn) {
    if (!handedOn && failed) failed();
  });
  return true;
}

void ExternalUrlOpener::setHook(Hook replacement) { hook() = std::move(replacement); }

}  // namespace pellumo::desktop
