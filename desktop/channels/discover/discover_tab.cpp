/*
 * Puts the side list beside the channel search page and keeps the rows for the server's links
 * below the fixed row. Clicks and activations in the side list go to openItem(), row changes to
 * onRowChanged(), and the page's own signals are passed on. The selectable flag tells page rows
 * from link and spacer rows, both when rows are rebuilt and when the current row changes.
 */
#include "desktop/channels/discover/discover_tab.h"

#include <QHBoxLayout>
#include <QListWidgetItem>
#include <QSignalBlocker>
#include <QUrl>

#include "desktop/channels/discover/channel_search_page.h"
#include "desktop/channels/discover/discover_links.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/invite/external_url_opener.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/link_notice.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kIconSize = 20;
constexpr int kChannelsIcon = 11;
constexpr int kLinkIcon = 31;
constexpr int kSideWidth = 250;

}  // namespace

DiscoverTab::DiscoverTab(ChannelSearch* search, const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  side_ = new DiscoverSide(i18n_, this);
  side_->setFixedWidth(kSideWidth);
  side_->setIconSize(QSize(kIconSize, kIconSize));
  // Relies on the row that the DiscoverSide constructor adds.
  side_->item(0)->setIcon(renderLineIcon(kChannelsIcon, kIconSize, themeColor(false).brand, devicePixelRatioF(), false));
  page_ = new ChannelSearchPage(search, i18n_, this);
  layout->addWidget(side_);
  layout->addWidget(page_, 1);

  connect(side_, &QListWidget::currentRowChanged, this, &DiscoverTab::onRowChanged);
  connect(side_, &QListWidget::itemClicked, this, &DiscoverTab::openItem);
  connect(side_, &QListWidget::itemActivated, this, &DiscoverTab::openItem);
  connect(page_, &ChannelSearchPage::conversationRequested, this, &DiscoverTab::conversationRequested);
  connect(page_, &ChannelSearchPage::oauthRequested, this, &DiscoverTab::oauthRequested);
}

void DiscoverTab::setDiscoverLinks(DiscoverLinks* links) {
  // Later services are ignored for as long as the first one lives.
  if (links == nullptr || !links_.isNull()) return;
  links_ = links;
  connect(links, &DiscoverLinks::changed, this, &DiscoverTab::rebuildLinkRows);
  rebuildLinkRows();
}

void DiscoverTab::showTab() {
  if (!links_.isNull()) links_->refresh();
  page_->focusInput();
}

bool DiscoverTab::joinByLink(const QString& text) { return page_->joinByLink(text); }

void DiscoverTab::rebuildLinkRows() {
  // Changing rows can move the current row; unblocked, that would reach onRowChanged() and pull
  // the focus into the search box.
  const QSignalBlocker blocker(side_);
  // Runs from the end so that removing a row does not shift those still to be visited. takeItem()
  // gives up ownership, hence the delete.
  for (int row = side_->count() - 1; row >= 0; --row) {
    if (!(side_->item(row)->flags() & Qt::ItemIsSelectable)) delete side_->takeItem(row);
  }
  if (links_.isNull() || links_->links().isEmpty()) return;
  auto* spacer = new QListWidgetItem(side_);
  spacer->setFlags(Qt::NoItemFlags);
  spacer->setSizeHint(QSize(0, 8));
  const QPixmap icon = renderLineIcon(kLinkIcon, kIconSize, themeColor(false).brand, devicePixelRatioF(), false);
  for (const DiscoverLink& link : links_->links()) {
    auto* item = new QListWidgetItem(icon, link.titleFor(i18n_.language), side_);
    // Enabled but not selectable: the row can be clicked, yet the next rebuild recognises it as a
    // link row and removes it.
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(kDiscoverLinkUrlRole, link.url);
    item->setToolTip(plainToRichText(link.url.toString()));
  }
}

void DiscoverTab::openItem(QListWidgetItem* item) {
  if (item == nullptr) return;
  const QUrl url = item->data(kDiscoverLinkUrlRole).toUrl();
  // The page row and the spacer carry no URL under this role, so they stop here.
  if (url.isEmpty()) return;
  if (!ExternalUrlOpener::isAllowed(url)) return;
  const auto tell = [this] { showLinkNotice(this, i18n_, QStringLiteral("common.browser_failed")); };
  if (!ExternalUrlOpener::open(url, this, tell)) tell();
}

void DiscoverTab::onRowChanged(int row) {
  // The row is -1 when nothing is current, and item() would then return null.
  if (row < 0) return;
  QListWidgetItem* item = side_->item(row);
  if (item->flags() & Qt::ItemIsSelectable) {
    lastPageRow_ = row;
    page_->focusInput();
    return;
  }
  // Link and spacer rows never stay current: the page that was shown stays.
  const QSignalBlocker blocker(side_);
  // With signals blocked, going back does not run this slot again, so the search box does not take
  // the focus.
  side_->setCurrentRow(lastPageRow_);
}

}  // namespace pellumo::desktop
