#include "desktop/calls/media/call_playback_buffer.h"

#include <algorithm>
#include <cstring>

namespace pellumo::desktop {
namespace {

constexpr qsizetype kSampleBytes = 2;

}  // namespace

CallPlaybackBuffer::CallPlaybackBuffer(qsizetype capacity, QObject* parent)
    : QIODevice(parent), capacity_(std::max<qsizetype>(capacity - capacity % kSampleBytes, kSampleBytes)) {
  open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void CallPlaybackBuffer::push(const QByteArray& pcm) {
  // Only whole samples, so that a dropped front never shifts the rest by a byte.
  const qsizetype size = pcm.size() - pcm.size() % kSampleBytes;
  if (size <= 0) return;
  if (size >= capacity_) {
    queue_ = pcm.mid(size - capacity_, capacity_);
  } else {
    const qsizetype excess = queue_.size() + size - capacity_;
    if (excess > 0) queue_.remove(0, excess);
    queue_.append(pcm.constData(), size);
  }
  emit readyRead();
}

// Always a full queue's worth: what is missing reads as silence, so the speaker never runs dry.
qint64 CallPlaybackBuffer::bytesAvailable() const { return isOpen() ? capacity_ + QIODevice::bytesAvailable() : 0; }

qint64 CallPlaybackBuffer::readData(char* data, qint64 maxSize) {
  if (maxSize <= 0) return 0;
  const qint64 wanted = maxSize - maxSize % kSampleBytes;
  if (wanted == 0) return 0;
  const qint64 taken = std::min<qint64>(wanted, queue_.size());
  std::memcpy(data, queue_.constData(), size_t(taken));
  queue_.remove(0, qsizetype(taken));
  std::memset(data + taken, 0, size_t(wanted - taken));
  return wanted;
}

qint64 CallPlaybackBuffer::writeData(const char* data, qint64 maxSize) {
  push(QByteArray(data, qsizetype(maxSize)));
  return maxSize;
}

}  // namespace pellumo::desktop
