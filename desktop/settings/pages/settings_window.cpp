/*
 * Builds the settings window: a column of tabs on the left, and a stack with one scrolling page
 * per tab on the right. A tab's number is at once its index in kTabs, its row in the list, its
 * page in the stack and its place in pageLayouts_, so these must stay in the same order. Changing
 * the current row switches the page and emits tabShown. The window itself fills in only the
 * account card; other content comes in through addToTab. The size is fixed for the user but
 * recomputed by fitPageWidth when the window is shown or a widget is added while it is visible.
 */
#include "desktop/settings/pages/settings_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/my_profile.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/platform_window_hooks.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {
namespace {

// Height kept free above the tabs; on macOS the same strip is where the window can be dragged.
constexpr int kTitleStrip = 40;
constexpr int kPageWidth = 480;
constexpr int kHeight = 560;

struct Tab {
  const char* key;
  int icon;
};
// Keep kTabCount in step with this table: an extra entry does not compile, but a missing one would
// leave a null key. The numbers select the glyph drawn by renderLineIcon.
constexpr Tab kTabs[SettingsWindow::kTabCount] = {
    {"settings.tab_account", 6}, {"me.general", 75}, {"shortcuts.title", 76}, {"settings.tab_notify", 77}, {"me.about", 78},
};

}  // namespace

// Only the height counts, over the whole width of the window: y = 39 is inside, y = 40 is not.
bool isInTitleStrip(const QPoint& position) { return position.y() < kTitleStrip; }

SettingsWindow::SettingsWindow(MyProfile* profile, const I18n& i18n, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      profile_(profile),
      i18n_(&i18n) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(i18n.tr(QStringLiteral("me.settings")));
  // A provisional size of 640 by 560, replaced below once the tab titles have been measured.
  setFixedSize(160 + kPageWidth, kHeight);
  // Only the macOS build draws into the title bar; everywhere else the ordinary one shows.
  if (QGuiApplication::platformName() == QLatin1String("cocoa")) {
    setWindowFlag(static_cast<Qt::WindowType>(0x00400000), true);
    setWindowFlag(static_cast<Qt::WindowType>(0x00800000), true);
    // The content is meant to reach up under the title bar; the tab column keeps its own distance
    // through its top margin.
    setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
    nativeTitleBar_ = true;
  }
  placeOnFirstShow(this);

  side_ = new QWidget(this);
  side_->setObjectName(QStringLiteral("chatsSide"));
  side_->setAttribute(Qt::WA_StyledBackground);
  side_->setFixedWidth(160);
  tabs_ = new QListWidget(side_);
  tabs_->setObjectName(QStringLiteral("conversationList"));
  tabs_->setProperty("chatList", true);
  tabs_->setProperty("settingsTabs", true);
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabs_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const Tab& tab : kTabs) {
    auto* item = new QListWidgetItem(i18n.tr(QLatin1String(tab.key)), tabs_);
    item->setSizeHint(QSize(0, 40));
  }
  tabs_->setIconSize(QSize(16, 16));
  refreshTabIcons();

  // The style sheet may change the list's font. Without polishing first, the titles would be
  // measured in the wrong font and the column could come out too narrow.
  tabs_->ensurePolished();
  const QFontMetrics metrics(tabs_->font());
  int widest = 0;
  for (int row = 0; row < tabs_->count(); ++row) widest = qMax(widest, metrics.horizontalAdvance(tabs_->item(row)->text()));
  // Leaves 64 pixels beyond the widest title and keeps the column between 160 and 240: a title of
  // 70 gives 134, raised to 160; 120 gives 184; 200 gives 264, cut to 240.
  const int columnWidth = qBound(160, widest + 64, 240);
  side_->setFixedWidth(columnWidth);
  setFixedSize(columnWidth + kPageWidth, kHeight);

  auto* sideLayout = new QVBoxLayout(side_);
  sideLayout->setContentsMargins(0, kTitleStrip, 0, 0);
  sideLayout->addWidget(tabs_, 1);

  stack_ = new QStackedWidget(this);
  for (int tab = 0; tab < kTabCount; ++tab) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(38, tab == 2 ? 40 : 48, 40, 24);
    layout->setSpacing(tab == 0 ? 0 : 24);
    // The closing stretch pushes the page's content to the top. It must remain the last item,
    // because addToTab inserts just before it.
    layout->addStretch(1);
    pageLayouts_ << layout;
    auto* area = new QScrollArea(stack_);
    area->setObjectName(QStringLiteral("settingsScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page was created without a parent; the scroll area takes ownership of it here.
    area->setWidget(page);
    if (OverlayScrollBar* bar = installOverlayScrollBar(area, 64)) bar->setAutoHide(true);
    stack_->addWidget(area);
  }
  // Has to come after the loop, since the card goes in through addToTab and needs pageLayouts_,
  // and before refreshAccount, which writes to the labels made here.
  buildAccountCard();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(side_);
  layout->addWidget(stack_, 1);

  // A click below the last tab would clear the highlight while its page stays: the shown tab keeps it.
  connect(tabs_, &QListWidget::itemSelectionChanged, this, [this] {
    if (tabs_->selectedItems().isEmpty() && tabs_->currentItem() != nullptr) tabs_->currentItem()->setSelected(true);
  });
  connect(tabs_, &QListWidget::currentRowChanged, this, [this](int row) {
    // The list reports row -1 when it has no current item; the page shown then stays.
    if (row < 0) return;
    stack_->setCurrentIndex(row);
    emit tabShown(row);
  });
  if (profile_) connect(profile_, &MyProfile::changed, this, &SettingsWindow::refreshAccount);
  refreshAccount();
  if (tabs_->currentRow() != 0) {
    tabs_->setCurrentRow(0);
  } else {
    emit tabShown(0);
  }
}

