// The camera of a call: one camera through Qt Multimedia, at most one frame every 66 ms, each
// brought to a size and format the VP8 encoder takes. Follows the process-wide camera choice.
#pragma once

#include <QImage>
#include <QObject>

#include <functional>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace pellumo::desktop {

// At most 640 x 480 keeping the aspect ratio, even width and height, Format_RGB32; null stays null.
[[nodiscard]] QImage normaliseCameraImage(const QImage& image);

// A frame passes when more than 65 ms went by since the last one that passed (or none did yet).
[[nodiscard]] bool cameraFrameDue(bool anyPassed, qint64 lastPassedMs, qint64 nowMs);

class CallVideoSource : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<qint64()>;  // milliseconds on a clock that never goes back

  explicit CallVideoSource(QObject* parent = nullptr);
  ~CallVideoSource() override;

  // True when a camera is open (or was already); false without a camera or without permission.
  virtual bool start();
  virtual void stop();

  void setClock(Clock clock);
  // Paces, normalises and emits one camera picture; what the video sink's frames go through.
  void offerImage(const QImage& image);

 signals:
  void frameCaptured(QImage image);

 private:
  void onVideoFrame(const QVideoFrame& frame);
  void onChoiceChanged();
  [[nodiscard]] bool frameDueNow();

  QCamera* camera_ = nullptr;
  QMediaCaptureSession* session_ = nullptr;
  QVideoSink* sink_ = nullptr;
  Clock clock_;
  qint64 lastFrameMs_ = 0;
  bool anyFrame_ = false;
  bool followsChoice_ = false;
};

}  // namespace pellumo::desktop
