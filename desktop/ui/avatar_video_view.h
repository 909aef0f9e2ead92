// A looping, silent avatar video over the label that shows the still avatar: each frame is painted
// as a centred square inside the host's rounded corners. Pauses while the host is hidden and stays
// off under reduced motion, so that only the still avatar shows. GIF clips (known by their first
// bytes: downloads are all named ".mp4") play through the image reader, which the media back-end
// cannot decode.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QMediaPlayer;
class QMovie;
class QVideoSink;
class QVideoFrame;

namespace pellumo::desktop {

class AvatarVideoView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxFrameSide = 192;

  AvatarVideoView(QWidget* host, int radius);

  // Starts, replaces or (with an empty path) stops the video.
  void setVideo(const QString& localPath);

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] const QImage& frame() const { return frame_; }
  [[nodiscard]] QMediaPlayer* player() const { return player_; }
  [[nodiscard]] QMovie* movie() const { return movie_; }
  // The frame step: crops and keeps the image and shows the view. Public for the platform glue.
  void acceptFrame(const QImage& image);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void createPlayer();
  void dropPlayer();
  void playGif(const QString& localPath);
  void dropMovie();

  int radius_;
  QString path_;
  QImage frame_;
  QMediaPlayer* player_ = nullptr;
  QVideoSink* sink_ = nullptr;
  QMovie* movie_ = nullptr;
};

// Whether the file starts as a GIF does ("GIF87a" or "GIF89a"), whatever its name.
[[nodiscard]] bool isGifFile(const QString& localPath);

// The centred square of the image, reduced to at most 192 × 192; null for a null image.
[[nodiscard]] QImage cropAvatarFrame(const QImage& image);

}  // namespace pellumo::desktop