// Builds the card empty; refreshAccount supplies the avatar and the texts. The logout button only
// forwards its click as logoutRequested, so the owner carries out the logout.
void SettingsWindow::buildAccountCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("settingsAccount"));
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(0);
  cardLayout->addWidget(settingsGroupHead(i18n_->tr(QStringLiteral("settings.group_account")), card));

  avatar_ = new QLabel(card);
  avatar_->setObjectName(QStringLiteral("contactAvatar"));
  avatar_->setFixedSize(36, 36);
  avatar_->setAlignment(Qt::AlignCenter);
  // A long name or ID ends in "…" beside the logout button instead of widening the page.
  nameLabel_ = new ElidingLabel(card);
  nameLabel_->setObjectName(QStringLiteral("deviceName"));
  nameLabel_->setTextFormat(Qt::PlainText);
  subLabel_ = new ElidingLabel(card);
  subLabel_->setObjectName(QStringLiteral("contactSub"));
  subLabel_->setTextFormat(Qt::PlainText);
  subLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  logoutButton_ = new QPushButton(i18n_->tr(QStringLiteral("settings.logout")), card);
  logoutButton_->setObjectName(QStringLiteral("settingsLogout"));
  logoutButton_->setCursor(Qt::PointingHandCursor);
  connect(logoutButton_, &QPushButton::clicked, this, &SettingsWindow::logoutRequested);

  // The name and the ID start beside the avatar, Latin names in a right-to-left page too.
  alignToLeadingEdge(nameLabel_);
  alignToLeadingEdge(subLabel_);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  text->addStretch();
  text->addWidget(nameLabel_);
  text->addWidget(subLabel_);
  text->addStretch();
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addWidget(avatar_);
  line->addLayout(text, 1);
  line->addWidget(logoutButton_, 0, Qt::AlignVCenter);
  QWidget* row = settingsRow(line, card);
  row->layout()->setContentsMargins(0, 0, 0, 0);
  row->setMinimumHeight(64);
  cardLayout->addWidget(row);
  addToTab(0, card);
}

// Appends a widget to a page, above the closing stretch: with only the stretch present the index
// is 0, with one widget before it 1. A tab out of range or a null widget is ignored. The widget's
// own vertical stretch is passed on, so one that asks for height can share the spare space with
// the closing stretch.
void SettingsWindow::addToTab(int tab, QWidget* widget) {
  if (tab < 0 || tab >= kTabCount || widget == nullptr) return;
  QVBoxLayout* layout = pageLayouts_.at(tab);
  widget->setParent(layout->parentWidget());
  layout->insertWidget(layout->count() - 1, widget, widget->sizePolicy().verticalStretch());
  // setParent hides a widget, so it has to be shown again explicitly.
  widget->show();
  // A hidden window needs no refit here, because showEvent does it.
  if (isVisible()) fitPageWidth();
}

void SettingsWindow::selectTab(int tab) {
  if (tab < 0 || tab >= kTabCount) return;
  // The list emits nothing when the row stays the same, so tabShown is sent by hand; listeners
  // thus hear of each valid request, even for the tab already shown.
  if (tabs_->currentRow() == tab) {
    emit tabShown(tab);
    return;
  }
  tabs_->setCurrentRow(tab);
}

