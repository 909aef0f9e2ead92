/*
 * Builds the main window: a navigation bar beside a splitter, whose side stack holds the lists and
 * whose main stack holds the pages belonging to them. Tabs switch both stacks through showPages().
 * Below kNarrowWidth one pane shows at a time and listMode_ says which: setListMode() and
 * updateNarrowLayout() apply it, and followMainPane() derives it from whether the main pane is
 * blank. The search in the chats pane calls back into the window through hooks, which the
 * destructor drops first. The constructor's order matters, since later builders use widgets made
 * earlier.
 */
#include "desktop/main/window/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "desktop/settings/local_preferences.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/connection_notice_bar.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/message_hit.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/panel_frame.h"
#include "desktop/ui/corner_mask.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {

namespace {

constexpr int kListMinWidth = 160;
constexpr int kListMaxWidth = 400;
constexpr int kNarrowWidth = 600;
// Qt's own default maximum for a widget's width, so setting it lifts a limit set before.
constexpr int kNoMaxWidth = 16777215;
constexpr int kNavBarWidth = 60;
constexpr int kNavButtonHeight = 36;
// What the side pane needs for names and previews to read; the contacts list may ask for more.
constexpr int kSidePreferredWidth = 260;
const QColor kNavCheckedColor(0x2F, 0x6B, 0xFF);

// The id becomes the button's id in navGroup_, which onNavClicked() and the number shortcuts go
// by; the key gives both tooltip and accessible name.
struct NavRow {
  int id;
  const char* key;
  int icon;
};

// Top to bottom; favourites sit above discover although their id is higher.
constexpr NavRow kNavRows[] = {
    {MainWindow::NavChats, "tab.chats", 5},
    {MainWindow::NavContacts, "tab.contacts", 7},
    {MainWindow::NavFavorites, "me.favorites", 67},
    {MainWindow::NavDiscover, "tab.discover", 11},
};

}  // namespace

// A null window is ignored. show() would leave a minimized window minimized, hence showNormal()
// for that case; the others go through show(), so a maximized window stays maximized.
void showAndRaise(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
  }
  window->raise();
  window->activateWindow();
}

MainWindow::MainWindow(const I18n* i18n, QWidget* parent) : QMainWindow(parent) {
  // An I18n passed in is borrowed and must outlive the window. Without one the window loads its
  // own and keeps it in ownI18n_, so i18n_ is set before the first text is looked up.
  if (!i18n) {
    ownI18n_ = std::make_unique<I18n>();
    ownI18n_->load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n"));
    i18n = ownI18n_.get();
  }
  i18n_ = i18n;

  setWindowTitle(i18n_->tr(QStringLiteral("app.name")));
  // The starting width of 678 shows both panes. The minimum of 424 lies below kNarrowWidth, so the
  // one-pane layout applies from 424 to 599.
  setMinimumSize(424, 444);
  resize(678, 640);
  // Placed by the program rather than later by the window manager: until the window manager has
  // placed a window, Qt takes it for standing at the screen's corner, and a dialog opened over the
  // window just shown (a link's, for one) would go there.
  placeOnFirstShow(this);
  // Cocoa's unified title bar does not exist here: the mouse overrides keep the default handling.

  list_ = new ConversationList(this, i18n_);
  list_->setMinimumWidth(kListMinWidth);
  list_->setMaximumWidth(kListMaxWidth);
  // The contacts list arrives with the contacts area; a plain page holds its place.
  contactsSide_ = new QWidget(this);
  contactsSide_->setObjectName(QStringLiteral("contactsSidePlaceholder"));
  contactsSide_->setMinimumWidth(kListMinWidth);
  contactsSide_->setMaximumWidth(kListMaxWidth);

  sideStack_ = new QStackedWidget(this);
  sideStack_->setMinimumWidth(kListMinWidth);
  sideStack_->setMaximumWidth(kListMaxWidth);
  // buildChatsSide() lays out list_ and hands it to the search, so list_ must exist by now. Index
  // 0 belongs with index 0 of mainStack_ and index 1 with index 1: the tab methods pick both by
  // the same number.
  sideStack_->insertWidget(0, buildChatsSide());
  sideStack_->insertWidget(1, contactsSide_);

  mainStack_ = new QStackedWidget(this);
  mainStack_->insertWidget(0, buildChatArea());
  mainStack_->insertWidget(1, buildContactsArea());

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("mainSplitter"));
  splitter_->setHandleWidth(0);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(sideStack_);
  splitter_->addWidget(mainStack_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({160, 458});
  // Lifts the minimum of the side stack, list_ and contactsSide_ from 160 to 260, so it has to
  // come after these and the splitter are made.
  ensureSideMinWidth(kSidePreferredWidth);

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("mainCentral"));
  central->setAttribute(Qt::WA_StyledBackground);
  auto* panel = new PanelFrame(central);
  panel->setObjectName(QStringLiteral("mainPanel"));
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(0, 4, 4, 4);
  panelLayout->setSpacing(0);
  panelLayout->addWidget(splitter_);
  cornerMask_ = new CornerMask(splitter_, mainStack_);

  auto* centralLayout = new QHBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  centralLayout->addWidget(buildNavBar(), 0);
  centralLayout->addWidget(panel, 1);
  setCentralWidget(central);

  // Must follow buildNavBar(): the number shortcuts are counted from the buttons in navGroup_.
  installShortcuts();

  connect(list_, &ConversationList::conversationActivated, this, [this](const QString& convId) {
    search_->addSearchHistory();
    showConversation(convId);
  });
  connect(list_, &ConversationList::conversationOpenInWindow, this,
          [this](const QString& convId) { openChatWindow(convId); });
  connect(list_, &ConversationList::conversationMenuRequested, this, &MainWindow::showConversationMenu);
  updateNarrowLayout();
}

