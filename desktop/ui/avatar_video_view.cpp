/*
 * Lays a looping, muted-by-omission video or GIF over a host widget as a rounded square. A path
 * given to setVideo goes either to a QMovie, when the file starts with a GIF signature, or to a
 * QMediaPlayer with a video sink. Both feed acceptFrame, which crops and stores one frame for
 * paintEvent to draw. The view stays hidden until a usable frame arrives, and an event filter on
 * the host makes it follow the host's size and visibility.
 */
#include "desktop/ui/avatar_video_view.h"

#include <QEvent>
#include <QFile>
#include <QMediaPlayer>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "desktop/ui/picture_reader.h"
#include "desktop/ui/reduced_motion.h"
#include "desktop/ui/video_decode_guard.h"
#include "desktop/ui/video_frame_image.h"

namespace pellumo::desktop {

// Takes the centred square and only ever scales down: a 1280x720 frame gives side 720 cut at x =
// 280, y = 0. A null image stays null.
QImage cropAvatarFrame(const QImage& image) {
  if (image.isNull()) return {};
  const int side = qMin(image.width(), image.height());
  const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  if (side > AvatarVideoView::kMaxFrameSide)
    return square.scaled(AvatarVideoView::kMaxFrameSide, AvatarVideoView::kMaxFrameSide, Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  return square;
}

// Goes by the first six bytes, so the file's extension has no say; an unreadable or shorter file
// counts as not a GIF.
bool isGifFile(const QString& localPath) {
  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(6);
  return head == "GIF87a" || head == "GIF89a";
}

AvatarVideoView::AvatarVideoView(QWidget* host, int radius) : QWidget(host), radius_(radius) {
  setObjectName(QStringLiteral("avatarVideo"));
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  if (host) {
    setGeometry(0, 0, host->width(), host->height());
    host->installEventFilter(this);
  }
  hide();
}

void AvatarVideoView::setVideo(const QString& localPath) {
  // Reduced motion turns each request into an empty path, which then takes the same route as
  // clearing the video.
  const QString wanted = reduceMotionEnabled() ? QString() : localPath;
  if (wanted == path_) return;
  path_ = wanted;
  frame_ = QImage();
  hide();
  dropMovie();
  if (!wanted.isEmpty() && isGifFile(wanted)) {
    if (player_) {
      player_->stop();
      player_->setSource(QUrl());
    }
    // Each frame is decoded on the GUI thread while it plays: only a clip of bounded frames plays.
    if (PictureReader::withinPlayBounds(PictureReader::probe(wanted))) playGif(wanted);
    return;
  }
  if (!wanted.isEmpty()) {
    // A player that has failed is replaced, not given a new source; a healthy one is reused.
    if (player_ && player_->error() != QMediaPlayer::NoError) dropPlayer();
    if (!player_) createPlayer();
    player_->setSource(QUrl::fromLocalFile(wanted));
    player_->play();
    return;
  }
  if (player_) {
    player_->stop();
    player_->setSource(QUrl());
  }
}

void AvatarVideoView::createPlayer() {
  guardVideoDecoders();
  player_ = new QMediaPlayer(this);
  player_->setLoops(QMediaPlayer::Infinite);
  sink_ = new QVideoSink(this);
  player_->setVideoSink(sink_);
  // Only as large as the square the view crops out of it.
  connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    acceptFrame(videoFrameImage(frame, QSize(kMaxFrameSide, kMaxFrameSide), Qt::KeepAspectRatioByExpanding));
  });
}

void AvatarVideoView::dropPlayer() {
  // The player goes before the sink it delivers frames to.
  delete player_;
  delete sink_;
  player_ = nullptr;
  sink_ = nullptr;
}

void AvatarVideoView::playGif(const QString& localPath) {
  movie_ = new QMovie(localPath, QByteArrayLiteral("gif"), this);
  movie_->setCacheMode(QMovie::CacheNone);
  connect(movie_, &QMovie::frameChanged, this, [this] {
    if (movie_) acceptFrame(movie_->currentImage());
  });
  // A clip loops for ever, also when the file asks for a set number of rounds.
  connect(movie_, &QMovie::finished, this, [this] {
    if (movie_ && parentWidget() && parentWidget()->isVisible()) movie_->start();
  });
  movie_->start();
  // Pausing must follow start(), because QMovie ignores setPaused while it is not running.
  if (parentWidget() && !parentWidget()->isVisible()) movie_->setPaused(true);
}

void AvatarVideoView::dropMovie() {
  if (!movie_) return;
  // The movie outlives this call until the event loop deletes it, so it is disconnected first to
  // keep its late signals from reaching the view.
  movie_->disconnect(this);
  movie_->stop();
  movie_->deleteLater();
  movie_ = nullptr;
}

void AvatarVideoView::acceptFrame(const QImage& image) {
  // The player is kept after a clear, so a frame that still arrives with no path set is dropped
  // here.
  if (path_.isEmpty() || image.isNull()) return;
  frame_ = cropAvatarFrame(image);
  if (isHidden()) {
    show();
    raise();
  }
  update();
}

void AvatarVideoView::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  if (frame_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_, Qt::AbsoluteSize);
  painter.setClipPath(clip, Qt::ReplaceClip);
  painter.drawImage(QRect(0, 0, width(), height()), frame_);
}

bool AvatarVideoView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    switch (event->type()) {
      case QEvent::Resize:
        setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
        break;
      case QEvent::Hide:
        if (player_) player_->pause();
        if (movie_) movie_->setPaused(true);
        break;
      case QEvent::Show:
        if (movie_) {
          // A clip that finished while the host was hidden was not restarted by the finished
          // handler, so it needs start(); a paused one just resumes.
          if (movie_->state() == QMovie::NotRunning) movie_->start();
          else movie_->setPaused(false);
        } else if (player_ && !path_.isEmpty()) {
          player_->play();
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
