/*
 * Paints a picture centred in the widget, moved by offset_ and enlarged by scale_, both measured
 * against pictureSize_ and not against the pixels of the rendering held. Fit mode lasts until a
 * zoom or a drag; while it is on, a resize fits again, otherwise it only clamps the offset. Moves
 * and zooms emit viewChanged, after which an owner can hand in a sharper rendering. setRendering
 * and setDetail only repaint and emit nothing, so answering the signal with them starts no loop.
 */
#include "desktop/viewers/image_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pellumo::desktop {

namespace {
constexpr double kWheelStep = 1.25;
}  // namespace

// Qt does not erase the background of an opaque widget, so paintEvent must fill the whole area
// itself.
ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void ImageCanvas::setImage(const QImage& image) { setPicture(image.size(), image); }

void ImageCanvas::setPicture(QSize size, const QImage& rendering) {
  image_ = rendering;
  // A null rendering empties the size too; the other methods take an empty size to mean that there
  // is no picture.
  pictureSize_ = rendering.isNull() ? QSize() : size;
  detailPart_ = QRect();
  detail_ = QImage();
  fitToWindow();
}

void ImageCanvas::setRendering(const QImage& rendering) {
  if (rendering.isNull() || pictureSize_.isEmpty()) return;
  image_ = rendering;
  update();
}

void ImageCanvas::setDetail(const QRect& part, const QImage& detail) {
  if (pictureSize_.isEmpty()) return;
  detailPart_ = detail.isNull() ? QRect() : part.intersected(QRect(QPoint(0, 0), pictureSize_));
  detail_ = detailPart_.isEmpty() ? QImage() : detail;
  update();
}

QRectF ImageCanvas::visiblePart() const {
  if (pictureSize_.isEmpty()) return {};
  const QSizeF shown(pictureSize_.width() * scale_, pictureSize_.height() * scale_);
  const QPointF topLeft = centre() + offset_ - QPointF(shown.width() / 2, shown.height() / 2);
  // Undoes the painting transform. A picture 1000 wide at scale 2, centred in a widget 800 wide,
  // has its left edge at 400 - 1000 = -600, so the view starts at picture x 300 and spans 400.
  const QRectF inView(-topLeft / scale_, QSizeF(width(), height()) / scale_);
  return inView.intersected(QRectF(QPointF(0, 0), QSizeF(pictureSize_)));
}

double ImageCanvas::fitScale() const {
  if (pictureSize_.isEmpty() || width() <= 0 || height() <= 0) return 1.0;
  // The cap of 1 keeps a small picture from being enlarged. A 4000x1000 picture in an 800x600
  // widget gets min(0.6, 0.2) = 0.2.
  return std::min(static_cast<double>(height()) / pictureSize_.height(),
                  std::min(static_cast<double>(width()) / pictureSize_.width(), 1.0));
}

void ImageCanvas::fitToWindow() {
  scale_ = std::max(fitScale(), kMinScale);
  fitMode_ = true;
  offset_ = QPointF();
  update();
  emit scaleChanged(scale_);
  emit viewChanged();
}

void ImageCanvas::clampOffset() {
  if (pictureSize_.isEmpty()) return;
  // Half of what overflows the widget: 2000 shown pixels in a width of 800 allow 600 either way. A
  // picture that fits gets 0 and stays centred.
  const double mx = std::max((scale_ * pictureSize_.width() - width()) / 2.0, 0.0);
  const double my = std::max((scale_ * pictureSize_.height() - height()) / 2.0, 0.0);
  offset_.setX(std::clamp(offset_.x(), -mx, mx));
  offset_.setY(std::clamp(offset_.y(), -my, my));
}

void ImageCanvas::zoomTo(double scale, QPointF anchor) {
  if (pictureSize_.isEmpty()) return;
  fitMode_ = false;
  const double old = scale_;
  const double s = std::clamp(scale, kMinScale, kMaxScale);
  const QPointF c = centre();
  // Keeps the picture point under the anchor in place: its distance from the picture's middle
  // grows by s / old. With the centre at 400, no offset and the anchor at 500, going from 1 to 2
  // gives 500 - 200 - 400 = -100. The ratio uses the clamped scale, so nothing shifts once a zoom
  // limit is reached.
  offset_ = anchor - (anchor - (offset_ + c)) * (s / old) - c;
  scale_ = s;
  clampOffset();
  update();
  emit scaleChanged(scale_);
  emit viewChanged();
}

void ImageCanvas::zoomBy(double factor, QPointF anchor) { zoomTo(scale_ * factor, anchor); }

void ImageCanvas::actualSize() { zoomTo(1.0, centre()); }

void ImageCanvas::setThemedBackground(bool on) {
  themedBackground_ = on;
  update();
}

void ImageCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), themedBackground_ ? palette().color(QPalette::Window) : background_);
  if (image_.isNull() || pictureSize_.isEmpty()) return;
  const QSizeF shown(pictureSize_.width() * scale_, pictureSize_.height() * scale_);
  const QPointF topLeft = centre() + offset_ - QPointF(shown.width() / 2, shown.height() / 2);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, shown.width() < image_.width());
  painter.drawImage(QRectF(topLeft, shown), image_);
  if (detail_.isNull()) return;
  const QRectF part(topLeft + QPointF(detailPart_.topLeft()) * scale_, QSizeF(detailPart_.size()) * scale_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, part.width() < detail_.width());
  painter.drawImage(part, detail_);
}

void ImageCanvas::resizeEvent(QResizeEvent*) {
  if (fitMode_) {
    fitToWindow();
    return;
  }
  clampOffset();
  emit viewChanged();
}

void ImageCanvas::wheelEvent(QWheelEvent* event) {
  // One notch of a common wheel reports 120; finer wheels give fractions, which the power below
  // combines correctly, two half steps making one factor of 1.25.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  zoomTo(scale_ * std::pow(kWheelStep, steps), event->position());
  event->accept();
}

void ImageCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  pressPos_ = event->position();
  pressOffset_ = offset_;
  setCursor(Qt::ClosedHandCursor);
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  fitMode_ = false;
  offset_ = event->position() - pressPos_ + pressOffset_;
  clampOffset();
  update();
  emit viewChanged();
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  unsetCursor();
}

}  // namespace pellumo::desktop