MainWindow::~MainWindow() {
  // The pane's widgets go after this window's members; their focus changes on the way reach nothing.
  search_->dropHooks();
  // The separate windows have no parent; their destroyed handlers are dropped with this window.
  for (const QPointer<ChatWindow>& window : std::as_const(chatWindows_)) {
    // An entry is null once its window has been destroyed.
    if (window) window->close();
  }
}

// ---- building ----

QWidget* MainWindow::buildNavBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("navBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedWidth(kNavBarWidth);
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(4, 24, 4, 16);
  layout->setSpacing(12);

  navAvatar_ = new QToolButton(bar);
  navAvatar_->setObjectName(QStringLiteral("navAvatar"));
  navAvatar_->setFixedSize(36, 36);
  navAvatar_->setText(QStringLiteral("?"));
  navAvatar_->setToolTip(i18n_->tr(QStringLiteral("tab.me")));
  layout->addWidget(navAvatar_, 0, Qt::AlignHCenter);
  layout->addSpacing(4);
  connect(navAvatar_, &QToolButton::clicked, this, [this] {
    // Tested at the click, so the opener may be set after construction; until then a click does
    // nothing.
    if (profileCardOpener) profileCardOpener(navAvatar_);
  });

  navGroup_ = new QButtonGroup(bar);
  navGroup_->setExclusive(true);
  auto makeButton = [&](int id, const QString& key, int icon, bool checkable) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("navButton"));
    if (checkable) button->setProperty("lineIconFilledOn", true);
    setButtonLineIcon(button, icon, 24, checkable ? kNavCheckedColor : QColor());
    const QString text = i18n_->tr(key);
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setCheckable(checkable);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(kNavButtonHeight);
    // A negative id keeps the button out of the group: the device button takes no part in the
    // exclusive check, sends no idClicked and has a handler of its own.
    if (id >= 0) navGroup_->addButton(button, id);
    layout->addWidget(button);
    return button;
  };
  for (const NavRow& row : kNavRows) makeButton(row.id, QString::fromLatin1(row.key), row.icon, true);
  // A tab shows once its pages are installed: a button that opens nothing looks broken.
  for (int id : {NavFavorites, NavDiscover}) navGroup_->button(id)->hide();
  layout->addStretch(1);
  deviceButton_ = makeButton(-1, QStringLiteral("desktop.mobile"), 54, false);
  connect(deviceButton_, &QToolButton::clicked, this, &MainWindow::showDeviceMenu);
  makeButton(NavMore, QStringLiteral("common.more"), 12, true);

  // Checked before idToggled is connected, so this first check does not reach the handler below.
  navGroup_->button(NavChats)->setChecked(true);
  // The filter serves the double click on the chats button and moves the badges of these two
  // buttons when they are resized.
  navGroup_->button(NavChats)->installEventFilter(this);
  navGroup_->button(NavContacts)->installEventFilter(this);
  // The menu button belongs to the exclusive group and takes the check when clicked. lastNavId_
  // skips it and so still names the tab that was current before the menu.
  connect(navGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && id != NavMore) lastNavId_ = id;
  });
  // idClicked comes from clicks and click(), not from setChecked(), so the tab methods can check
  // their button without being called again.
  connect(navGroup_, &QButtonGroup::idClicked, this, &MainWindow::onNavClicked);
  return bar;
}

