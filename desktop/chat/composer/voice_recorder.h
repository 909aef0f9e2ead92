// Records one voice message at a time from the default microphone into a compressed audio file.
// One recorder per signed-in account, shared by the recording bars of every chat panel.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "desktop/chat/composer/microphone_permission.h"
#include "desktop/chat/composer/voice_capture_backend.h"

namespace pellumo::desktop {

class VoiceRecorder : public QObject {
  Q_OBJECT

 public:
  enum Error { Denied = 0, Unavailable = 1, Failed = 2 };
  Q_ENUM(Error)

  // Monotonic milliseconds; replaceable for tests.
  using Clock = std::function<qint64()>;

  explicit VoiceRecorder(QObject* parent = nullptr);
  // Takes ownership of the backend; null means Qt Multimedia.
  VoiceRecorder(QObject* parent, std::unique_ptr<VoiceCaptureBackend> backend);
  ~VoiceRecorder() override;

  void setPermissionRequester(MicrophonePermissionRequester requester) { permission_ = std::move(requester); }
  void setClock(Clock clock) { clock_ = std::move(clock); }

  [[nodiscard]] bool isRecording() const { return recording_; }
  [[nodiscard]] QString mime() const { return mime_; }
  [[nodiscard]] bool isCapturing() const { return capturing_; }

 public slots:
  virtual bool start(const QString& basePath);
  virtual void stop();
  virtual void cancel();
  [[nodiscard]] virtual qint64 elapsedMs() const;

 signals:
  void started();
  void finished(const QString& path, const QString& mime, qlonglong durationMs);
  void failed(pellumo::desktop::VoiceRecorder::Error error);

 private:
  void onPermission(qint64 generation, bool granted);
  void beginCapturing();
  void onBackendStarted();
  void onBackendStopped();
  void onBackendError(VoiceCaptureBackend::Error error);
  void releaseMedia();
  [[nodiscard]] qint64 now() const;

  std::unique_ptr<VoiceCaptureBackend> backend_;
  MicrophonePermissionRequester permission_;
  Clock clock_;
  QString basePath_;
  QString fullPath_;
  QString mime_;
  qint64 startedAt_ = -1;  // clock value when audio really began; -1 while not capturing
  qint64 generation_ = 0;
  bool recording_ = false;
  bool cancelled_ = false;
  bool capturing_ = false;  // media objects exist
};

}  // namespace pellumo::desktop
