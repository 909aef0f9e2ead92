/*
 * Builds the sticker popup around one shared official catalog and the account's saved stickers.
 * Choosing a tab, or a change in the saved list, leads to refresh, which drops the cells, sets the
 * counts and sizes and has fillVisible make buttons for the rows near the viewport; scrolling
 * calls fillVisible again, and the tab strip works the same way through fillTabs. Thumbnails come
 * from a cache shared by all panels or from a background load. A pick emits its signal and then
 * closes the panel, which deletes itself.
 */
#include "desktop/favorites/sticker_panel.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "desktop/favorites/stickers.h"
#include "desktop/host/text_bounds.h"
#include "desktop/remote/sticker_pack.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

namespace {

constexpr int kTabButtonSize = 40;
constexpr int kTabSpacing = 4;
constexpr int kCoverSize = 32;
constexpr int kHintWidth = 432;
// Compared with the number of stickers, not of rows: up to 18 stickers, three rows of six, the
// grid is as high as its rows.
constexpr int kFullRows = 18;
// Between two buttons of the grid: a row is a button and this.
constexpr int kCellSpacing = StickerPanel::kRowHeight - StickerPanel::kButtonSize;

// One catalog for all panels, created empty on first use. It can be replaced while a panel is
// open, so indexes into it are checked against its current size.
ActiveStickerPack& catalog() {
  static ActiveStickerPack pack;
  return pack;
}

bool hasCatalog() { return !catalog().groups.isEmpty() && !catalog().folder.isEmpty(); }

QString officialPath(const QString& file) { return catalog().folder + u'/' + file; }

// Entries are inserted at the default cost of 1, so this is a number of pictures; beyond it QCache
// drops the least recently used.
constexpr int kThumbnailCacheSize = 300;

// Panels rebuild their grids on every tab switch and list change: thumbnails are decoded once per
// file version (path, size, modification time).
QCache<QString, QImage>& thumbnailCache() {
  static QCache<QString, QImage> cache(kThumbnailCacheSize);
  return cache;
}

// A rewritten file gets a new key through its size or time, and its old thumbnail simply ages out
// of the cache.
QString thumbnailKey(const QString& path, int side) {
  const QFileInfo info(path);
  return QStringLiteral("%1|%2|%3|%4").arg(path).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()).arg(side);
}

// The buttons of places first to last, made when missing; the others go (a button may be the
// sender of the click that led here).
void keepButtons(QMap<int, QToolButton*>& buttons, int first, int last, const std::function<QToolButton*(int)>& make) {
  // With buttons 0 to 11 and a new range of 6 to 17, 0 to 5 go, 6 to 11 stay as they are and 12 to
  // 17 are made. Kept buttons are not updated, so a caller whose content has changed must clear
  // the map first.
  for (auto it = buttons.begin(); it != buttons.end();) {
    if (it.key() >= first && it.key() <= last) {
      ++it;
      continue;
    }
    // Deletion waits for the event loop, so the button is hidden now to leave the view at once.
    it.value()->hide();
    it.value()->deleteLater();
    it = buttons.erase(it);
  }
  for (int i = first; i <= last; ++i)
    if (!buttons.contains(i)) buttons.insert(i, make(i));
}

QImage keepThumbnail(const QString& key, const QImage& decoded, int side) {
  // A failed decode is not cached, so the next button made for the file tries again.
  if (decoded.isNull()) return decoded;
  const QImage image = decoded.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // The cache owns the inserted copy and may evict it later, so callers get the image by value.
  thumbnailCache().insert(key, new QImage(image));
  return image;
}

}  // namespace

