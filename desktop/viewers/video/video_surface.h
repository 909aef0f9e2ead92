// The picture of a playing video: the newest frame, scaled to fit with its aspect kept, on black.
// A frame becomes a picture only at the size it shows, never at the video's own.
// A plain widget that paints frames itself, without a native window or a graphics context of its
// own: Qt 6.4's video widget never frees the window behind it, which kept about 1.3 MB of every
// closed video where nothing draws through the graphics card.
#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

namespace pellumo::desktop {

class VideoSurface : public QWidget {
  Q_OBJECT

 public:
  explicit VideoSurface(QWidget* parent);

  // What a player draws into.
  [[nodiscard]] QVideoSink* videoSink() const { return sink_; }
  // Whether a frame shows.
  [[nodiscard]] bool hasFrame() const { return frame_.isValid(); }
  // The size of the picture last painted from a frame.
  [[nodiscard]] QSize pictureSize() const { return image_.size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setFrame(const QVideoFrame& frame);

  QVideoSink* sink_ = nullptr;
  QVideoFrame frame_;
  // The frame as a picture at the size it shows, made when it is first painted at that size.
  QImage image_;
};

}  // namespace pellumo::desktop
