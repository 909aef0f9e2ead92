#include "desktop/chat/items/message_links.h"

#include <QPointer>

#include <utility>

namespace pellumo::desktop {
namespace {

bool isWebScheme(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

}  // namespace

MessageLinks::MessageLinks(std::unique_ptr<LinkOpener> opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {}

void MessageLinks::setOpener(std::unique_ptr<LinkOpener> opener) { opener_ = std::move(opener); }

MessageLinks::Route MessageLinks::route(const QString& link) const {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) return Route::Ignore;
  for (const AppLinkTest& test : appLinkTests_) {
    if (test && test(trimmed)) return Route::App;
  }
  const QUrl url(trimmed, QUrl::TolerantMode);
  if (!url.isValid()) return Route::Ignore;
  // The application's own links never act by themselves: the application asks first. One that no
  // kind of the application's links accepts is broken, and said to be so where it was clicked.
  if (url.scheme() == QLatin1String("pellumo")) return appLinkTests_.isEmpty() ? Route::App : Route::Invalid;
  if (isWebScheme(url) && !url.host().isEmpty()) return Route::Browser;
  return Route::Ignore;
}

MessageLinks::Outcome MessageLinks::openLink(const QString& link, const QObject* context, BrowserFailed browserFailed) {
  switch (route(link)) {
    case Route::App: emit appLinkRequested(link.trimmed()); return Outcome::App;
    case Route::Browser:
      if (!openUrl(QUrl(link.trimmed(), QUrl::TolerantMode), context, std::move(browserFailed))) return Outcome::Ignored;
      return Outcome::Opened;
    case Route::Invalid: return Outcome::Invalid;
    case Route::Ignore: break;
  }
  return Outcome::Ignored;
}

bool MessageLinks::openUrl(const QUrl& url, const QObject* context, BrowserFailed browserFailed) {
  if (!url.isValid() || !isWebScheme(url)) return false;
  const QPointer<const QObject> guard(context);
  const bool guarded = context != nullptr;
  UrlLauncher::Done done = [guard, guarded, failed = std::move(browserFailed)](bool handedOn) {
    if (handedOn || !failed || (guarded && !guard)) return;
    failed();
  };
  if (opener_ == nullptr) {
    done(false);
    return true;
  }
  opener_->openInBrowser(url, std::move(done));
  return true;
}

}  // namespace pellumo::desktop