QToolButton* makeStickerButton(QWidget* parent, const QString& path, const QString& fallback) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(StickerPanel::kButtonSize, StickerPanel::kButtonSize);
  button->setAutoRaise(true);
  button->setIconSize(QSize(StickerPanel::kThumbSize, StickerPanel::kThumbSize));
  button->setText(fallback);
  if (path.isEmpty()) return button;
  constexpr int side = StickerPanel::kThumbSize;
  // Taken before loading, so the thumbnail is filed under the file version seen when the button
  // was made.
  const QString key = thumbnailKey(path, side);
  const auto show = [button](const QImage& image) {
    if (image.isNull()) return;
    button->setText(QString());
    button->setIcon(QPixmap::fromImage(image));
  };
  // The pointer belongs to the cache and is used right here, before another insert could evict the
  // image.
  if (const QImage* hit = thumbnailCache().object(key)) {
    show(*hit);
    return button;
  }
  // A sticker is whatever its sender made: a large one is decoded on a worker meanwhile.
  (void)PictureLoader::shared().load(path, PictureRequest::within(QSize(side, side)), button,
                                     [key, show](const PictureLoader::Loaded& loaded) {
                                       show(keepThumbnail(key, loaded.image, side));
                                     });
  return button;
}

// Takes effect in full for panels made later: the tab strip is built in the constructor, so an
// open panel without one does not gain it.
void StickerPanel::setOfficialCatalog(const ActiveStickerPack& pack) { catalog() = pack; }

StickerPanel::StickerPanel(Stickers* stickers, LocalPath localStickerPath, const I18n& i18n, QWidget* parent)
    : QFrame(parent, Qt::Popup), stickers_(stickers), localStickerPath_(std::move(localStickerPath)), i18n_(i18n) {
  setObjectName(QStringLiteral("emojiPanel"));
  // Closing deletes the panel, so it has to be created with new, and nothing may touch it once a
  // close has been processed.
  setAttribute(Qt::WA_DeleteOnClose);

  title_ = new QLabel(i18n.tr(QStringLiteral("sticker.title")), this);
  title_->setObjectName(QStringLiteral("emojiSection"));
  emptyHint_ = new QLabel(i18n.tr(QStringLiteral("sticker.empty")), this);
  emptyHint_->setObjectName(QStringLiteral("contactSub"));
  emptyHint_->setWordWrap(true);
  emptyHint_->setFixedWidth(kHintWidth);

  // The grid's buttons are placed by hand, for the rows in view only: the body is as high as every
  // row would make it.
  auto* body = new QWidget;
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll_->setWidget(body);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &StickerPanel::fillVisible);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  if (hasCatalog()) {
    // One strip of tabs as wide as the grid, whatever the number of groups: it scrolls sideways.
    const int count = int(catalog().groups.size()) + 1;
    auto* tabBody = new QWidget;
    // No spacing follows the last tab: ten groups and the saved tab take 11 * 44 - 4 = 480 pixels,
    // more than the grid's 464, so that strip scrolls, while nine groups take 436 and fit.
    tabBody->setFixedSize(count * (kTabButtonSize + kTabSpacing) - kTabSpacing, kTabButtonSize);
    tabStrip_ = new QScrollArea(this);
    tabStrip_->setObjectName(QStringLiteral("stickerTabs"));
    tabStrip_->setFrameShape(QFrame::NoFrame);
    tabStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabStrip_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    tabStrip_->setWidget(tabBody);
    const bool overflows = tabBody->width() > kGridWidth;
    tabStrip_->setHorizontalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The bar's height is added below the tabs, since it would otherwise cover part of them.
    tabStrip_->setFixedSize(kGridWidth, kTabButtonSize + (overflows ? tabStrip_->horizontalScrollBar()->sizeHint().height() : 0));
    connect(tabStrip_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &StickerPanel::fillTabs);

    const QString savedName = i18n.tr(QStringLiteral("sticker.title"));
    // Kept outside groupTabs_, so fillTabs does not remove it when the strip scrolls away from it.
    savedTab_ = new QToolButton(tabBody);
    savedTab_->setText(QStringLiteral("\u2606"));
    savedTab_->setToolTip(plainToRichText(savedName));
    savedTab_->setAccessibleName(savedName);
    savedTab_->setCheckable(true);
    savedTab_->setAutoRaise(true);
    savedTab_->setGeometry(0, 0, kTabButtonSize, kTabButtonSize);
    connect(savedTab_, &QToolButton::clicked, this, [this] { selectTab(-1); });
    layout->addWidget(tabStrip_, 0, Qt::AlignLeft);
    fillTabs();
  }
  layout->addWidget(title_);
  layout->addWidget(emptyHint_);
  layout->addWidget(scroll_);

  // A panel without the service is allowed; its saved tab is then empty.
  if (stickers_) connect(stickers_, &Stickers::changed, this, &StickerPanel::refresh);
  refresh();
}

