/*
 * Finds where the payload starts and ends by walking the header fields, checking the size before
 * each read.
 */
#include "desktop/calls/media/rtp_payload.h"

namespace pellumo::desktop {

QByteArray rtpPayload(const QByteArray& packet) {
  const qsizetype size = packet.size();
  if (size <= 11) return {};
  const quint8 first = quint8(packet[0]);
  const quint8 second = quint8(packet[1]);
  if ((first >> 6) != 2) return {};
  if (second >= 192 && second <= 223) return {};  // RTCP sharing the port
  // Each CSRC takes four bytes, so two of them give 20.
  qsizetype header = 12 + 4 * qsizetype(first & 0x0F);
  if (first & 0x10) {
    if (size <= header + 3) return {};
    const int words = (int(quint8(packet[header + 2])) << 8) | int(quint8(packet[header + 3]));
    header += 4 + 4 * qsizetype(words);
  }
  qsizetype end = size;
  // The last byte counts the padding, itself included.
  if (first & 0x20) end -= qsizetype(quint8(packet[size - 1]));
  if (header >= end) return {};
  return packet.mid(header, end - header);
}

}  // namespace pellumo::desktop
