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
  // What became of a link: handed to the browser or to the application, dropped, refused as a
  // broken link of the application, or not opened because no browser could be started.
  enum class Outcome { Opened, App, Ignored, Invalid, BrowserFailed };
  // Recognises a link of the application carried as a web link (authorisation, invitations).
  using AppLinkTest = std::function<bool(const QString&)>;

  explicit MessageLinks(std::unique_ptr<LinkOpener> opener = std::make_unique<DesktopLinkOpener>(),
                        QObject* parent = nullptr);

  void setOpener(std::unique_ptr<LinkOpener> opener);
  void setAppLinkTests(QList<AppLinkTest> tests) { appLinkTests_ = std::move(tests); }

  [[nodiscard]] Route route(const QString& link) const;
  Outcome openLink(const QString& link);
  // Opens a web link in the browser (a location card's map); other schemes are refused.
  bool openUrl(const QUrl& url);

 signals:
  void appLinkRequested(QString link);

 private:
  std::unique_ptr<LinkOpener> opener_;
  QList<AppLinkTest> appLinkTests_;
};

}  // namespace pellumo::desktop
