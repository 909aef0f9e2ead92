/*
 * Keeps the newest frame from the sink and turns it into a picture only when painting, so frames
 * replaced before a repaint cost no conversion.
 */
#include "desktop/viewers/video/video_surface.h"

#include <QPainter>
#include <QVideoSink>

#include "desktop/ui/video_frame_image.h"

namespace pellumo::desktop {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
  setObjectName(QStringLiteral("videoSurface"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(sink_, &QVideoSink::videoFrameChanged, this, &VideoSurface::setFrame);
}

void VideoSurface::setFrame(const QVideoFrame& frame) {
  frame_ = frame;
  image_ = QImage();
  update();
}

void VideoSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!frame_.isValid() || frame_.size().isEmpty()) return;
  QSize fitted = frame_.size();
  fitted.scale(size(), Qt::KeepAspectRatio);
  const qreal ratio = devicePixelRatioF();
  // In device pixels: 1920x1080 in a 720x480 widget fits as 720x405, which at ratio 1.5 gives
  // 1080x608.
  const QSize pixels(qMax(1, qRound(fitted.width() * ratio)), qMax(1, qRound(fitted.height() * ratio)));
  // A picture at the frame's own size is accepted too, or it would be converted again on every
  // repaint.
  if (image_.isNull() || (image_.size() != pixels && image_.size() != frame_.size()))
    image_ = videoFrameImage(frame_, pixels);
  if (image_.isNull() || image_.width() <= 0 || image_.height() <= 0) return;
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

}  // namespace pellumo::desktop
