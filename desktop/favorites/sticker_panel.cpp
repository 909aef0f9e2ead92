#include "desktop/favorites/sticker_panel.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/favorites/stickers.h"
#include "desktop/remote/sticker_pack.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

namespace {

constexpr int kTabButtonSize = 40;
constexpr int kCoverSize = 32;
constexpr int kHintWidth = 432;
constexpr int kFullRows = 18;

ActiveStickerPack& catalog() {
  static ActiveStickerPack pack;
  return pack;
}

bool hasCatalog() { return !catalog().groups.isEmpty() && !catalog().folder.isEmpty(); }

QString officialPath(const QString& file) { return catalog().folder + u'/' + file; }

constexpr int kThumbnailCacheSize = 300;

// Panels rebuild their grids on every tab switch and list change: thumbnails are decoded once per
// file version (path, size, modification time).
QCache<QString, QImage>& thumbnailCache() {
  static QCache<QString, QImage> cache(kThumbnailCacheSize);
  return cache;
}

QString thumbnailKey(const QString& path, int side) {
  const QFileInfo info(path);
  return QStringLiteral("%1|%2|%3|%4").arg(path).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()).arg(side);
}

QImage keepThumbnail(const QString& key, const QImage& decoded, int side) {
  if (decoded.isNull()) return decoded;
  const QImage image = decoded.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
  const QString key = thumbnailKey(path, side);
  const auto show = [button](const QImage& image) {
    if (image.isNull()) return;
    button->setText(QString());
    button->setIcon(QPixmap::fromImage(image));
  };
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

void StickerPanel::setOfficialCatalog(const ActiveStickerPack& pack) { catalog() = pack; }

StickerPanel::StickerPanel(Stickers* stickers, LocalPath localStickerPath, const I18n& i18n, QWidget* parent)
    : QFrame(parent, Qt::Popup), stickers_(stickers), localStickerPath_(std::move(localStickerPath)), i18n_(i18n) {
  setObjectName(QStringLiteral("emojiPanel"));
  setAttribute(Qt::WA_DeleteOnClose);

  title_ = new QLabel(i18n.tr(QStringLiteral("sticker.title")), this);
  title_->setObjectName(QStringLiteral("emojiSection"));
  emptyHint_ = new QLabel(i18n.tr(QStringLiteral("sticker.empty")), this);
  emptyHint_->setObjectName(QStringLiteral("contactSub"));
  emptyHint_->setWordWrap(true);
  emptyHint_->setFixedWidth(kHintWidth);

  auto* body = new QWidget;
  grid_ = new QGridLayout(body);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(4);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll_->setWidget(body);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  if (hasCatalog()) {
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    const QString savedName = i18n.tr(QStringLiteral("sticker.title"));
    savedTab_ = new QToolButton(this);
    savedTab_->setText(QStringLiteral("\u2606"));
    savedTab_->setToolTip(plainToRichText(savedName));
    savedTab_->setAccessibleName(savedName);
    connect(savedTab_, &QToolButton::clicked, this, [this] { selectTab(-1); });
    QList<QToolButton*> all{savedTab_};
    const QList<StickerGroup>& groups = catalog().groups;
    for (int i = 0; i < groups.size(); ++i) {
      const QString name = localizedName(groups.at(i).name, i18n.language);
      auto* button = new QToolButton(this);
      // A pack's cover, read as any picture from outside: raster, bounded, at the tab's size.
      const QImage cover = PictureReader::read(officialPath(groups.at(i).cover), PictureRequest::within(QSize(kCoverSize, kCoverSize)));
      if (!cover.isNull()) {
        button->setIcon(QPixmap::fromImage(cover.scaled(kCoverSize, kCoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        button->setIconSize(QSize(kCoverSize, kCoverSize));
      } else {
        button->setText(name.left(1));
      }
      button->setToolTip(plainToRichText(name));
      button->setAccessibleName(name);
      connect(button, &QToolButton::clicked, this, [this, i] { selectTab(i); });
      groupTabs_.append(button);
      all.append(button);
    }
    for (QToolButton* button : all) {
      button->setCheckable(true);
      button->setAutoRaise(true);
      button->setFixedSize(kTabButtonSize, kTabButtonSize);
      tabs->addWidget(button);
    }
    tabs->addStretch(1);
    layout->addLayout(tabs);
  }
  layout->addWidget(title_);
  layout->addWidget(emptyHint_);
  layout->addWidget(scroll_);

  if (stickers_) connect(stickers_, &Stickers::changed, this, &StickerPanel::refresh);
  refresh();
}

StickerPanel::~StickerPanel() = default;

QList<QToolButton*> StickerPanel::tabButtons() const {
  QList<QToolButton*> out;
  if (savedTab_) out.append(savedTab_);
  out.append(groupTabs_);
  return out;
}

QList<QToolButton*> StickerPanel::stickerButtons() const {
  QList<QToolButton*> out;
  for (int i = 0; i < grid_->count(); ++i) {
    if (auto* button = qobject_cast<QToolButton*>(grid_->itemAt(i)->widget())) out.append(button);
  }
  return out;
}

void StickerPanel::selectTab(int index) {
  tab_ = index >= 0 && index < catalog().groups.size() && !groupTabs_.isEmpty() ? index : -1;
  refresh();
}

void StickerPanel::refresh() {
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (savedTab_) savedTab_->setChecked(tab_ == -1);
  for (int i = 0; i < groupTabs_.size(); ++i) groupTabs_.at(i)->setChecked(tab_ == i);
  if (tab_ >= 0 && tab_ < catalog().groups.size()) {
    fillOfficial(catalog().groups.at(tab_), catalog().folder);
  } else {
    fillSaved();
  }
  scroll_->setVisible(shown_ > 0);
  const int height = shown_ <= kFullRows ? ((shown_ + kColumns - 1) / kColumns) * kRowHeight : kMaxGridHeight;
  scroll_->setFixedSize(kGridWidth, height);
  adjustSize();
}

void StickerPanel::fillSaved() {
  title_->setText(i18n_.tr(QStringLiteral("sticker.title")));
  const QList<Sticker> list = stickers_ ? stickers_->items() : QList<Sticker>();
  shown_ = int(list.size());
  emptyHint_->setVisible(shown_ == 0);
  QWidget* body = scroll_->widget();
  for (int i = 0; i < shown_; ++i) {
    const Sticker sticker = list.at(i);
    const QString path = localStickerPath_ ? localStickerPath_(sticker.fileId) : QString();
    QToolButton* button = makeStickerButton(body, path, QStringLiteral("\u2026"));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QToolButton::customContextMenuRequested, this, [this, button, sticker](const QPoint& pos) {
      showMenu(sticker, button->mapToGlobal(pos));
    });
    connect(button, &QToolButton::clicked, this, [this, i] { pickSaved(i); });
    grid_->addWidget(button, i / kColumns, i % kColumns);
  }
}

void StickerPanel::fillOfficial(const StickerGroup& group, const QString& folder) {
  title_->setText(localizedName(group.name, i18n_.language));
  emptyHint_->hide();
  shown_ = int(group.items.size());
  QWidget* body = scroll_->widget();
  for (int j = 0; j < shown_; ++j) {
    const StickerItem& item = group.items.at(j);
    const QString name = localizedName(item.name, i18n_.language);
    QToolButton* button =
        makeStickerButton(body, folder + u'/' + item.file, name.isEmpty() ? QStringLiteral("\u25B6") : name);
    button->setToolTip(plainToRichText(name));
    button->setAccessibleName(name);
    connect(button, &QToolButton::clicked, this, [this, j] { pickOfficial(j); });
    grid_->addWidget(button, j / kColumns, j % kColumns);
  }
}

void StickerPanel::pickSaved(int index) {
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
  close();
}

void StickerPanel::showMenu(const Sticker& sticker, const QPoint& globalPos) {
  if (!stickers_) return;
  QPointer<StickerPanel> self(this);
  QPointer<Stickers> service(stickers_);
  const auto report = [self](int code) {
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
  delete guard.data();
}

void StickerPanel::popupAbove(QWidget* anchor) {
  if (!anchor) return;
  adjustSize();
  QPoint position = anchor->mapToGlobal(QPoint(0, -height()));
  if (QScreen* screen = anchor->screen(); screen && position.y() < screen->availableGeometry().top())
    position = anchor->mapToGlobal(QPoint(0, anchor->height()));
  move(position);
  show();
}

QString StickerPanel::titleText() const { return title_->text(); }

QString StickerPanel::emptyText() const { return emptyHint_->isHidden() ? QString() : emptyHint_->text(); }

}  // namespace pellumo::desktop
