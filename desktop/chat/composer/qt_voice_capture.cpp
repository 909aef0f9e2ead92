/*
 * Records the default microphone to a file and turns the recorder's state changes and errors into
 * the backend's signals. record() builds a fresh set of media objects, stop() asks the recorder to
 * finish, and release() cuts the signals and drops the set. Duration and location can be read only
 * between record() and release().
 */
#include "desktop/chat/composer/qt_voice_capture.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>

namespace pellumo::desktop {
namespace {

QMediaFormat mediaFormatOf(VoiceFormat format) {
  QMediaFormat f;
  if (format == VoiceFormat::Mpeg4Aac) {
    f.setFileFormat(QMediaFormat::Mpeg4Audio);
    f.setAudioCodec(QMediaFormat::AudioCodec::AAC);
  } else {
    f.setFileFormat(QMediaFormat::Ogg);
    f.setAudioCodec(QMediaFormat::AudioCodec::Opus);
  }
  return f;
}

}  // namespace

QtVoiceCapture::QtVoiceCapture(QObject* parent) : VoiceCaptureBackend(parent) {}

QtVoiceCapture::~QtVoiceCapture() { release(); }

bool QtVoiceCapture::hasDefaultInput() const { return !QMediaDevices::defaultAudioInput().isNull(); }

bool QtVoiceCapture::canEncode(VoiceFormat format) const {
  // Asks the installed media backend, so the answer can differ between machines.
  return mediaFormatOf(format).isSupported(QMediaFormat::Encode);
}

void QtVoiceCapture::record(const QString& fullPath, VoiceFormat format) {
  // Drops an earlier recording first, so its late signals cannot be taken for the new one's.
  release();
  recording_ = new QObject;
  // Created before the input and the session, because children are deleted in order of creation.
  recorder_ = new QMediaRecorder(recording_);
  input_ = new QAudioInput(QMediaDevices::defaultAudioInput(), recording_);
  session_ = new QMediaCaptureSession(recording_);
  session_->setAudioInput(input_);
  session_->setRecorder(recorder_);
  recorder_->setMediaFormat(mediaFormatOf(format));
  recorder_->setQuality(QMediaRecorder::NormalQuality);
  recorder_->setOutputLocation(QUrl::fromLocalFile(fullPath));
  // Connected before record(), so a start or failure reported at once is heard.
  connect(recorder_, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
    if (state == QMediaRecorder::RecordingState) emit recordingStarted();
    if (state == QMediaRecorder::StoppedState) emit stopped();
  });
  connect(recorder_, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error error, const QString&) {
    emit errorOccurred(error == QMediaRecorder::ResourceError ? Error::Resource : Error::Other);
  });
  recorder_->record();
}

void QtVoiceCapture::stop() {
  if (recorder_) recorder_->stop();
}

qint64 QtVoiceCapture::durationMs() const { return recorder_ ? recorder_->duration() : 0; }

QUrl QtVoiceCapture::actualLocation() const { return recorder_ ? recorder_->actualLocation() : QUrl(); }

void QtVoiceCapture::release() {
  // Must come before the deletion: a recorder stopping on its way out would otherwise still emit
  // stopped().
  if (recorder_) recorder_->disconnect(this);
  if (recording_) recording_->deleteLater();
  // The objects live on until the event loop deletes them; clearing the pointers now keeps stop()
  // and durationMs() away from them.
  recording_ = nullptr;
  recorder_ = nullptr;
  input_ = nullptr;
  session_ = nullptr;
}

}  // namespace pellumo::desktop
