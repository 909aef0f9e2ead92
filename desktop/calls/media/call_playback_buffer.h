// The speaker's side of a call: received PCM waits here until the speaker reads it. Frames come from
// the network in bursts and gaps while the speaker reads at its own steady pace, so the queue is
// bounded (the oldest audio goes first when it is full, keeping the delay short) and a drained
// queue reads as silence, so that the speaker never stops and picks up the next frame at once.
#pragma once

#include <QByteArray>
#include <QIODevice>

namespace pellumo::desktop {

class CallPlaybackBuffer : public QIODevice {
  Q_OBJECT
 public:
  // `capacity` in bytes, a whole number of 16-bit samples.
  explicit CallPlaybackBuffer(qsizetype capacity, QObject* parent = nullptr);

  // Queues `pcm` behind what waits; drops the oldest samples beyond the capacity.
  void push(const QByteArray& pcm);
  [[nodiscard]] qsizetype queued() const { return queue_.size(); }
  [[nodiscard]] qsizetype capacity() const { return capacity_; }

  [[nodiscard]] bool isSequential() const override { return true; }
  // Endless while open: a drained queue still has silence to give.
  [[nodiscard]] qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  qsizetype capacity_;
  QByteArray queue_;
};

}  // namespace pellumo::desktop
