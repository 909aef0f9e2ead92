/*
 * Keeps a decoration as one image for each rectangle of a region. prepare repaints the images when
 * an input differs from the last call, and draw copies the parts that overlap the region being
 * painted, so prepare comes first.
 */
#include "desktop/ui/edge_picture.h"

#include <QPainter>

namespace pellumo::desktop {

void EdgePicture::prepare(const QRegion& shown, qreal ratio, const QRect& key, int variant, const Paint& paint) {
  if (ratio_ == ratio && shown_ == shown && key_ == key && variant_ == variant) return;
  shown_ = shown;
  ratio_ = ratio;
  key_ = key;
  variant_ = variant;
  pieces_.clear();
  for (const QRect& piece : shown) {
    QImage image(piece.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Widget coordinates land inside the picture: for a piece that starts at x 76, x 80 is drawn
    // at 4.
    painter.translate(-piece.topLeft());
    paint(painter);
    painter.end();
    pieces_.emplace_back(piece, std::move(image));
  }
}

void EdgePicture::draw(QPainter& painter, const QRegion& region) const {
  for (const auto& [piece, image] : pieces_) {
    for (const QRect& part : region & piece) {
      const QRect source = part.translated(-piece.topLeft());
      // The source rectangle counts image pixels, so an offset of 4 becomes 8 at a ratio of 2.
      painter.drawImage(part, image, QRectF(QPointF(source.topLeft()) * ratio_, QSizeF(source.size()) * ratio_));
    }
  }
}

QRegion EdgePicture::around(const QRect& area, const QRect& covered, int radius) {
  const int inset = radius + 1;
  return QRegion(area) - QRegion(covered.adjusted(inset, 1, -inset, -1)) -
         QRegion(covered.adjusted(1, inset, -1, -inset));
}

}  // namespace pellumo::desktop
