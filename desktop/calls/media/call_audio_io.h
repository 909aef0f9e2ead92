// The microphone and the speaker of a call: the system's default devices at 48 kHz mono 16-bit,
// captured in frames of exactly 20 ms and played without a queue of its own.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace pellumo::desktop {

class CallAudioIo : public QObject {
  Q_OBJECT
 public:
  explicit CallAudioIo(QObject* parent = nullptr);
  ~CallAudioIo() override;

  // False without a usable microphone; without a speaker capture runs and playback drops.
  virtual bool start();
  virtual void stop();
  // Writes the whole chunk when the speaker has room for it, else drops it. Never blocks.
  virtual void play(const QByteArray& pcm);

 signals:
  void frameCaptured(QByteArray pcm);

 private:
  void onReadyRead();
  void close();

  QAudioSource* source_ = nullptr;
  QAudioSink* sink_ = nullptr;
  QPointer<QIODevice> inputDevice_;
  QPointer<QIODevice> outputDevice_;
  QByteArray captureBuffer_;
};

}  // namespace pellumo::desktop
