/*
 * Paints the head of a moments page and loads its cover picture through the shared loader. setInfo
 * drops the old picture at once and asks for the new one; until it arrives, or when there is none,
 * paintEvent fills the band with a gradient. wantedPath_ names the cover that counts, so an answer
 * for a path replaced in the meantime is ignored. boxRect and nameRect derive the geometry from
 * the current size and direction, and both painting and callers rely on them. A left click on the
 * band ends in changeRequested, while the new cover itself comes in through setInfo.
 */
#include "desktop/moments/moment_cover.h"

#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "desktop/directory/avatar_images.h"
#include "desktop/moments/moment_texts.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

constexpr int kBoxMargin = 16;
constexpr int kNameGap = 12;
constexpr int kInset = 2;

// The cover covers a band as wide as a large window.
const QSize kCoverDecodeBox(2560, 2 * MomentCover::kBandHeight);

}  // namespace

MomentCover::MomentCover(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("momentCover"));
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setToolTip(i18n_.tr(QStringLiteral("moments.change_cover")));
  // paintEvent asks for the avatar afresh each time, so a repaint is enough to pick up a changed
  // one.
  connect(AvatarImages::instance(), &AvatarImages::changed, this, qOverload<>(&QWidget::update));
}

void MomentCover::setInfo(const MomentCoverInfo& info) {
  // Equal info alone is no reason to return: a failed load leaves wantedPath_ empty while
  // info_.coverPath is still set, and that mismatch lets the same info start another load.
  if (info == info_ && wantedPath_ == info.coverPath) return;
  info_ = info;
  if (wantedPath_ != info.coverPath) {
    // A cover is whatever its owner chose: read as a bounded picture, a large one on a worker. A
    // cover that cannot be read is tried again by the next call.
    image_ = QImage();
    loadedPath_.clear();
    wantedPath_ = info.coverPath;
    const QString path = info.coverPath;
    // The box is in logical pixels, 2560 by 400; at a device pixel ratio of 2 the request is for
    // 5120 by 800.
    const PictureRequest request = PictureRequest::cover(kCoverDecodeBox * devicePixelRatioF());
    if (!path.isEmpty()) {
      (void)PictureLoader::shared().load(path, request, this, [this, path](const PictureLoader::Loaded& loaded) {
        // If cover A is replaced by B while A is still being read, A's answer arrives with
        // wantedPath_ at B and must not overwrite it.
        if (wantedPath_ != path) return;
        if (loaded.image.isNull()) {
          wantedPath_.clear();
          return;
        }
        image_ = loaded.image;
        loadedPath_ = path;
        update();
      });
    }
  }
  update();
}

// The box ends at the widget's lower edge: its top is at 224 - 64 = 160, so 40 pixels lie on the
// band and 24 below it.
QRect MomentCover::boxRect() const {
  const int left = layoutDirection() == Qt::RightToLeft ? kBoxMargin : width() - kBoxMargin - kBoxSide;
  return QRect(left, height() - kBoxSide, kBoxSide, kBoxSide);
}

QRect MomentCover::nameRect() const {
  QFont font = this->font();
  font.setPixelSize(17);
  font.setWeight(QFont::Bold);
  const int line = QFontMetrics(font).height();
  const QRect box = boxRect();
  const int top = kBandHeight - 6 - line;
  // QRect::right() is the last pixel inside, hence the extra 1: a box at 16 has right() 79, and
  // the name starts at 92, which is 16 + 64 + 12.
  if (layoutDirection() == Qt::RightToLeft) return QRect(box.right() + kNameGap + 1, top, width() - box.right() - kNameGap - 1, line);
  return QRect(0, top, box.left() - kNameGap, line);
}

void MomentCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect band(0, 0, width(), kBandHeight);
  if (image_.isNull()) {
    QLinearGradient gradient(0, 0, 0, kBandHeight - 1);
    gradient.setColorAt(0, QColor(QStringLiteral("#2F6BFF")));
    gradient.setColorAt(1, QColor(QStringLiteral("#1F4FCC")));
    painter.fillRect(band, gradient);
  } else {
    // The larger ratio makes the picture fill the band in both directions, and the excess is
    // cropped equally on opposite sides. A 1000 by 1000 picture on an 800 by 200 band gives s =
    // 0.8, a source of 1000 by 250 and a top offset of 375.
    const qreal s = std::max(qreal(band.height()) / image_.height(), qreal(band.width()) / image_.width());
    const QSizeF source(band.width() / s, band.height() / s);
    const QRectF from((image_.width() - source.width()) * 0.5, (image_.height() - source.height()) * 0.5,
                      source.width(), source.height());
    painter.drawImage(QRectF(band), image_, from);
  }

  const QRect box = boxRect();
  QPainterPath rim;
  rim.addRoundedRect(QRectF(box), 8, 8);
  painter.fillPath(rim, Qt::white);
  const QRect inner = box.adjusted(kInset, kInset, -kInset, -kInset);
  QPixmap avatar;
  if (!info_.userId.isEmpty())
    avatar = AvatarImages::instance()->avatar(info_.userId, inner.width(), devicePixelRatioF(), 7);
  if (!avatar.isNull()) {
    painter.drawPixmap(inner, avatar);
  } else {
    QPainterPath innerPath;
    innerPath.addRoundedRect(QRectF(inner), 7, 7);
    painter.fillPath(innerPath, QColor(QStringLiteral("#2F6BFF")));
    QFont initialFont = font();
    initialFont.setPixelSize(26);
    initialFont.setWeight(QFont::Bold);
    painter.setFont(initialFont);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, momentInitial(info_.name));
  }

  QFont nameFont = font();
  nameFont.setPixelSize(17);
  nameFont.setWeight(QFont::Bold);
  painter.setFont(nameFont);
  const QRect nameBox = nameRect();
  // The side next to the avatar box is already chosen here; Qt::AlignAbsolute keeps Qt from
  // mirroring it once more in a right-to-left layout.
  const Qt::Alignment align = (layoutDirection() == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight) |
                              Qt::AlignAbsolute | Qt::AlignVCenter;
  // The dark copy, one pixel right and down, has to be drawn first so that the white name lies
  // over its own shadow.
  painter.setPen(QColor(0, 0, 0, 110));
  drawOwnDirectionLine(&painter, nameBox.translated(1, 1), align, info_.name);
  painter.setPen(Qt::white);
  drawOwnDirectionLine(&painter, nameBox, align, info_.name);
}

void MomentCover::mouseReleaseEvent(QMouseEvent* event) {
  // The part of the avatar box that hangs below the band does not count as a click on the cover.
  if (!changeable || event->button() != Qt::LeftButton || event->position().y() > kBandHeight) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  event->accept();
  if (menuHook) {
    if (menuHook(global)) emit changeRequested();
    return;
  }
  // Events go on being handled while exec runs, so this widget and its child menu may be deleted
  // before it returns. The guarded pointers turn null then, which prevents a second delete of the
  // menu.
  QPointer<MomentCover> self(this);
  QPointer<QMenu> menu = new QMenu(this);
  QAction* change = menu->addAction(i18n_.tr(QStringLiteral("moments.change_cover")));
  connect(change, &QAction::triggered, this, &MomentCover::changeRequested);
  menu->exec(global);
  if (menu) delete menu.data();
  if (!self) return;
}

}  // namespace pellumo::desktop
