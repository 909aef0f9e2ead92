// The microphone and the speaker of a call: the system's default devices at 48 kHz mono 16-bit,
// captured in frames of exactly 20 ms. The speaker reads received audio from a short queue of its
// own, as fast as it plays, rather than being written to: Qt 6.4's PulseAudio sink reports far less
// room for writes than its buffer has, so half of a burst of frames was dropped. Stopped devices go
// through a deferred deletion of their own, without a parent: Qt 6.4's PulseAudio source and sink
// run the event loop inside their destructors, where a deferred deletion of their owner could come
// due and delete them a second time.
// The two devices stand apart: a call without a microphone still plays what it receives. A device
// that is missing, or goes (the sound server restarted), is opened again once it can be, with a wait
// that grows while nothing lasts.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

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

  // Opens the speaker and the microphone; false without a usable microphone, the speaker playing
  // all the same. Until stopped, missing devices are opened again once they can be.
  virtual bool start();
  virtual void stop();
  // Queues the chunk for the speaker; the oldest queued audio goes once the queue is full. Never
  // blocks; dropped while there is no speaker.
  virtual void play(const QByteArray& pcm);

  [[nodiscard]] bool hasMicrophone() const { return !inputDevice_.isNull(); }
  [[nodiscard]] bool hasSpeaker() const { return sink_ != nullptr; }

  // How long the first wait before opening a missing device again is, and the longest; the wait
  // doubles from one to the other while devices fail again within `kLastedMs` of opening.
  static constexpr int kFirstRetryMs = 500;
  static constexpr int kLongestRetryMs = 4000;
  static constexpr int kLastedMs = 10000;

 signals:
  void frameCaptured(QByteArray pcm);
  // The microphone went or came back after start.
  void microphoneChanged(bool available);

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
  [[nodiscard]] bool openMicrophone();
  [[nodiscard]] bool openSpeaker();
  void dropMicrophone();
  void dropSpeaker();
  // A device went: a short wait when it had lasted, a longer one when it fails again and again.
  void deviceLost(const QElapsedTimer& openedAt);
  void retryDevices();
  void scheduleRetry();

  QObject* source_ = nullptr;
  QAudioSink* sink_ = nullptr;
  QPointer<QIODevice> inputDevice_;
  // The sink's own child, so that it lives as long as the sink reads from it.
  QPointer<CallPlaybackBuffer> playback_;
  QByteArray captureBuffer_;
  bool started_ = false;
  QTimer retry_;
  int retryMs_ = kFirstRetryMs;
  QElapsedTimer microphoneOpenedAt_;
  QElapsedTimer speakerOpenedAt_;
};

}  // namespace pellumo::desktop
