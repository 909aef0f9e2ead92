// The discover tab as one widget: the side list (public channels, then the server's links) next
// to the channel search page. The main window may host it whole, or take side() and page() into
// its own side and main stacks; either way the link rows and the link opener live here.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "desktop/settings/oauth_request.h"

class QListWidgetItem;

namespace pellumo::desktop {

class ChannelSearch;
class ChannelSearchPage;
class DiscoverLinks;
class DiscoverSide;
class I18n;

// The item data role that holds a link row's URL.
inline constexpr int kDiscoverLinkUrlRole = Qt::UserRole + 1;

class DiscoverTab : public QWidget {
  Q_OBJECT

 public:
  DiscoverTab(ChannelSearch* search, const I18n& i18n, QWidget* parent = nullptr);

  // Once: keeps the service, rebuilds the link rows now and on every change.
  void setDiscoverLinks(DiscoverLinks* links);
  // Each time the tab is shown: fetches the links again and puts the focus into the search box.
  void showTab();
  // Links from elsewhere (a chat): authorisation, group invite, channel invite.
  bool joinByLink(const QString& text);

  [[nodiscard]] DiscoverSide* side() const { return side_; }
  [[nodiscard]] ChannelSearchPage* page() const { return page_; }

  void rebuildLinkRows();
  // A link row opens its https URL outside the program; page rows open nothing.
  void openItem(QListWidgetItem* item);

 signals:
  void conversationRequested(const QString& convId);
  void oauthRequested(const pellumo::desktop::OAuthRequest& request);

 private:
  void onRowChanged(int row);

  const I18n& i18n_;
  DiscoverSide* side_ = nullptr;
  ChannelSearchPage* page_ = nullptr;
  QPointer<DiscoverLinks> links_;
  int lastPageRow_ = 0;
};

}  // namespace pellumo::desktop
