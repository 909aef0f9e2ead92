/*
 * Cuts a byte stream into frames of kCallAudioFrameBytes and leaves an incomplete tail in
 * `pending` for the next read to complete.
 */
#include "desktop/calls/media/audio_frames.h"

namespace pellumo::desktop {

QList<QByteArray> takeAudioFrames(QByteArray& pending, const QByteArray& read) {
  pending.append(read);
  QList<QByteArray> frames;
  qsizetype offset = 0;
  while (pending.size() - offset >= kCallAudioFrameBytes) {
    frames.append(pending.mid(offset, kCallAudioFrameBytes));
    offset += kCallAudioFrameBytes;
  }
  if (offset > 0) pending.remove(0, offset);
  return frames;
}

}  // namespace pellumo::desktop