void SettingsWindow::openTab(int tab) {
  selectTab(tab);
  show();
  // show() alone would leave a window that is already open behind the others.
  raise();
  activateWindow();
}

int SettingsWindow::currentTab() const { return tabs_->currentRow(); }

// Returns the full texts, not the versions shortened to fit the card.
QStringList SettingsWindow::accountTexts() const { return {nameLabel_->fullText(), subLabel_->fullText()}; }

QStringList SettingsWindow::tabTitles() const {
  QStringList titles;
  for (int row = 0; row < tabs_->count(); ++row) titles << tabs_->item(row)->text();
  return titles;
}

// Works without a profile too: an empty OwnProfile then yields the translated placeholders for
// name and username. The name placeholder is passed to the avatar as well, so both agree.
void SettingsWindow::refreshAccount() {
  const OwnProfile empty;
  const OwnProfile& own = profile_ ? profile_->profile() : empty;
  const QString name = own.nickname.isEmpty() ? i18n_->tr(QStringLiteral("contacts.unnamed")) : own.nickname;
  const QString user = own.username.isEmpty() ? i18n_->tr(QStringLiteral("me.username_unset")) : own.username;
  bindAvatar(avatar_, own.id, name, 8);
  nameLabel_->setFullText(name);
  subLabel_->setFullText(i18n_->tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), user}}));
}

// Icons are pixmaps drawn in the palette's text colour at the current pixel ratio, so they do not
// follow a change of theme or screen by themselves; changeEvent calls this again. The selected
// state gets its own white pixmap.
void SettingsWindow::refreshTabIcons() {
  const QColor text = tabs_->palette().color(QPalette::Text);
  const qreal dpr = devicePixelRatioF();
  const int rows = qMin(tabs_->count(), kTabCount);
  for (int row = 0; row < rows; ++row) {
    QIcon icon;
    icon.addPixmap(renderLineIcon(kTabs[row].icon, 16, text, dpr, false), QIcon::Normal, QIcon::Off);
    icon.addPixmap(renderLineIcon(kTabs[row].icon, 16, Qt::white, dpr, false), QIcon::Selected, QIcon::Off);
    tabs_->item(row)->setIcon(icon);
  }
}

void SettingsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Change events already arrive while the constructor runs, for instance from setting the window
  // title, before the tabs exist.
  if (!tabs_) return;
  // A move to a screen of another pixel ratio arrives as ScreenChangeInternal on this Qt.
  const auto type = event->type();
  if (type == QEvent::PaletteChange || type == QEvent::StyleChange || type == QEvent::ScreenChangeInternal)
    refreshTabIcons();
}

// The pages keep their width unless one needs more (a long translation of a drop-down's choice):
// then the window widens as far as its screen allows rather than cut or scroll that page sideways.
void SettingsWindow::fitPageWidth() {
  // Takes the largest minimum width among all pages, not just the current one, so switching tabs
  // does not resize the window.
  int widest = kPageWidth;
  for (int index = 0; index < stack_->count(); ++index) {
    auto* area = qobject_cast<QScrollArea*>(stack_->widget(index));
    if (area != nullptr && area->widget() != nullptr) widest = std::max(widest, area->widget()->minimumSizeHint().width());
  }
  // The screen caps the width, but not below kPageWidth. With a 184 pixel column and a page
  // needing 530, the window becomes 714 wide; on a screen with 700 available, the page gets 516.
  // With 600 available, the page still keeps 480.
  if (const QScreen* shown = screen()) widest = std::min(widest, std::max(kPageWidth, shown->availableGeometry().width() - side_->width()));
  if (width() != side_->width() + widest) setFixedSize(side_->width() + widest, kHeight);
}

void SettingsWindow::showEvent(QShowEvent* event) {
  // Fitted before the native calls below, so that they work on the final size. This runs on each
  // show, which also picks up widgets added while the window was hidden.
  fitPageWidth();
  QWidget::showEvent(event);
  if (!nativeTitleBar_) return;
  (void)hideNativeTitleText(this);
  prepareNativeSettingsWindow(this);
  positionNativeWindowButtons(this, QPointF(19, 19.5), 18);
}

void SettingsWindow::mousePressEvent(QMouseEvent* event) {
  // Reached only by presses that no child widget has handled. If there is no native window yet, or
  // the platform declines the move, the press falls through to the ordinary handling.
  if (nativeTitleBar_ && event->button() == Qt::LeftButton && isInTitleStrip(event->position().toPoint()) &&
      windowHandle() && windowHandle()->startSystemMove()) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace pellumo::desktop
