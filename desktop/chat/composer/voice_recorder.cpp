/*
 * Runs one recording at a time through a capture backend. start claims the recorder and asks for
 * microphone access, the answer returns through the event loop to onPermission, and beginCapturing
 * then picks a format and opens the backend. While capturing, stop and cancel only ask the backend
 * to stop; onBackendStopped later reports or deletes the file. recording_ spans the whole attempt,
 * capturing_ only the part that uses the backend.
 */
#include "desktop/chat/composer/voice_recorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <array>

#include "desktop/chat/composer/qt_voice_capture.h"

namespace pellumo::desktop {
namespace {

// Order of preference: the first format the backend can encode wins, so OggOpus is used only where
// Mpeg4Aac is not possible.
constexpr std::array<VoiceFormat, 2> kFormatOrder{VoiceFormat::Mpeg4Aac, VoiceFormat::OggOpus};

qint64 steadyMs() {
  // The timer starts at the first call, so only differences between readings have meaning.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

}  // namespace

VoiceRecorder::VoiceRecorder(QObject* parent) : VoiceRecorder(parent, nullptr) {}

VoiceRecorder::VoiceRecorder(QObject* parent, std::unique_ptr<VoiceCaptureBackend> backend)
    : QObject(parent), backend_(std::move(backend)), permission_(defaultMicrophonePermission()) {
  if (!backend_) backend_ = std::make_unique<QtVoiceCapture>();
  connect(backend_.get(), &VoiceCaptureBackend::recordingStarted, this, &VoiceRecorder::onBackendStarted);
  connect(backend_.get(), &VoiceCaptureBackend::stopped, this, &VoiceRecorder::onBackendStopped);
  connect(backend_.get(), &VoiceCaptureBackend::errorOccurred, this, &VoiceRecorder::onBackendError);
}

VoiceRecorder::~VoiceRecorder() {
  // Cut the signals first, so that releasing the backend cannot call slots on an object being
  // destroyed.
  backend_->disconnect(this);
  releaseMedia();
}

qint64 VoiceRecorder::now() const { return clock_ ? clock_() : steadyMs(); }

bool VoiceRecorder::start(const QString& basePath) {
  if (recording_) return false;
  recording_ = true;
  cancelled_ = false;
  basePath_ = basePath;
  const qint64 generation = ++generation_;
  QPointer<VoiceRecorder> self(this);
  auto answer = [self, generation](bool granted) {
    if (!self) return;
    // Never inside start, whenever the answer comes: re-post it to this object.
    QMetaObject::invokeMethod(self, [self, generation, granted] {
      if (self) self->onPermission(generation, granted);
    }, Qt::QueuedConnection);
  };
  if (permission_) {
    permission_(this, answer);
  } else {
    answer(true);
  }
  return true;
}

void VoiceRecorder::onPermission(qint64 generation, bool granted) {
  // Drops late answers: after start, cancel and start again, recording_ is true but the first
  // answer carries generation 1 against 2.
  if (!recording_ || generation != generation_) return;
  if (!granted) {
    // Cleared before the signal, so a slot on failed may call start at once.
    recording_ = false;
    emit failed(Denied);
    return;
  }
  beginCapturing();
}

void VoiceRecorder::beginCapturing() {
  if (!backend_->hasDefaultInput()) {
    recording_ = false;
    emit failed(Unavailable);
    return;
  }
  const VoiceFormat* chosen = nullptr;
  for (const VoiceFormat& format : kFormatOrder) {
    if (backend_->canEncode(format)) {
      chosen = &format;
      break;
    }
  }
  if (!chosen) {
    recording_ = false;
    emit failed(Unavailable);
    return;
  }
  mime_ = voiceFormatMime(*chosen);
  fullPath_ = basePath_ + voiceFormatExtension(*chosen);
  // Set before record, because the backend slots ignore signals while this is false, even one sent
  // from inside record.
  capturing_ = true;
  backend_->record(fullPath_, *chosen);
}

void VoiceRecorder::onBackendStarted() {
  if (!capturing_) return;
  startedAt_ = now();
  emit started();
}

void VoiceRecorder::onBackendStopped() {
  if (!capturing_ || !recording_) return;
  // Read before the resets below, after which elapsedMs returns 0.
  const qint64 durationMs = elapsedMs();
  const QUrl location = backend_->actualLocation();
  const QString path = location.isLocalFile() ? location.toLocalFile() : fullPath_;
  const bool wasCancelled = cancelled_;
  startedAt_ = -1;
  releaseMedia();
  recording_ = false;
  if (wasCancelled) {
    QFile::remove(path);
    return;
  }
  emit finished(path, mime_, durationMs);
}

void VoiceRecorder::onBackendError(VoiceCaptureBackend::Error error) {
  if (!capturing_) return;
  // The backend may have written somewhere other than fullPath_, so both places are cleared.
  const QUrl location = backend_->actualLocation();
  if (location.isLocalFile()) QFile::remove(location.toLocalFile());
  QFile::remove(fullPath_);
  startedAt_ = -1;
  releaseMedia();
  const bool wasRecording = recording_;
  recording_ = false;
  if (cancelled_ || !wasRecording) return;
  emit failed(error == VoiceCaptureBackend::Error::Resource ? Unavailable : Failed);
}

void VoiceRecorder::releaseMedia() {
  if (!capturing_) return;
  capturing_ = false;
  backend_->release();
}

void VoiceRecorder::stop() {
  if (capturing_) {
    backend_->stop();
    return;
  }
  // Still waiting for permission: onPermission will ignore the answer, and no signal is sent.
  recording_ = false;
}

void VoiceRecorder::cancel() {
  if (!recording_) return;
  cancelled_ = true;
  if (capturing_) {
    backend_->stop();
    return;
  }
  recording_ = false;
}

qint64 VoiceRecorder::elapsedMs() const {
  if (!capturing_ || startedAt_ < 0) return 0;
  // The larger reading wins: started at 1000 and now 5000 gives 4000, but a backend duration of
  // 4200 returns 4200.
  return std::max(now() - startedAt_, backend_->durationMs());
}

}  // namespace pellumo::desktop
