// The microphone and the speaker of a call: the system's default devices at 48 kHz mono 16-bit,
// captured in frames of exactly 20 ms. The speaker reads received audio from a short queue of its
// own, as fast as it plays, rather than being written to: Qt 6.4's PulseAudio sink reports far less
// room for writes than its buffer has, so half of a burst of frames was dropped. Stopped devices go
// through a deferred deletion of their own, without a parent: Qt 6.4's PulseAudio source and sink
// run the event loop inside their destructors, where a deferred deletion of their owner could come
// due and delete them a second time.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace pellumo::desktop {

class CallPlaybackBuffer;

class CallAudioIo : public QObject {
  Q_OBJECT
 public:
  explicit CallAudioIo(QObject* parent = nullptr);
  ~CallAudioIo() override;

  // False without a usable microphone; without a speaker capture runs and playback drops.
  virtual bool start();
  virtual void stop();
  // Queues the chunk for the speaker; the oldest queued audio goes once the queue is full. Never
  // blocks.
  virtual void play(const QByteArray& pcm);

 signals:
  void frameCaptured(QByteArray pcm);

 protected:
  // A started microphone: the object to dispose of when capture ends (it becomes this object's
  // own) and the stream it delivers into; both null without a usable microphone.
  struct Capture {
    QObject* device = nullptr;
    QIODevice* stream = nullptr;
  };
  // The system's default microphone; tests open a device of their own.
  virtual Capture openCapture();

 private:
  void onReadyRead();
  void close();

  QObject* source_ = nullptr;
  QAudioSink* sink_ = nullptr;
  QPointer<QIODevice> inputDevice_;
  // The sink's own child, so that it lives as long as the sink reads from it.
  QPointer<CallPlaybackBuffer> playback_;
  QByteArray captureBuffer_;
};

}  // namespace pellumo::desktop
