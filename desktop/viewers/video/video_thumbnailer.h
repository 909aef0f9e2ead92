// Poster frames of local video files: the first decoded frame, at most 480 px on its longer side,
// made at that size as it is decoded. A video past the decode bound gets no poster.
// Answers from memory or from a JPEG file at once; a miss queues a grab in the background and the
// caller hears `ready` when it can ask again. One video is decoded at a time: first by a direct
// grab on a worker thread, then, if that finds no frame, by a media player.
#pragma once

#include <QCache>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "desktop/chat/binder/media_viewers.h"

class QMediaPlayer;
class QTimer;
class QVideoFrame;
class QVideoSink;

namespace pellumo::desktop {

class VideoThumbnailer : public VideoPosterService {
  Q_OBJECT

 public:
  static constexpr int kMaxSide = 480;
  static constexpr int kGrabTimeoutMs = 5000;
  // The direct grab's share of it, so that the media player still has its turn.
  static constexpr int kDirectGrabTimeoutMs = 2500;
  // Frames kept in memory, by their size; a frame pushed out is read again from its JPEG file.
  static constexpr qint64 kMemoryBytes = 64LL * 1024 * 1024;

  // An empty folder keeps frames in memory only.
  VideoThumbnailer(const QString& cacheDir, QObject* parent);
  ~VideoThumbnailer() override;

  [[nodiscard]] QImage thumbnail(const QString& videoPath) override;

  // The JPEG file that holds the frame of the video as it is now (changes with size and time).
  [[nodiscard]] QString cacheFilePath(const QString& videoPath) const;
  [[nodiscard]] QString currentPath() const { return currentPath_; }
  [[nodiscard]] QStringList queue() const { return queue_; }
  [[nodiscard]] qint64 memoryBytes() const;
  // Test seam: off sends every grab to the media player.
  void setDirectGrabEnabled(bool on) { directGrabEnabled_ = on; }

 signals:
  void failedToGrab(QString videoPath);

 private:
  struct DirectGrab;

  void startNext();
  void onDirectGrab(const std::shared_ptr<DirectGrab>& grab, const QImage& image, bool refused);
  void startPlayer();
  void cancelDirectGrab();
  void onFrame(const QVideoFrame& frame);
  void finish(const QImage& image);
  void remember(const QString& path, const QImage& image);

  QString cacheDir_;
  QCache<QString, QImage> memory_;
  QSet<QString> failedPaths_;
  QStringList queue_;
  QString currentPath_;
  std::shared_ptr<DirectGrab> directGrab_;
  bool directGrabEnabled_ = true;
  // Made on the first grab the direct path could not serve.
  QMediaPlayer* player_ = nullptr;
  QVideoSink* sink_ = nullptr;
  QTimer* timeoutTimer_ = nullptr;
};

}  // namespace pellumo::desktop
