#include "desktop/viewers/video/video_thumbnailer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMediaPlayer>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>

#include "desktop/ui/video_decode_guard.h"
#include "desktop/ui/video_frame_image.h"
#include "desktop/viewers/video/first_video_frame.h"

namespace pellumo::desktop {

namespace {

// QCache counts in kibibytes so that the bound fits its int cost.
constexpr int kKiB = 1024;

int costOf(const QImage& image) { return static_cast<int>(image.sizeInBytes() / kKiB) + 1; }

}  // namespace

// Shared by the thumbnailer and its worker: the owner is cleared under the lock when the thumbnailer
// goes, so a worker that ends later posts nothing.
struct VideoThumbnailer::DirectGrab {
  QMutex mutex;
  VideoThumbnailer* owner = nullptr;
  std::atomic<bool> cancelled{false};
};

VideoThumbnailer::VideoThumbnailer(const QString& cacheDir, QObject* parent)
    : VideoPosterService(parent), cacheDir_(cacheDir) {
  memory_.setMaxCost(static_cast<int>(kMemoryBytes / kKiB));
  timeoutTimer_ = new QTimer(this);
  timeoutTimer_->setSingleShot(true);
  timeoutTimer_->setInterval(kGrabTimeoutMs);
  connect(timeoutTimer_, &QTimer::timeout, this, [this] { finish(QImage()); });
  // The framework's start-up runs while nobody waits for a poster yet.
  QThreadPool::globalInstance()->start(&prepareVideoFrameGrab);
}

VideoThumbnailer::~VideoThumbnailer() {
  cancelDirectGrab();
  if (!player_) return;
  disconnect(sink_, nullptr, this, nullptr);
  player_->stop();
}

QString VideoThumbnailer::cacheFilePath(const QString& videoPath) const {
  if (cacheDir_.isEmpty()) return QString();
  const QFileInfo info(videoPath);
  const QString key = QStringLiteral("%1|%2|%3")
                          .arg(info.absoluteFilePath())
                          .arg(info.size())
                          .arg(info.lastModified().toMSecsSinceEpoch());
  const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QDir(cacheDir_).filePath(QString::fromLatin1(digest) + QStringLiteral(".jpg"));
}

QImage VideoThumbnailer::thumbnail(const QString& videoPath) {
  if (videoPath.isEmpty() || failedPaths_.contains(videoPath)) return QImage();
  if (const QImage* cached = memory_.object(videoPath)) return *cached;
  if (const QString file = cacheFilePath(videoPath); !file.isEmpty() && QFileInfo::exists(file)) {
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (!image.isNull()) {
      remember(videoPath, image);
      return image;
    }
  }
  if (videoPath == currentPath_) return QImage();
  if (!queue_.contains(videoPath)) queue_.append(videoPath);
  startNext();
  return QImage();
}

qint64 VideoThumbnailer::memoryBytes() const { return static_cast<qint64>(memory_.totalCost()) * kKiB; }

void VideoThumbnailer::startNext() {
  if (!currentPath_.isEmpty() || queue_.isEmpty()) return;
  currentPath_ = queue_.takeFirst();
  // One time limit for both ways of grabbing, as a file that hangs one may hang the other.
  timeoutTimer_->start();
  if (!directGrabEnabled_) {
    startPlayer();
    return;
  }
  auto grab = std::make_shared<DirectGrab>();
  grab->owner = this;
  directGrab_ = grab;
  QThreadPool::globalInstance()->start([grab, path = currentPath_] {
    bool refused = false;
    const QImage image = grabFirstVideoFrame(path, grab->cancelled, kDirectGrabTimeoutMs, kMaxSide, &refused);
    const QMutexLocker lock(&grab->mutex);
    if (!grab->owner) return;
    // Queued to the owner: dropped with it if it goes before the call is delivered.
    VideoThumbnailer* owner = grab->owner;
    QMetaObject::invokeMethod(
        owner, [owner, grab, image, refused] { owner->onDirectGrab(grab, image, refused); }, Qt::QueuedConnection);
  });
}

void VideoThumbnailer::onDirectGrab(const std::shared_ptr<DirectGrab>& grab, const QImage& image, bool refused) {
  if (grab != directGrab_) return;
  directGrab_.reset();
  // A video too large to decode is no better for the player.
  if (!image.isNull() || refused) {
    finish(image);
    return;
  }
  startPlayer();
}

void VideoThumbnailer::cancelDirectGrab() {
  const std::shared_ptr<DirectGrab> grab = std::exchange(directGrab_, nullptr);
  if (!grab) return;
  const QMutexLocker lock(&grab->mutex);
  grab->owner = nullptr;
  grab->cancelled = true;
}

void VideoThumbnailer::startPlayer() {
  if (!player_) {
    guardVideoDecoders();
    player_ = new QMediaPlayer(this);
    sink_ = new QVideoSink(this);
    player_->setVideoSink(sink_);
    // Frames may come from the media framework's thread: the thumbnailer as context queues them.
    connect(sink_, &QVideoSink::videoFrameChanged, this, &VideoThumbnailer::onFrame);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
      if (!directGrab_ && status == QMediaPlayer::InvalidMedia) finish(QImage());
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
      if (!directGrab_ && error != QMediaPlayer::NoError) finish(QImage());
    });
  }
  player_->setSource(QUrl::fromLocalFile(currentPath_));
  player_->play();
}

void VideoThumbnailer::onFrame(const QVideoFrame& frame) {
  if (currentPath_.isEmpty() || directGrab_ || !frame.isValid()) return;
  const QImage image = videoFrameImage(frame, QSize(kMaxSide, kMaxSide));
  if (!image.isNull()) finish(image);
}

void VideoThumbnailer::finish(const QImage& image) {
  // A late event after the grab already ended.
  if (currentPath_.isEmpty()) return;
  const QString path = std::exchange(currentPath_, QString());
  timeoutTimer_->stop();
  cancelDirectGrab();
  if (player_ && !player_->source().isEmpty()) {
    player_->stop();
    player_->setSource(QUrl());
  }
  if (image.isNull()) {
    failedPaths_.insert(path);
    emit failedToGrab(path);
  } else {
    QImage poster = image;
    if (qMax(poster.width(), poster.height()) > kMaxSide)
      poster = poster.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    poster = poster.convertToFormat(QImage::Format_RGB32);
    // A frame that cannot be written still serves this instance.
    if (const QString file = cacheFilePath(path); !file.isEmpty() && QDir().mkpath(cacheDir_))
      (void)poster.save(file, "JPEG", 85);
    remember(path, poster);
    emit ready(path);
  }
  QTimer::singleShot(0, this, &VideoThumbnailer::startNext);
}

void VideoThumbnailer::remember(const QString& path, const QImage& image) {
  memory_.insert(path, new QImage(image), costOf(image));
}

}  // namespace pellumo::desktop
