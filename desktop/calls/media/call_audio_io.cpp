#include "desktop/calls/media/call_audio_io.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include "desktop/calls/media/audio_frames.h"
#include "desktop/calls/media/call_playback_buffer.h"

namespace pellumo::desktop {
namespace {

QAudioFormat callFormat() {
  QAudioFormat format;
  format.setSampleFormat(QAudioFormat::Int16);
  format.setChannelCount(1);
  format.setSampleRate(kCallAudioSampleRate);
  return format;
}

// Stopped devices leave their owner before their deferred deletion, so that nothing but that
// deletion can destroy them, even while their destructor runs the event loop.
void disposeLater(QObject* device) {
  device->setParent(nullptr);
  device->deleteLater();
}

}  // namespace

CallAudioIo::CallAudioIo(QObject* parent) : QObject(parent) {}

CallAudioIo::~CallAudioIo() { close(); }

CallAudioIo::Capture CallAudioIo::openCapture() {
  const QAudioFormat format = callFormat();
  const QAudioDevice input = QMediaDevices::defaultAudioInput();
  if (input.isNull() || !input.isFormatSupported(format)) return {};
  // Without a parent: Qt makes the platform's own source a child of the parent given here, so that
  // the owner's destruction would delete it from under the source.
  auto* source = new QAudioSource(input, format);
  source->setBufferSize(kCallAudioInputBufferBytes);
  return {source, source->start()};
}

bool CallAudioIo::start() {
  stop();
  const Capture capture = openCapture();
  source_ = capture.device;
  inputDevice_ = capture.stream;
  if (!inputDevice_) {
    stop();
    return false;
  }
  connect(inputDevice_.data(), &QIODevice::readyRead, this, &CallAudioIo::onReadyRead);

  const QAudioFormat format = callFormat();
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull() || !output.isFormatSupported(format)) return true;
  sink_ = new QAudioSink(output, format);
  sink_->setBufferSize(kCallAudioOutputBufferBytes);
  playback_ = new CallPlaybackBuffer(kCallAudioPlaybackQueueBytes, sink_);
  sink_->start(playback_.data());
  return true;
}

void CallAudioIo::stop() { close(); }

void CallAudioIo::close() {
  // Nothing is emitted once closed, even before the device goes with its deferred deletion.
  if (inputDevice_) disconnect(inputDevice_.data(), nullptr, this, nullptr);
  inputDevice_.clear();
  playback_.clear();
  if (source_ != nullptr) {
    if (auto* audio = qobject_cast<QAudioSource*>(source_)) audio->stop();
    disposeLater(source_);
    source_ = nullptr;
  }
  if (sink_ != nullptr) {
    sink_->stop();
    // The queue it read from goes with it, as its child.
    disposeLater(sink_);
    sink_ = nullptr;
  }
  captureBuffer_.clear();
}

void CallAudioIo::play(const QByteArray& pcm) {
  if (playback_) playback_->push(pcm);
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
