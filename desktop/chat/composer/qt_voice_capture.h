// Voice capture through Qt Multimedia (the GStreamer backend on Linux): a capture session with the
// default audio input and a media recorder, created per recording.
#pragma once

#include <QPointer>

#include "desktop/chat/composer/voice_capture_backend.h"

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

namespace pellumo::desktop {

class QtVoiceCapture : public VoiceCaptureBackend {
  Q_OBJECT

 public:
  explicit QtVoiceCapture(QObject* parent = nullptr);
  ~QtVoiceCapture() override;

  [[nodiscard]] bool hasDefaultInput() const override;
  [[nodiscard]] bool canEncode(VoiceFormat format) const override;
  void record(const QString& fullPath, VoiceFormat format) override;
  void stop() override;
  [[nodiscard]] qint64 durationMs() const override;
  [[nodiscard]] QUrl actualLocation() const override;
  void release() override;

 private:
  QPointer<QMediaCaptureSession> session_;
  QPointer<QAudioInput> input_;
  QPointer<QMediaRecorder> recorder_;
};

}  // namespace pellumo::desktop