QWidget* MainWindow::buildChatsSide() {
  chatsSide_ = new QWidget(this);
  chatsSide_->setObjectName(QStringLiteral("chatsSide"));
  chatsSide_->setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(chatsSide_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  SidePaneSearchHooks hooks;
  hooks.takeShownConversation = [this] {
    // Copied before the pane is blanked, so the id returned is the one that was showing.
    const QString shown = currentConvId_;
    showPlaceholder(QString());
    return shown;
  };
  // Both must hold: no current conversation, and the hint page on top of the chat stack.
  hooks.mainPaneBlank = [this] { return currentConvId_.isEmpty() && chatStack_->currentIndex() == 0; };
  hooks.showConversation = [this](const QString& convId) { showConversation(convId); };
  hooks.openChatWithUser = [this](const QString& userId) { openChatWithUser(userId); };
  hooks.showChatsTab = [this] { showChatsTab(); };
  hooks.applyConversationFilter = [this] { applyConversationFilter(); };
  hooks.titleOf = [this](const QString& convId) { return titleOf(convId); };
  hooks.openHitInPanel = [this](const MessageHit& hit) { locateMessage(hit.convId, hit.seq); };
  hooks.focusConversationList = [this] { list_->setFocus(Qt::ShortcutFocusReason); };
  search_ = new SidePaneSearch(chatsSide_, i18n_, std::move(hooks));
  // While searching, the matching chats take only their rows' height: the results follow them
  // at the top of the pane.
  search_->setConversationList(list_);
  searchField_ = search_->field();
  searchButton_ = search_->searchButton();
  searchSpacer_ = search_->titleSpacer();

  auto* top = new QHBoxLayout;
  top->setContentsMargins(12, 10, 12, 10);
  top->setSpacing(8);
  search_->placeTopBar(top);
  plusButton_ = new QToolButton(chatsSide_);
  plusButton_->setObjectName(QStringLiteral("createGroupButton"));
  setButtonLineIcon(plusButton_, 63, 20);
  plusButton_->setAccessibleName(QStringLiteral("+"));
  plusButton_->setAutoRaise(true);
  top->addWidget(plusButton_);
  connect(plusButton_, &QToolButton::clicked, this, &MainWindow::showPlusMenu);
  outer->addLayout(top);

  notice_ = new QLabel(chatsSide_);
  notice_->setObjectName(QStringLiteral("mainNotice"));
  notice_->setTextFormat(Qt::PlainText);
  notice_->setWordWrap(true);
  notice_->setContentsMargins(12, 4, 12, 4);
  notice_->hide();

  connectionBar_ = new ConnectionNoticeBar(*i18n_, chatsSide_);
  bannerBar_ = new RemoteBannerBar(*i18n_, chatsSide_);
  folderHost_ = new QWidget(chatsSide_);
  folderHost_->setObjectName(QStringLiteral("folderHost"));
  folderHost_->hide();

  auto* body = new QVBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  search_->placeHistory(body);
  body->addWidget(notice_);
  body->addWidget(connectionBar_);
  body->addWidget(bannerBar_);
  body->addWidget(folderHost_);
  body->addWidget(list_, 1);
  search_->placeSections(body);
  // Takes the spare height when the list is held to its rows; while the list can grow, its stretch
  // of 1 wins over this 0.
  body->addStretch(0);
  outer->addLayout(body, 1);
  return chatsSide_;
}

QWidget* MainWindow::buildChatArea() {
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("chatArea"));
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  chatStack_ = new QStackedWidget(area);
  emptyHint_ = new EmptyHint(chatStack_);
  emptyHint_->setLogo(96);
  emptyHint_->setText(i18n_->tr(QStringLiteral("chat.select_hint")));
  chatPanel_ = new ChatPanel(*i18n_, area, false);
  // The hint has to be page 0: mainPaneBlank() and the search's hook read index 0 as no chat open.
  chatStack_->addWidget(emptyHint_);
  chatStack_->addWidget(chatPanel_);
  chatStack_->setCurrentIndex(0);
  layout->addWidget(chatStack_);
  connect(chatPanel_, &ChatPanel::captureSettingsRequested, this, [this] {
    if (settingsOpener) settingsOpener(2);
  });
  // The back button shows in the narrow window, where list mode swaps the chat for the side pane.
  connect(chatPanel_, &ChatPanel::backRequested, this, [this] { setListMode(true); });
  return area;
}

