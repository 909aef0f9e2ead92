// The moments page in the discover tab: its row and dot at the top of the discover list, and the
// page's requests as the window's signals.
#include <QAbstractButton>
#include <QListWidget>
#include <QStackedWidget>

#include "desktop/main/window/main_window.h"
#include "desktop/moments/moment_records.h"
#include "desktop/moments/moments.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kMomentsIcon = 26;
constexpr int kRowIconSize = 20;
constexpr int kDotIcon = 30;
constexpr int kDotSize = 10;

}  // namespace

// Attaches the moments feature to a discover tab that already exists: setDiscoverPages has to have
// stored a QListWidget as the side pane, otherwise this returns without doing anything. Once
// momentsPage_ is set, a further call is ignored, so the row and the connections are not added
// twice.
void MainWindow::setupMoments(Moments* moments, std::function<QString(const QString& userId)> userName,
                              std::function<QString(const QString& fileId)> thumbPath) {
  auto* list = qobject_cast<QListWidget*>(discoverSide_.data());
  if (moments == nullptr || momentsPage_ || list == nullptr) return;
  moments_ = moments;
  auto* page = new MomentsPage(moments, std::move(userName), std::move(thumbPath), *i18n_, mainStack_);
  momentsPage_ = page;
  mainStack_->addWidget(page);
  connect(page, &MomentsPage::composeRequested, this, &MainWindow::momentComposeRequested);
  connect(page, &MomentsPage::noticesRequested, this, &MainWindow::momentNoticesRequested);
  connect(page, &MomentsPage::mediaOpenRequested, this, &MainWindow::momentMediaOpenRequested);

  const QPixmap icon = renderLineIcon(kMomentsIcon, kRowIconSize, themeColor(false).brand, devicePixelRatioF(), false);
  // The row must stay at index 0: updateMomentsDot, momentsDotShown, showDiscoverTab and
  // showMomentsPage all find it by that position.
  list->insertItem(0, new QListWidgetItem(icon, i18n_->tr(QStringLiteral("moment.title"))));
  connect(moments, &Moments::badgeChanged, this, &MainWindow::updateMomentsDot);
  // The row decides which page the tab shows while the tab is up.
  connect(list, &QListWidget::currentRowChanged, this, [this, list](int row) {
    // The list reports row -1 when nothing is current, and item(-1) is null, so the row test has
    // to come before the flags are read.
    if (row < 0 || !(list->item(row)->flags() & Qt::ItemIsSelectable)) return;
    // Without this check a row change made while another tab is up would pull the window over to
    // the discover tab.
    if (sideStack_->currentWidget() == list) showDiscoverTab();
  });
  updateMomentsDot();
  list->setCurrentRow(0);
}

// setupMoments stores a MomentsPage in this pointer, which is what makes the downcast valid;
// before that the result is null.
MomentsPage* MainWindow::momentsPage() const { return static_cast<MomentsPage*>(momentsPage_.data()); }

bool MainWindow::momentsDotShown() const {
  auto* list = qobject_cast<QListWidget*>(discoverSide_.data());
  if (!momentsPage_ || list == nullptr || list->count() == 0) return false;
  // Reads back the pixmap that updateMomentsDot put on the row instead of working the state out
  // again.
  return !trailingIconPixmap(list, list->item(0)).isNull();
}

void MainWindow::updateMomentsDot() {
  auto* list = qobject_cast<QListWidget*>(discoverSide_.data());
  if (!moments_ || !momentsPage_ || list == nullptr || list->count() == 0) return;
  // Each cause counts only while its own preference is on. With three unseen notices, the notice
  // dot switched off and no new moment, the row gets no dot.
  const bool fresh = momentsDotEnabled() && moments_->hasNewMoment();
  const bool notices = momentsNoticeDotEnabled() && moments_->unseenNotices > 0;
  const QPixmap dot = fresh || notices
                          ? renderLineIcon(kDotIcon, kDotSize, themeColor(false).danger, devicePixelRatioF(), true)
                          : QPixmap();
  // A null pixmap stands for no dot, which is also how momentsDotShown reads it.
  setTrailingIcon(list, list->item(0), dot);
}

void MainWindow::showMomentsPage() {
  auto* list = qobject_cast<QListWidget*>(discoverSide_.data());
  // The row is chosen first because showDiscoverTab picks the main page from the list's current
  // row.
  if (momentsPage_ && list) list->setCurrentRow(0);
  showDiscoverTab();
  // Asked for by name: the page itself, not the tab's list.
  followMainPane(true);
}

}  // namespace pellumo::desktop
