// Opening links from messages: links of the application itself go back to the application, which
// confirms before it acts on them; http and https links open in the browser; nothing else opens.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "desktop/chat/items/link_opener.h"

namespace pellumo::desktop {

class MessageLinks : public QObject {
  Q_OBJECT

 public:
  // Invalid: a link of the application's own scheme that none of its link kinds accepts.
  enum class Route { Ignore, App, Browser, Invalid };
  // What became of a link: handed to the browser (a browser that cannot be started is told later
  // through the caller's `browserFailed`) or to the application, dropped, or refused as a broken
  // link of the application.
  enum class Outcome { Opened, App, Ignored, Invalid };
  // Runs when no browser took a link handed on; dropped when its context is gone by then.
  using BrowserFailed = std::function<void()>;
  // Recognises a link of the application carried as a web link (authorisation, invitations).
  using AppLinkTest = std::function<bool(const QString&)>;

  explicit MessageLinks(std::unique_ptr<LinkOpener> opener = std::make_unique<DesktopLinkOpener>(),
                        QObject* parent = nullptr);

  void setOpener(std::unique_ptr<LinkOpener> opener);
  void setAppLinkTests(QList<AppLinkTest> tests) { appLinkTests_ = std::move(tests); }

  [[nodiscard]] Route route(const QString& link) const;
  Outcome openLink(const QString& link, const QObject* context = nullptr, BrowserFailed browserFailed = {});
  // Opens a web link in the browser (a location card's map); other schemes are refused (false).
  bool openUrl(const QUrl& url, const QObject* context = nullptr, BrowserFailed browserFailed = {});

 signals:
  void appLinkRequested(QString link);

 private:
  std::unique_ptr<LinkOpener> opener_;
  QList<AppLinkTest> appLinkTests_;
};

}  // namespace pellumo::desktop
