/*
 * Turns the pictures of one camera into paced, normalised frames. start() takes the chosen camera
 * or the default and wires it through a capture session into a video sink; each sink frame then
 * passes the pacing check, is normalised and leaves as frameCaptured. A non-null camera_ marks the
 * source as running, and stop() takes the whole chain down again. A changed camera choice restarts
 * a running source, while the pacing state carries over.
 */
#include "desktop/calls/media/call_video_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdlib>

#include "desktop/calls/media/camera_choice.h"
#include "desktop/calls/media/media_permissions.h"

namespace pellumo::desktop {

namespace {

constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 480;

qint64 steadyMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

// The format nearest 640 x 480 that gives at least 15 frames a second: the frames are cut down to that
// size anyway, and a larger one only costs the back end's work.
QCameraFormat preferredFormat(const QCameraDevice& device) {
  QCameraFormat best;
  qint64 bestScore = -1;
  for (const QCameraFormat& format : device.videoFormats()) {
    if (format.maxFrameRate() < 15.0f) continue;
    const QSize size = format.resolution();
    // The score compares pixel counts, not shapes: against 307200 pixels, 640 x 360 scores 76800
    // and 1280 x 720 scores 614400, so the former wins. On a tie the format listed first stays.
    const qint64 score = std::llabs(qint64(size.width()) * size.height() - qint64(kMaxWidth) * kMaxHeight);
    if (bestScore < 0 || score < bestScore) {
      best = format;
      bestScore = score;
    }
  }
  // Null when no format reaches 15 frames a second; start() then leaves the camera's format unset.
  return best;
}

}  // namespace

QImage normaliseCameraImage(const QImage& image) {
  if (image.isNull()) return {};
  QImage result = image;
  if (result.width() > kMaxWidth || result.height() > kMaxHeight) {
    result = result.scaled(kMaxWidth, kMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  // Clearing the lowest bit rounds down to even: 1280 x 854 scales to 640 x 427 and is cropped to
  // 640 x 426. A side of one pixel would become 0, which gives a null image.
  const int evenWidth = result.width() & ~1;
  const int evenHeight = result.height() & ~1;
  if (evenWidth != result.width() || evenHeight != result.height()) {
    if (evenWidth == 0 || evenHeight == 0) return {};
    result = result.copy(0, 0, evenWidth, evenHeight);
  }
  if (result.format() != QImage::Format_RGB32) result = result.convertToFormat(QImage::Format_RGB32);
  return result;
}

bool cameraFrameDue(bool anyPassed, qint64 lastPassedMs, qint64 nowMs) {
  // At 30 frames a second pictures come about 33 ms apart: the one at 33 ms is skipped and the one
  // at 66 ms passes, so every second picture goes out.
  return !anyPassed || nowMs - lastPassedMs > 65;
}

CallVideoSource::CallVideoSource(QObject* parent) : QObject(parent), clock_(steadyMs) {}

CallVideoSource::~CallVideoSource() { stop(); }

// frameDueNow() calls the clock unchecked, so an empty function is replaced by the steady one.
void CallVideoSource::setClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(steadyMs); }

bool CallVideoSource::start() {
  if (camera_ != nullptr) return true;
  QCameraDevice candidate = QMediaDevices::defaultVideoInput();
  const QByteArray chosen = CameraChoice::instance()->chosenId();
  if (!chosen.isEmpty()) {
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
      // A chosen camera that is no longer listed leaves the default in place.
      if (device.id() == chosen) candidate = device;
    }
  }
  if (candidate.isNull()) return false;
  if (mediaPermissionStatus(PermissionKind::Camera) == 1) return false;
  // This connection outlives stop(), so the flag keeps a restart from connecting a second time.
  if (!followsChoice_) {
    connect(CameraChoice::instance(), &CameraChoice::changed, this, &CallVideoSource::onChoiceChanged);
    followsChoice_ = true;
  }
  camera_ = new QCamera(candidate, this);
  const QCameraFormat format = preferredFormat(candidate);
  if (!format.isNull()) camera_->setCameraFormat(format);
  session_ = new QMediaCaptureSession(this);
  sink_ = new QVideoSink(this);
  session_->setCamera(camera_);
  session_->setVideoSink(sink_);
  connect(sink_, &QVideoSink::videoFrameChanged, this, &CallVideoSource::onVideoFrame);
  camera_->setActive(true);
  return true;
}

void CallVideoSource::stop() {
  if (camera_ == nullptr) return;
  camera_->setActive(false);
  // The session goes first, while the camera and sink it refers to still exist.
  delete session_;
  delete sink_;
  delete camera_;
  session_ = nullptr;
  sink_ = nullptr;
  camera_ = nullptr;
}

void CallVideoSource::onChoiceChanged() {
  if (camera_ == nullptr) return;
  // start() returns at once while a camera is open, so the old one has to go first.
  stop();
  start();
}

bool CallVideoSource::frameDueNow() {
  const qint64 now = clock_();
  if (!cameraFrameDue(anyFrame_, lastFrameMs_, now)) return false;
  // The slot is taken before the picture is converted, so one that turns out null still uses it
  // up.
  anyFrame_ = true;
  lastFrameMs_ = now;
  return true;
}

void CallVideoSource::offerImage(const QImage& image) {
  if (!frameDueNow()) return;
  const QImage normalised = normaliseCameraImage(image);
  if (!normalised.isNull()) emit frameCaptured(normalised);
}

void CallVideoSource::onVideoFrame(const QVideoFrame& frame) {
  // Pacing comes before the conversion, so skipped frames cost nothing.
  if (!frameDueNow()) return;
  const QImage normalised = normaliseCameraImage(frame.toImage());
  if (!normalised.isNull()) emit frameCaptured(normalised);
}

}  // namespace pellumo::desktop
