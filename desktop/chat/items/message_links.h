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
  enum class Route { Ignore, App, Browser };
  // Recognises a link of the application carried as a web link (authorisation, invitations).
  using AppLinkTest = std::function<bool(const QString&)>;

  explicit MessageLinks(std::unique_ptr<LinkOpener> opener = std::make_unique<DesktopLinkOpener>(),
                        QObject* parent = nullptr);

  void setOpener(std::unique_ptr<LinkOpener> opener);
  void setAppLinkTests(QList<AppLinkTest> tests) { appLinkTests_ = std::move(tests); }

  [[nodiscard]] Route route(const QString& link) const;
  void openLink(const QString& link);
  // Opens a web link in the browser (a location card's map); other schemes are refused.
  bool openUrl(const QUrl& url);

 signals:
  void appLinkRequested(QString link);

 private:
  std::unique_ptr<LinkOpener> opener_;
  QList<AppLinkTest> appLinkTests_;
};

}  // namespace pellumo::desktop
