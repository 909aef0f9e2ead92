/*
 * Cuts an encoded frame into RTP payloads, each led by a one-byte descriptor.
 */
#include "desktop/calls/media/vp8_packetize.h"

#include <algorithm>

namespace pellumo::desktop {

QList<QByteArray> vp8Packetize(const QByteArray& frame, int maxSize) {
  QList<QByteArray> payloads;
  if (frame.isEmpty()) return payloads;
  // One byte goes to the descriptor; at least 1 keeps the loop advancing.
  const qsizetype chunk = std::max(1, maxSize - 1);
  // Rounds up: 2500 bytes at maxSize 1100 make chunks of 1099, 1099 and 302.
  payloads.reserve((frame.size() + chunk - 1) / chunk);
  for (qsizetype offset = 0; offset < frame.size(); offset += chunk) {
    QByteArray payload;
    const qsizetype length = std::min(chunk, frame.size() - offset);
    payload.reserve(length + 1);
    payload.append(char(offset == 0 ? 0x10 : 0x00));
    payload.append(frame.constData() + offset, length);
    payloads.append(std::move(payload));
  }
  return payloads;
}

}  // namespace pellumo::desktop