StickerPanel::~StickerPanel() = default;

QList<QToolButton*> StickerPanel::tabButtons() const {
  QList<QToolButton*> out;
  if (savedTab_) out.append(savedTab_);
  for (QToolButton* button : groupTabs_) out.append(button);
  return out;
}

QList<QToolButton*> StickerPanel::stickerButtons() const { return cells_.values(); }

void StickerPanel::selectTab(int index) {
  // Without a tab strip a valid group index also falls back to the saved stickers.
  tab_ = index >= 0 && index < catalog().groups.size() && tabStrip_ ? index : -1;
  refresh();
}

QToolButton* StickerPanel::makeGroupTab(int index, QWidget* body) {
  const StickerGroup& group = catalog().groups.at(index);
  const QString name = localizedName(group.name, i18n_.language);
  auto* button = new QToolButton(body);
  // A pack's cover, read as any picture from outside: raster, bounded, at the tab's size.
  const QImage cover =
      PictureReader::read(officialPath(group.cover), PictureRequest::within(QSize(kCoverSize, kCoverSize)));
  if (!cover.isNull()) {
    button->setIcon(QPixmap::fromImage(cover.scaled(kCoverSize, kCoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    button->setIconSize(QSize(kCoverSize, kCoverSize));
  } else {
    button->setText(name.left(1));
  }
  button->setToolTip(plainToRichText(name));
  button->setAccessibleName(previewLine(name));
  button->setCheckable(true);
  button->setAutoRaise(true);
  // Tabs are made anew while the strip scrolls, so the checked state has to be restored here;
  // refresh updates just those that exist.
  button->setChecked(tab_ == index);
  // Place 0 belongs to the saved tab, so group 0 starts at x = 44.
  button->setGeometry((index + 1) * (kTabButtonSize + kTabSpacing), 0, kTabButtonSize, kTabButtonSize);
  connect(button, &QToolButton::clicked, this, [this, index] { selectTab(index); });
  // A child added to a parent that is already visible stays hidden until shown.
  button->show();
  return button;
}

void StickerPanel::fillTabs() {
  if (!tabStrip_) return;
  const int groups = int(catalog().groups.size());
  const int step = kTabButtonSize + kTabSpacing;
  const int left = tabStrip_->horizontalScrollBar()->value();
  // One tab on either side of those in view.
  const int first = std::max(0, left / step - 2);
  // Group i sits in place i + 1, which is why the left side subtracts 2 and the right side adds
  // nothing. At left = 440 the view runs from place 10 to place 20, groups 9 to 19, and tabs 8 to
  // 20 are kept.
  const int last = std::min(groups - 1, (left + kGridWidth) / step);
  keepButtons(groupTabs_, first, last, [this](int i) { return makeGroupTab(i, tabStrip_->widget()); });
}

int StickerPanel::gridHeight() const {
  // 13 stickers need 3 rows, 228 pixels; from 19 on the height stays at 304 and the grid scrolls.
  // A limit set by popupAbove can lower either.
  const int natural = shown_ <= kFullRows ? ((shown_ + kColumns - 1) / kColumns) * kRowHeight : kMaxGridHeight;
  return roomForGrid_ > 0 ? std::min(natural, roomForGrid_) : natural;
}

void StickerPanel::clearCells() {
  for (QToolButton* button : std::as_const(cells_)) {
    button->hide();
    // A button may be the sender of the click that led here.
    button->deleteLater();
  }
  cells_.clear();
}

void StickerPanel::refresh() {
  // Has to come before the list changes: cells are keyed by position alone, so fillVisible would
  // otherwise keep old buttons for new stickers.
  clearCells();
  if (savedTab_) savedTab_->setChecked(tab_ == -1);
  for (auto it = groupTabs_.cbegin(); it != groupTabs_.cend(); ++it) it.value()->setChecked(tab_ == it.key());
  // makeCell repeats this test, so the count set here and the cells made later come from the same
  // list.
  if (tab_ >= 0 && tab_ < catalog().groups.size()) {
    const StickerGroup& group = catalog().groups.at(tab_);
    title_->setText(previewLine(localizedName(group.name, i18n_.language)));
    emptyHint_->hide();
    saved_.clear();
    shown_ = int(group.items.size());
  } else {
    title_->setText(i18n_.tr(QStringLiteral("sticker.title")));
    // A snapshot, so cells made while scrolling match the count taken here.
    saved_ = stickers_ ? stickers_->items() : QList<Sticker>();
    shown_ = int(saved_.size());
    emptyHint_->setVisible(shown_ == 0);
  }
  scroll_->setVisible(shown_ > 0);
  const int rows = (shown_ + kColumns - 1) / kColumns;
  // The last row has no spacing below it: 13 stickers give 3 * 76 - 4 = 224. Without the max, an
  // empty grid would ask for -4.
  scroll_->widget()->setMinimumHeight(std::max(0, rows * kRowHeight - kCellSpacing));
  scroll_->setFixedSize(kGridWidth, gridHeight());
  {
    // Keeps the reset from calling fillVisible through valueChanged; the explicit call below runs
    // even when the bar was already at 0.
    const QSignalBlocker blocker(scroll_->verticalScrollBar());
    scroll_->verticalScrollBar()->setValue(0);
  }
  fillVisible();
  adjustSize();
}

QToolButton* StickerPanel::makeCell(int index, QWidget* body) {
  QToolButton* button = nullptr;
  if (tab_ >= 0 && tab_ < catalog().groups.size()) {
    const StickerItem& item = catalog().groups.at(tab_).items.at(index);
    const QString name = localizedName(item.name, i18n_.language);
    button = makeStickerButton(body, officialPath(item.file), name.isEmpty() ? QStringLiteral("\u25B6") : previewLine(name));
    button->setToolTip(plainToRichText(name));
    button->setAccessibleName(previewLine(name));
    connect(button, &QToolButton::clicked, this, [this, index] { pickOfficial(index); });
  } else {
    const Sticker sticker = saved_.at(index);
    // With no path function or an empty path the button keeps its ellipsis.
    const QString path = localStickerPath_ ? localStickerPath_(sticker.fileId) : QString();
    button = makeStickerButton(body, path, QStringLiteral("\u2026"));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    // The sticker is captured by value, so the menu does not depend on saved_ staying unchanged.
    connect(button, &QToolButton::customContextMenuRequested, this, [this, button, sticker](const QPoint& pos) {
      showMenu(sticker, button->mapToGlobal(pos));
    });
    connect(button, &QToolButton::clicked, this, [this, index] { pickSaved(index); });
  }
  // The row height is also the column step: index 13 is column 1 of row 2, at (76, 152).
  button->move((index % kColumns) * kRowHeight, (index / kColumns) * kRowHeight);
  button->show();
  return button;
}

void StickerPanel::fillVisible() {
  if (shown_ == 0) return;
  const int top = scroll_->verticalScrollBar()->value();
  const int rows = (shown_ + kColumns - 1) / kColumns;
  // One row on either side of those in view.
  const int firstRow = std::max(0, top / kRowHeight - 1);
  // For 100 stickers, 17 rows, in a 304-pixel grid scrolled to 760, rows 9 to 15 are kept, which
  // are stickers 54 to 95.
  const int lastRow = std::min(rows - 1, (top + gridHeight()) / kRowHeight + 1);
  const int first = firstRow * kColumns;
  // The last row may be short, so the range also ends at the last sticker.
  const int last = std::min(shown_ - 1, (lastRow + 1) * kColumns - 1);
  keepButtons(cells_, first, last, [this](int i) { return makeCell(i, scroll_->widget()); });
}

void StickerPanel::pickSaved(int index) {
  // The index is checked against the service's current list, from which the sticker is then taken,
  // not against the snapshot in saved_.
  if (!stickers_ || index < 0 || index >= stickers_->items().size()) return;
  emit picked(stickers_->items().at(index));
  close();
}

void StickerPanel::pickOfficial(int index) {
  const QList<StickerGroup>& groups = catalog().groups;
  if (tab_ < 0 || tab_ >= groups.size()) return;
  const QList<StickerItem>& items = groups.at(tab_).items;
  if (index < 0 || index >= items.size()) return;
  const StickerItem& item = items.at(index);
  emit officialPicked(officialPath(item.file), stickerFileMime(item.file), item.width, item.height);
  // Closed after the signal, while the item and the panel are still there for the receivers.
  close();
}

void StickerPanel::showMenu(const Sticker& sticker, const QPoint& globalPos) {
  if (!stickers_) return;
  // The menu and the service's answers can outlast the panel, so both objects are held through
  // pointers that turn null on deletion.
  QPointer<StickerPanel> self(this);
  QPointer<Stickers> service(stickers_);
  const auto report = [self](int code) {
    // Code 0 is success and stays silent; a failure reported after the panel has gone is dropped.
    if (code != 0 && self) emit self->failed(code);
  };
  auto* menu = new QMenu(this);
  QAction* front = menu->addAction(i18n_.tr(QStringLiteral("sticker.to_front")));
  QAction* remove = menu->addAction(i18n_.tr(QStringLiteral("sticker.remove")));
  const QString id = sticker.id;
  connect(front, &QAction::triggered, this, [service, id, report] {
    if (service) service->toFront(id, report);
  });
  connect(remove, &QAction::triggered, this, [service, id, report] {
    if (service) service->remove(id, report);
  });
  QPointer<QMenu> guard(menu);
  if (menuRunner) {
    menuRunner(menu->actions());
  } else {
    menu->exec(globalPos);
  }
  // The menu's loop may have outlived the panel (and the menu with it).
  if (!self) return;
  // The menu is a child of the panel and would pile up with each opening if it were not deleted
  // here; a menu already gone makes this a no-op.
  delete guard.data();
}

void StickerPanel::popupAbove(QWidget* anchor) {
  if (!anchor) return;
  // The panel stays inside the window it opens over (and its screen).
  QWidget* window = anchor->window();
  // Positions below are in global coordinates, so the window's rectangle is mapped there first.
  QRect room(window->mapToGlobal(QPoint(0, 0)), window->size());
  if (QScreen* screen = anchor->screen(); screen && room.intersects(screen->availableGeometry()))
    room = room.intersected(screen->availableGeometry());
  // Its size as shown: polished and laid out before it is measured.
  ensurePolished();
  layout()->activate();
  adjustSize();
  // Too short a window: the grid gives up rows until the panel fits, down to one.
  if (const int extra = height() - room.height(); extra > 0 && !scroll_->isHidden()) {
    // If the panel is 100 pixels too high, a 304-pixel grid is limited to 204; one row of 76 is
    // the least it gets. The refresh applies the limit through gridHeight.
    roomForGrid_ = std::max(kRowHeight, scroll_->height() - extra);
    refresh();
    layout()->activate();
    adjustSize();
  }
  QPoint position = anchor->mapToGlobal(QPoint(0, -height()));
  // Opens below the anchor when there is no room above; the clamps may then shift it over the
  // anchor.
  if (position.y() < room.top()) position = anchor->mapToGlobal(QPoint(0, anchor->height()));
  // QRect::right is left + width - 1, hence the + 1: a 480-pixel panel in a room from 0 to 499 may
  // start at 20 at most. The inner max keeps the bounds in order when the panel is wider than the
  // room, which std::clamp requires; the panel then sits at the left edge.
  position.setX(std::clamp(position.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
  position.setY(std::clamp(position.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
  move(position);
  show();
  // A frame the platform draws around it is known once shown: inside the room with it.
  const QRect frame = frameGeometry();
  // A frame from 30 to 510 in a room from 0 to 499 gives max(-30, -11) = -11, a move just far
  // enough. If both sides stick out, the left edge wins, as the top does below.
  const int dx = std::max(room.left() - frame.left(), std::min(0, room.right() - frame.right()));
  const int dy = std::max(room.top() - frame.top(), std::min(0, room.bottom() - frame.bottom()));
  if (dx != 0 || dy != 0) move(pos() + QPoint(dx, dy));
}

QString StickerPanel::titleText() const { return title_->text(); }

QString StickerPanel::emptyText() const { return emptyHint_->isHidden() ? QString() : emptyHint_->text(); }

}  // namespace pellumo::desktop