QWidget* MainWindow::buildContactsArea() {
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("chatArea"));
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  contactsStack_ = new QStackedWidget(area);
  auto* hint = new EmptyHint(contactsStack_);
  hint->setObjectName(QStringLiteral("contactEmptyHint"));
  hint->setLogo(96);
  hint->setText(QString());
  // The hint shows no text, so the accessible name carries the words for screen readers.
  hint->setAccessibleName(i18n_->tr(QStringLiteral("contacts.select_hint")));
  // Page 0, which mainPaneBlank() reads as no contact open.
  contactsStack_->addWidget(hint);
  layout->addWidget(contactsStack_);
  return area;
}

void MainWindow::installShortcuts() {
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  // The search field lives in the chats pane, so that tab is brought up before the search opens.
  connect(find, &QShortcut::activated, this, [this] {
    showChatsTab();
    search_->openSearch();
  });

  lockShortcut_ = new QShortcut(this);
  // Application-wide, so the key also works while a separate chat window has the focus; the other
  // shortcuts here belong to this window.
  lockShortcut_->setContext(Qt::ApplicationShortcut);
  connect(lockShortcut_, &QShortcut::activated, this, &MainWindow::lockNowRequested);
  reloadLockShortcut();

  // Ctrl+1 clicks the button with id 0, Ctrl+2 the one with id 1, and so on: the numbers follow
  // the ids, not the places in the bar. The device button is not in the group and gets no number.
  const int count = static_cast<int>(navGroup_->buttons().size());
  for (int i = 0; i < count; ++i) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, i] {
      if (QAbstractButton* button = navGroup_->button(i)) button->click();
    });
  }
}

// ---- tabs and navigation ----

QAbstractButton* MainWindow::navButton(int navId) const { return navGroup_ ? navGroup_->button(navId) : nullptr; }

// The menu entry returns early and leaves the pages as they are. A tab click goes on to
// showTabList(), so in a narrow window it leads to the tab's list even when its main page has
// something open.
void MainWindow::onNavClicked(int id) {
  switch (id) {
    case NavChats: showChatsTab(); break;
    case NavContacts: showContactsTab(); break;
    case NavDiscover: showDiscoverTab(); break;
    case NavFavorites: showFavoritesTab(); break;
    case NavMore: showNavMenu(); return;
    default: return;
  }
  showTabList();
}

void MainWindow::showChatsTab() {
  // A click has checked the button already; callers such as the search hooks and the find shortcut
  // have not.
  if (QAbstractButton* button = navButton(NavChats)) button->setChecked(true);
  showPages(sideStack_->widget(0), mainStack_->widget(0));
}

