/*
 * Keeps the latest frame and the placeholder text; each setter schedules a repaint, and paintEvent
 * shows the text while the frame is null, otherwise the frame.
 */
#include "desktop/calls/video_view.h"

#include <QColor>
#include <QPainter>

namespace pellumo::desktop {

void VideoView::setFrame(const QImage& frame) {
  frame_ = frame;
  update();
}

void VideoView::setPlaceholder(const QString& text) {
  placeholder_ = text;
  update();
}

void VideoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (frame_.isNull()) {
    if (placeholder_.isEmpty()) return;
    painter.setPen(QColor(QStringLiteral("#B2B2B2")));
    painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
    return;
  }
  // The frame keeps its proportions and is centred: 640 x 480 in an 800 x 450 widget becomes 600 x
  // 450 at x = 100.
  const QSize scaled = frame_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame_);
}

}  // namespace pellumo::desktop
