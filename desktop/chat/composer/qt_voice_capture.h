// Voice capture through Qt Multimedia (the GStreamer backend on Linux): a capture session with the
// default audio input and a media recorder, created per recording. A recording's objects are held by
// one object of their own, without a parent, that goes through the event loop: a recorder that is
// still recording runs the event loop inside its destructor, which must never happen inside another
// object's destruction.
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
  // Owns the recorder, the input and the session, and deletes them in that order.
  QPointer<QObject> recording_;
  QPointer<QMediaCaptureSession> session_;
  QPointer<QAudioInput> input_;
  QPointer<QMediaRecorder> recorder_;
};

}  // namespace pellumo::desktop