void MainWindow::showContactsTab() {
  if (QAbstractButton* button = navButton(NavContacts)) button->setChecked(true);
  showPages(sideStack_->widget(1), mainStack_->widget(1));
}

// The badge is a label made on first use as the button's child and found again by its object name.
// A count below 1 hides it but keeps it for later.
void MainWindow::setNavBadge(int navId, int count) {
  QAbstractButton* button = navButton(navId);
  if (!button) return;
  auto* badge = button->findChild<QLabel*>(QStringLiteral("navBadge"));
  if (!badge) {
    badge = new QLabel(button);
    badge->setObjectName(QStringLiteral("navBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // Lets clicks on the badge through to the button under it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (count < 1) {
    badge->hide();
    return;
  }
  badge->setText(badgeText(static_cast<quint64>(count)));
  badge->adjustSize();
  const QSize hint = badge->sizeHint();
  // At least as wide as high, so a single digit gets a square badge: a hint of 7 by 16 becomes 16
  // by 16.
  badge->resize(std::max(hint.width(), hint.height()), hint.height());
  repositionNavBadge(button);
  badge->raise();
  badge->show();
}

// Places the badge just right of the button's middle, or further left if it would stick out. On a
// button 52 wide, a badge of 16 goes to min(32, 36) = 32 and one of 28 to min(32, 24) = 24.
void MainWindow::repositionNavBadge(QAbstractButton* button) {
  auto* badge = button->findChild<QLabel*>(QStringLiteral("navBadge"));
  if (!badge) return;
  // A wide count ("99+") stays inside the button instead of being cut at its edge.
  badge->move(std::min(button->width() / 2 + 6, std::max(0, button->width() - badge->width())), 4);
}

// ---- shortcuts, panes, layout ----

void MainWindow::reloadLockShortcut() {
  // Reads the key afresh on each call. The shortcut is active just when locking is available and
  // the key is not empty, so a change of either one has to come through here.
  const QKeySequence key = lockShortcut();
  lockShortcut_->setKey(key);
  lockShortcut_->setEnabled(lockAvailable_ && !key.isEmpty());
}

void MainWindow::setLockShortcutEnabled(bool available) {
  lockAvailable_ = available;
  reloadLockShortcut();
}

void MainWindow::setCaptureShortcut(const QKeySequence& sequence) {
  captureShortcut_ = sequence;
  chatPanel_->setCaptureShortcut(sequence);
  // Separate chat windows have panels of their own and need the new key too; entries of destroyed
  // windows are null.
  for (const QPointer<ChatWindow>& window : std::as_const(chatWindows_)) {
    if (window) window->panel()->setCaptureShortcut(sequence);
  }
}

void MainWindow::setApiClient(ApiClient* api) { api_ = api; }

void MainWindow::setCompactList(bool compact) { list_->setCompact(compact); }

void MainWindow::setMessageSearchProvider(std::function<QList<MessageHit>(const QString& query)> provider) {
  search_->setMessageSearchProvider(std::move(provider));
}

QString MainWindow::conversationBehindSearch() const { return search_->conversationBehindSearch(); }

// Notices share one label, a line for each, and a text added twice shows twice.
void MainWindow::addNotice(const QString& text) {
  if (text.isEmpty()) return;
  const QString current = notice_->text();
  notice_->setText(current.isEmpty() ? text : current + QLatin1Char('\n') + text);
  notice_->show();
}

// Compares whole lines, so `text` must be a single line as given to addNotice(). Equal lines go
// together, and the label hides when none is left.
void MainWindow::removeNotice(const QString& text) {
  if (text.isEmpty() || notice_->text().isEmpty()) return;
  QStringList lines = notice_->text().split(QLatin1Char('\n'));
  if (lines.removeAll(text) == 0) return;
  notice_->setText(lines.join(QLatin1Char('\n')));
  notice_->setVisible(!lines.isEmpty());
}

QString MainWindow::noticeText() const { return notice_->text(); }

// The width is first clamped to 160 to 400. The minimum can grow but never shrink here: a request
// no larger than the present one changes nothing.
void MainWindow::ensureSideMinWidth(int width) {
  width = std::clamp(width, kListMinWidth, kListMaxWidth);
  if (sideStack_->minimumWidth() >= width) return;
  sideStack_->setMinimumWidth(width);
  list_->setMinimumWidth(width);
  contactsSide_->setMinimumWidth(width);
  const QList<int> sizes = splitter_->sizes();
  // The main pane gives up what the side gains, so the sum stays: 160 and 458 with a width of 260
  // become 260 and 358.
  if (sizes.size() == 2 && sizes[0] < width) splitter_->setSizes({width, std::max(0, sizes[1] + sizes[0] - width)});
}

// Applies the window's width and listMode_ to the panes without changing either. A wide window
// shows both panes whatever listMode_ says; a narrow one shows the side pane in list mode and
// otherwise the main pane with its back button.
void MainWindow::updateNarrowLayout() {
  if (!sideStack_ || !mainStack_ || !chatPanel_) return;
  const bool narrow = width() < kNarrowWidth;
  // The cap of 400 would keep a lone side pane from filling a narrow window of up to 599, so it is
  // lifted for that case and set again afterwards.
  const int maxWidth = narrow && listMode_ ? kNoMaxWidth : kListMaxWidth;
  sideStack_->setMaximumWidth(maxWidth);
  list_->setMaximumWidth(maxWidth);
  contactsSide_->setMaximumWidth(maxWidth);
  fitSidePagesToPane(narrow && listMode_);
  if (!narrow) {
    sideStack_->setVisible(true);
    mainStack_->setVisible(true);
    chatPanel_->setBackButtonVisible(false);
    return;
  }
  sideStack_->setVisible(listMode_);
  mainStack_->setVisible(!listMode_);
  chatPanel_->setBackButtonVisible(true);
}

// A tab's side page may hold a width of its own beside the chat: alone in the narrow window it
// takes the pane's whole width, and gets its own back after.
void MainWindow::fitSidePagesToPane(bool whole) {
  for (int i = 0; i < sideStack_->count(); ++i) {
    QWidget* page = sideStack_->widget(i);
    // updateNarrowLayout() sets this page's maximum itself, so there is no width of its own to put
    // back.
    if (page == contactsSide_) continue;
    // Saved once per narrow spell: on a repeated call the page already has the lifted limit, and
    // saving that would lose its own width.
    if (whole && !sideOwnMaxWidths_.contains(page)) {
      sideOwnMaxWidths_.insert(page, page->maximumWidth());
      page->setMaximumWidth(kNoMaxWidth);
    } else if (!whole && sideOwnMaxWidths_.contains(page)) {
      // take() also removes the entry, so the next narrow spell saves the page's width afresh.
      page->setMaximumWidth(sideOwnMaxWidths_.take(page));
    }
  }
}

// Sets the mode and brings the search, the list's selection and the layout in line with it.
// Turning it on clears the selected row; resizeEvent() selects the open conversation again when
// the window becomes wide.
void MainWindow::setListMode(bool on) {
  listMode_ = on;
  search_->setListMode(on);
  if (on) list_->selectConversation(QString());
  updateNarrowLayout();
  // A turn later: a tab may build its side list only once it is shown.
  if (on && width() < kNarrowWidth && !sideWatchPending_) {
    // Several calls before the timer fires share one watchSideEntries() run, which resets the
    // flag.
    sideWatchPending_ = true;
    QTimer::singleShot(0, this, &MainWindow::watchSideEntries);
  }
}

// A null widget, or one that is not in its stack, leaves that stack as it is. In a narrow window a
// blank main page then brings up the list, while a filled one leaves the mode unchanged.
void MainWindow::showPages(QWidget* side, QWidget* main) {
  if (side && sideStack_->indexOf(side) >= 0) sideStack_->setCurrentWidget(side);
  if (main && mainStack_->indexOf(main) >= 0) mainStack_->setCurrentWidget(main);
  followMainPane(false);
}

void MainWindow::showTabList() {
  if (width() < kNarrowWidth) setListMode(true);
}

// Pages 0 and 1 hold stacks of their own whose index 0 is the empty hint. Pages added after them
// count as filled, and an empty main stack, index -1, counts as blank.
bool MainWindow::mainPaneBlank() const {
  const int page = mainStack_->currentIndex();
  if (page == 0) return chatStack_->currentIndex() == 0;
  if (page == 1) return contactsStack_->currentIndex() == 0;
  return page < 0;
}

// Keeps a narrow window from showing an empty main pane. `chosen` says that an entry of the side
// pane was just picked: that alone leaves list mode here, and just if the main pane then has
// something to show.
void MainWindow::followMainPane(bool chosen) {
  if (width() >= kNarrowWidth) return;
  if (mainPaneBlank()) {
    if (!listMode_) setListMode(true);
    return;
  }
  if (chosen && listMode_) setListMode(false);
}

void MainWindow::watchSideEntries() {
  sideWatchPending_ = false;
  // Searched anew on each run, since lists may have been built since the last one.
  // Qt::UniqueConnection keeps views already connected from calling the slot twice; it needs a
  // member function and does not work with a lambda.
  const QList<QAbstractItemView*> views = sideStack_->findChildren<QAbstractItemView*>();
  for (QAbstractItemView* view : views) {
    connect(view, &QAbstractItemView::clicked, this, &MainWindow::onSideEntryChosen, Qt::UniqueConnection);
    connect(view, &QAbstractItemView::activated, this, &MainWindow::onSideEntryChosen, Qt::UniqueConnection);
  }
  const QList<QAbstractButton*> buttons = sideStack_->findChildren<QAbstractButton*>();
  for (QAbstractButton* button : buttons) {
    // Buttons take part by choice: one that opens a main page must carry this property as true, or
    // its click leaves a narrow window on the list.
    if (!button->property("opensMainPage").toBool()) continue;
    connect(button, &QAbstractButton::clicked, this, &MainWindow::onSideEntryChosen, Qt::UniqueConnection);
  }
}

// Relies on sender(), so it works just as a slot of the entries' signals. It ignores entries
// outside the side page on show and clicks made outside list mode. One choice may send both
// clicked and activated; the second delayed call then finds list mode already off.
void MainWindow::onSideEntryChosen() {
  auto* entry = qobject_cast<QWidget*>(sender());
  QWidget* side = sideStack_->currentWidget();
  if (!entry || !side || !side->isAncestorOf(entry) || !listMode_) return;
  // A turn later, once the tab's own handlers (some of them queued) have shown what was chosen.
  QTimer::singleShot(0, this, [this] { followMainPane(true); });
}

// ---- events ----

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == navButton(NavChats)) {
    showChatsTab();
    showTabList();
    if (list_->isArchiveView()) list_->setArchiveView(false);
    const QString next = list_->nextUnread();
    Q_UNUSED(next);
    // The event stops here, so the button does not handle the second press as well.
    return true;
  }
  if (event->type() == QEvent::Resize) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Resizes go on to the base class after the badge has moved; id() gives -1 for a button
    // outside the group.
    if (button && navGroup_->id(button) >= 0) repositionNavBadge(button);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) { QMainWindow::mousePressEvent(event); }

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) { QMainWindow::mouseDoubleClickEvent(event); }

void MainWindow::showEvent(QShowEvent* event) { QMainWindow::showEvent(event); }

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // This branch covers a narrow window in either mode and a wide one that is not in list mode; in
  // the wide case followMainPane() returns at once.
  if (width() < kNarrowWidth || !listMode_) {
    updateNarrowLayout();
    followMainPane(false);
    return;
  }
  // Reached when a window in list mode grows to 600 or more, say from 590 to 640.
  // setListMode(false) lays out both panes, and the selection that list mode cleared is put back
  // on the open conversation.
  setListMode(false);
  list_->selectConversation(currentConvId_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window and its state alive while hidden, so showAndRaise() can
  // bring it back.
  if (hideOnClose_) {
    event->ignore();
    hide();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace pellumo::desktop
