// The pages of the other tabs as the window hosts them, the own name and avatar, and the friend
// and group data the contacts list and the search read.
#include <QAbstractButton>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "desktop/directory/avatar_images.h"
#include "desktop/directory/group_grid.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

// A name of nothing but spaces is ignored, so the previous name, letter and tooltip stay.
void MainWindow::setSelfName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return;
  selfName_ = trimmed;
  // Takes a whole grapheme and not the first QChar, which could cut a surrogate pair in half.
  ownLetter_ = firstGrapheme(trimmed).toUpper();
  // Qt renders a tooltip that looks like markup as rich text, so the name is converted before it
  // is set.
  navAvatar_->setToolTip(plainToRichText(trimmed));
  refreshNavAvatar();
}

void MainWindow::setSelfAvatar(const QString& ownerId) {
  ownAvatarId_ = ownerId;
  // This method may run again with another id; the unique connection keeps repeated calls from
  // stacking up refreshes. Qt supports that flag for member functions, not for lambdas.
  static_cast<void>(connect(AvatarImages::instance(), &AvatarImages::changed, this,
                            &MainWindow::scheduleNavAvatarRefresh, Qt::UniqueConnection));
  refreshNavAvatar();
}

// Avatars arrive in bursts at start; one repaint per event-loop turn is enough.
void MainWindow::scheduleNavAvatarRefresh() {
  // Of five changes in one event-loop turn, the first starts the timer and the other four return
  // here.
  if (navAvatarPending_) return;
  navAvatarPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the refresh, so a change reported during it can schedule another one.
    navAvatarPending_ = false;
    refreshNavAvatar();
  });
}

// Shows the picture when there is one and otherwise the letter from setSelfName, or "?" while no
// name is known. Icon and text are both set on either path, so nothing of the former state remains
// on the button.
void MainWindow::refreshNavAvatar() {
  QPixmap pixmap;
  if (!ownAvatarId_.isEmpty()) pixmap = AvatarImages::instance()->avatar(ownAvatarId_, 36, devicePixelRatioF(), 6);
  if (pixmap.isNull()) {
    navAvatar_->setIcon(QIcon());
    navAvatar_->setText(ownLetter_.isEmpty() ? QStringLiteral("?") : ownLetter_);
    return;
  }
  navAvatar_->setIcon(QIcon(pixmap));
  navAvatar_->setIconSize(QSize(36, 36));
  navAvatar_->setText(QString());
}

// Copies the book, so later changes to the caller's object show up only after another call.
void MainWindow::setContactIndex(const ContactBook& book) { setContactIndex(std::make_shared<const ContactBook>(book)); }

void MainWindow::setContactIndex(std::shared_ptr<const ContactBook> book) {
  // isContact dereferences friends_ without a test, so a null book is refused and the previous one
  // kept.
  if (!book) return;
  friends_ = std::move(book);
  search_->setSelfUserId(selfId_);
  search_->setContacts(friends_);
}

bool MainWindow::isContact(const QString& userId) const { return friends_->find(userId.toStdString()) != nullptr; }

// Keeps both lists, but passes only the groups to the search.
void MainWindow::setGroupsAndChannels(const QList<ConversationRow>& groups, const QList<ConversationRow>& channels) {
  groupRows_ = groups;
  channelRows_ = channels;
  search_->setSearchGroups(groupRows_);
}

// Each argument is handled on its own: a null one, or one already in its stack, is skipped. The
// positions matter, since showContactsPage selects pages by index.
void MainWindow::setContactsPages(QWidget* sideList, QWidget* detail, QWidget* newFriends) {
  if (sideList && sideStack_->indexOf(sideList) < 0) {
    QWidget* old = contactsSide_;
    // Read before the stack changes: inserting shifts the current index, and removing the widget
    // on show makes the stack choose another. The new list is therefore selected explicitly below
    // if the old one was up.
    const bool shown = sideStack_->currentIndex() == 1;
    sideStack_->insertWidget(1, sideList);
    sideStack_->removeWidget(old);
    // removeWidget only takes the widget out of the stack and does not delete it.
    old->deleteLater();
    contactsSide_ = sideList;
    contactsSide_->setMinimumWidth(sideStack_->minimumWidth());
    contactsSide_->setMaximumWidth(sideStack_->maximumWidth());
    if (shown) sideStack_->setCurrentIndex(1);
  }
  if (detail && contactsStack_->indexOf(detail) < 0) contactsStack_->insertWidget(1, detail);
  // Needs two pages in place, because insertWidget appends when the index is past the end. With
  // one page, the new friends page would land at 1 instead of 2.
  if (newFriends && contactsStack_->indexOf(newFriends) < 0 && contactsStack_->count() >= 2)
    contactsStack_->insertWidget(2, newFriends);
}

