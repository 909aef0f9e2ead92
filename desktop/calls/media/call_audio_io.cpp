#include "desktop/calls/media/call_audio_io.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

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

// A device that stopped with an error has gone: its sound server went away, or the device did.
bool wentAway(QAudio::State state, QAudio::Error error) {
  return state == QAudio::StoppedState && error != QAudio::NoError;
}

}  // namespace

CallAudioIo::CallAudioIo(QObject* parent) : QObject(parent) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &CallAudioIo::retryDevices);
}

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
  started_ = true;
  retryMs_ = kFirstRetryMs;
  // The speaker first: what the peer says is heard whether or not this side can speak.
  (void)openSpeaker();
  const bool microphone = openMicrophone();
  if (!microphone || !sink_) scheduleRetry();
  return microphone;
}

void CallAudioIo::stop() {
  started_ = false;
  retry_.stop();
  close();
}

bool CallAudioIo::openMicrophone() {
  const Capture capture = openCapture();
  if (capture.stream == nullptr) {
    if (capture.device != nullptr) disposeLater(capture.device);
    return false;
  }
  source_ = capture.device;
  inputDevice_ = capture.stream;
  connect(inputDevice_.data(), &QIODevice::readyRead, this, &CallAudioIo::onReadyRead);
  if (auto* audio = qobject_cast<QAudioSource*>(source_)) {
    connect(audio, &QAudioSource::stateChanged, this, [this, audio](QAudio::State state) {
      if (audio != source_ || !wentAway(state, audio->error())) return;
      const QElapsedTimer openedAt = microphoneOpenedAt_;
      dropMicrophone();
      emit microphoneChanged(false);
      deviceLost(openedAt);
    });
  }
  microphoneOpenedAt_.start();
  return true;
}

bool CallAudioIo::openSpeaker() {
  const QAudioFormat format = callFormat();
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull() || !output.isFormatSupported(format)) return false;
  sink_ = new QAudioSink(output, format);
  sink_->setBufferSize(kCallAudioOutputBufferBytes);
  playback_ = new CallPlaybackBuffer(kCallAudioPlaybackQueueBytes, sink_);
  sink_->start(playback_.data());
  if (wentAway(sink_->state(), sink_->error())) {
    dropSpeaker();
    return false;
  }
  QAudioSink* sink = sink_;
  connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
    if (sink != sink_ || !wentAway(state, sink->error())) return;
    const QElapsedTimer openedAt = speakerOpenedAt_;
    dropSpeaker();
    deviceLost(openedAt);
  });
  speakerOpenedAt_.start();
  return true;
}

void CallAudioIo::dropMicrophone() {
  // Nothing is emitted once closed, even before the device goes with its deferred deletion.
  if (inputDevice_) disconnect(inputDevice_.data(), nullptr, this, nullptr);
  inputDevice_.clear();
  if (source_ != nullptr) {
    disconnect(source_, nullptr, this, nullptr);
    if (auto* audio = qobject_cast<QAudioSource*>(source_)) audio->stop();
    disposeLater(source_);
    source_ = nullptr;
  }
  captureBuffer_.clear();
}

void CallAudioIo::dropSpeaker() {
  playback_.clear();
  if (sink_ == nullptr) return;
  disconnect(sink_, nullptr, this, nullptr);
  sink_->stop();
  // The queue it read from goes with it, as its child.
  disposeLater(sink_);
  sink_ = nullptr;
}

void CallAudioIo::close() {
  dropMicrophone();
  dropSpeaker();
}

void CallAudioIo::deviceLost(const QElapsedTimer& openedAt) {
  if (!started_) return;
  if (openedAt.isValid() && openedAt.elapsed() >= kLastedMs) retryMs_ = kFirstRetryMs;
  if (!retry_.isActive()) scheduleRetry();
}

void CallAudioIo::scheduleRetry() {
  retry_.start(retryMs_);
  retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
}

void CallAudioIo::retryDevices() {
  if (!started_) return;
  if (!sink_) (void)openSpeaker();
  if (!hasMicrophone() && openMicrophone()) emit microphoneChanged(true);
  if (!sink_ || !hasMicrophone()) scheduleRetry();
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
