#include "desktop/viewers/video/video_surface.h"

#include <QPainter>
#include <QVideoSink>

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
  if (!frame_.isValid()) return;
  if (image_.isNull()) image_ = frame_.toImage();
  if (image_.isNull() || image_.width() <= 0 || image_.height() <= 0) return;
  QSize fitted = image_.size();
  fitted.scale(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

}  // namespace pellumo::desktop
