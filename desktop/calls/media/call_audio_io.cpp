#include "desktop/calls/media/call_audio_io.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include "desktop/calls/media/audio_frames.h"

namespace pellumo::desktop {
namespace {

QAudioFormat callFormat() {
  QAudioFormat format;
  format.setSampleFormat(QAudioFormat::Int16);
  format.setChannelCount(1);
  format.setSampleRate(kCallAudioSampleRate);
  return format;
}

}  // namespace

CallAudioIo::CallAudioIo(QObject* parent) : QObject(parent) {}

CallAudioIo::~CallAudioIo() { close(); }

bool CallAudioIo::start() {
  stop();
  const QAudioFormat format = callFormat();
  const QAudioDevice input = QMediaDevices::defaultAudioInput();
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (input.isNull() || !input.isFormatSupported(format)) return false;

  source_ = new QAudioSource(input, format, this);
  source_->setBufferSize(kCallAudioInputBufferBytes);
  inputDevice_ = source_->start();
  if (!inputDevice_) {
    stop();
    return false;
  }
  connect(inputDevice_.data(), &QIODevice::readyRead, this, &CallAudioIo::onReadyRead);

  if (output.isNull() || !output.isFormatSupported(format)) return true;
  sink_ = new QAudioSink(output, format, this);
  sink_->setBufferSize(kCallAudioOutputBufferBytes);
  outputDevice_ = sink_->start();
  return true;
}

void CallAudioIo::stop() { close(); }

void CallAudioIo::close() {
  // Nothing is emitted once closed, even before the device goes with its deferred deletion.
  if (inputDevice_) disconnect(inputDevice_.data(), nullptr, this, nullptr);
  inputDevice_.clear();
  outputDevice_.clear();
  if (source_ != nullptr) {
    source_->stop();
    source_->deleteLater();
    source_ = nullptr;
  }
  if (sink_ != nullptr) {
    sink_->stop();
    sink_->deleteLater();
    sink_ = nullptr;
  }
  captureBuffer_.clear();
}

void CallAudioIo::play(const QByteArray& pcm) {
  if (!outputDevice_ || sink_ == nullptr || !playbackFits(sink_->bytesFree(), pcm.size())) return;
  outputDevice_->write(pcm);
}

void CallAudioIo::onReadyRead() {
  if (!inputDevice_) return;
  for (const QByteArray& frame : takeAudioFrames(captureBuffer_, inputDevice_->readAll())) {
    emit frameCaptured(frame);
    // A receiver may have stopped the capture.
    if (!inputDevice_) return;
  }
}

}  // namespace pellumo::desktop
