#include "desktop/viewers/image_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pellumo::desktop {

namespace {
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 8.0;
constexpr double kWheelStep = 1.25;
}  // namespace

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void ImageCanvas::setImage(const QImage& image) {
  image_ = image;
  fitToWindow();
}

double ImageCanvas::fitScale() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) return 1.0;
  return std::min(static_cast<double>(height()) / image_.height(),
                  std::min(static_cast<double>(width()) / image_.width(), 1.0));
}

void ImageCanvas::fitToWindow() {
  scale_ = std::max(fitScale(), kMinScale);
  fitMode_ = true;
  offset_ = QPointF();
  update();
  emit scaleChanged(scale_);
}

void ImageCanvas::clampOffset() {
  if (image_.isNull()) return;
  const double mx = std::max((scale_ * image_.width() - width()) / 2.0, 0.0);
  const double my = std::max((scale_ * image_.height() - height()) / 2.0, 0.0);
  offset_.setX(std::clamp(offset_.x(), -mx, mx));
  offset_.setY(std::clamp(offset_.y(), -my, my));
}

void ImageCanvas::zoomTo(double scale, QPointF anchor) {
  if (image_.isNull()) return;
  fitMode_ = false;
  const double old = scale_;
  const double s = std::clamp(scale, kMinScale, kMaxScale);
  const QPointF c = centre();
  offset_ = anchor - (anchor - (offset_ + c)) * (s / old) - c;
  scale_ = s;
  clampOffset();
  update();
  emit scaleChanged(scale_);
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
  if (image_.isNull()) return;
  const QSizeF shown(image_.width() * scale_, image_.height() * scale_);
  const QPointF topLeft = centre() + offset_ - QPointF(shown.width() / 2, shown.height() / 2);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1.0);
  painter.drawImage(QRectF(topLeft, shown), image_);
}

void ImageCanvas::resizeEvent(QResizeEvent*) {
  if (fitMode_) {
    fitToWindow();
    return;
  }
  clampOffset();
}

void ImageCanvas::wheelEvent(QWheelEvent* event) {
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
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  unsetCursor();
}

}  // namespace pellumo::desktop