void MainWindow::showContactsPage(int page, const QString& userId) {
  // An unknown page falls back to 0, and then neither signal below is sent.
  if (page < 0 || page >= contactsStack_->count()) page = 0;
  contactsStack_->setCurrentIndex(page);
  // The pane follows only while the contacts area is the main page in front; otherwise just the
  // inner page changes.
  if (mainStack_->currentWidget() == contactsStack_->parentWidget()) followMainPane(page != 0);
  if (page == 1 && !userId.isEmpty()) emit contactShown(userId);
  if (page == 2) emit newFriendsOpened();
}

void MainWindow::setMePages(QWidget* side, QWidget* detail) {
  // The two pages come as a pair, and the first pair stays.
  if (meSide_ || !side || !detail) return;
  meSide_ = side;
  meDetail_ = detail;
  // Inserting at 2 moves later pages along, which does no harm to the discover and favorites pages
  // because they are shown by widget, not by index.
  sideStack_->insertWidget(2, side);
  mainStack_->insertWidget(2, detail);
}

void MainWindow::showMePages() {
  // The pages are built on first use. The builder has to call setMePages; if meSide_ is still
  // unset afterwards, the tab is not shown.
  if (!meSide_ && mePagesBuilder) mePagesBuilder();
  if (!meSide_) return;
  lastNavId_ = NavMore;
  if (QAbstractButton* button = navButton(NavMore)) button->setChecked(true);
  showPages(meSide_, meDetail_);
  // Reached only from the profile card, which stands for the tab's navigation.
  showTabList();
}

void MainWindow::setDiscoverPages(QWidget* side, QWidget* main) {
  if (discoverMain_ || !side || !main) return;
  discoverSide_ = side;
  discoverMain_ = main;
  sideStack_->addWidget(side);
  mainStack_->addWidget(main);
  // The navigation button is revealed only here, once there are pages behind it.
  if (QAbstractButton* button = navButton(NavDiscover)) button->show();
}

void MainWindow::showDiscoverTab() {
  if (!discoverMain_) return;
  if (QAbstractButton* button = navButton(NavDiscover)) button->setChecked(true);
  auto* list = qobject_cast<QListWidget*>(discoverSide_.data());
  // Row 0 means the moments page only after setupMoments has inserted its row; until then every
  // row belongs to discoverMain_.
  const bool moments = momentsPage_ && list && list->currentRow() == 0;
  showPages(discoverSide_, moments ? momentsPage_.data() : discoverMain_.data());
  if (tabShown) tabShown(NavDiscover);
}

// Accepts one complete pair, like setDiscoverPages, and reveals the navigation button with it.
void MainWindow::setFavoritesPages(QWidget* side, QWidget* main) {
  if (favoritesMain_ || !side || !main) return;
  favoritesSide_ = side;
  favoritesMain_ = main;
  sideStack_->addWidget(side);
  mainStack_->addWidget(main);
  if (QAbstractButton* button = navButton(NavFavorites)) button->show();
}

void MainWindow::showFavoritesTab() {
  if (!favoritesMain_) return;
  if (QAbstractButton* button = navButton(NavFavorites)) button->setChecked(true);
  lastNavId_ = NavFavorites;
  showPages(favoritesSide_, favoritesMain_);
  if (tabShown) tabShown(NavFavorites);
}

// Stores the reload callback without running it. When the pages are already set, a later call is
// dropped together with its callback.
void MainWindow::setFilesPages(QWidget* side, QWidget* main, std::function<void()> reload) {
  if (filesMain_ || !side || !main) return;
  filesSide_ = side;
  filesMain_ = main;
  filesReload_ = std::move(reload);
  sideStack_->addWidget(side);
  mainStack_->addWidget(main);
}

}  // namespace pellumo::desktop
