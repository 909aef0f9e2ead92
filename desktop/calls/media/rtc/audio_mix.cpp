/*
 * Adds up 16-bit frames from several sources and extracts the newest block from a redundant audio
 * payload. queue() collects frames per source and admits a source once enough wait; mix() then
 * takes one frame from each admitted source and expels one it finds empty, which must gather
 * again. Nothing is locked, so one thread must make the calls.
 */
#include "desktop/calls/media/rtc/audio_mix.h"

#include <algorithm>
#include <vector>

namespace pellumo::desktop {

void AudioMix::queue(int source, const QByteArray& frame) {
  if (frame.isEmpty() || dropped_.contains(source)) return;
  QList<QByteArray>& frames = queues_[source];
  frames.append(frame);
  while (frames.size() > kMaxQueuedFrames) frames.removeFirst();
  if (frames.size() >= kFramesToJoin) mixing_.insert(source);
}

QByteArray AudioMix::mix() {
  QList<QByteArray> taken;
  for (auto it = queues_.begin(); it != queues_.end(); ++it) {
    if (!mixing_.contains(it.key())) continue;
    if (it->isEmpty()) {
      mixing_.remove(it.key());
      continue;
    }
    taken.append(it->takeFirst());
  }
  if (taken.isEmpty()) return {};
  if (taken.size() == 1) return taken.first();
  qsizetype samples = 0;
  for (const QByteArray& frame : taken) samples = std::max(samples, frame.size() / 2);
  std::vector<int32_t> sums(size_t(samples), 0);
  for (const QByteArray& frame : taken) {
    const auto* in = reinterpret_cast<const int16_t*>(frame.constData());
    const qsizetype count = frame.size() / 2;
    for (qsizetype i = 0; i < count; ++i) sums[size_t(i)] += in[i];
  }
  QByteArray mixed(samples * 2, Qt::Uninitialized);
  auto* out = reinterpret_cast<int16_t*>(mixed.data());
  // Clamped only after all sources are added: 30000 + 10000 gives 32767 and does not wrap to a
  // negative sample.
  for (qsizetype i = 0; i < samples; ++i) out[i] = int16_t(std::clamp(sums[size_t(i)], -32768, 32767));
  return mixed;
}

void AudioMix::drop(int source) {
  queues_.remove(source);
  mixing_.remove(source);
  dropped_.insert(source);
}

void AudioMix::reset() {
  queues_.clear();
  mixing_.clear();
  dropped_.clear();
}

QByteArray redPrimaryPayload(const QByteArray& payload) {
  if (payload.isEmpty()) return {};
  const qsizetype size = payload.size();
  qsizetype offset = 0;
  qsizetype total = 0;
  // A set top bit marks a four-byte header whose last ten bits are a block length; the final
  // header is one byte. With one older block of 5 bytes, start is 4 + 1 + 5 = 10.
  while (offset < size && (uint8_t(payload[offset]) & 0x80) != 0) {
    if (size - offset < 4) return {};
    total += (qsizetype(uint8_t(payload[offset + 2]) & 0x03) << 8) | qsizetype(uint8_t(payload[offset + 3]));
    offset += 4;
    if (offset >= size) break;
  }
  const qsizetype start = offset + 1 + total;
  if (start >= size) return {};
  return payload.mid(start);
}

}  // namespace pellumo::desktop
