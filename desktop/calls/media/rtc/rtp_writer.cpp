/*
 * Builds complete RTP packets from a frame's payloads, writing a 12-byte header before each. The
 * sequence number carries over from one writeFrame call to the next, so frames must be written in
 * sending order.
 */
#include "desktop/calls/media/rtc/rtp_writer.h"

#include <QRandomGenerator>

#include <cmath>

namespace pellumo::desktop {

namespace {

// Fills from the last byte backwards: 0x1234 in two bytes puts 0x34 at out[1], then 0x12 at
// out[0].
void putBigEndian(char* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = char(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

RtpWriter::RtpWriter(uint32_t ssrc, int payloadType, uint32_t clockRate, uint16_t firstSequence,
                     uint32_t timestampBase)
    : ssrc_(ssrc), payloadType_(payloadType & 0x7F), clockRate_(clockRate), sequence_(firstSequence),
      timestampBase_(timestampBase) {}

RtpWriter RtpWriter::random(uint32_t ssrc, int payloadType, uint32_t clockRate) {
  auto* generator = QRandomGenerator::global();
  return RtpWriter(ssrc, payloadType, clockRate, uint16_t(generator->bounded(65536)), generator->generate());
}

uint32_t RtpWriter::timestampAt(double seconds) const {
  // Written as a negation so that NaN, like zero and negative times, gives the base.
  if (!(seconds > 0)) return timestampBase_;
  // Modulo 2^32: the timestamp wraps like the wire field does.
  const double ticks = std::floor(seconds * double(clockRate_));
  const auto wrapped = uint64_t(std::fmod(ticks, 4294967296.0));
  // At 90000 Hz, 0.5 seconds adds 45000 ticks to the base.
  return uint32_t(timestampBase_ + uint32_t(wrapped));
}

QList<QByteArray> RtpWriter::writeFrame(const QList<QByteArray>& payloads, double seconds) {
  QList<QByteArray> packets;
  packets.reserve(payloads.size());
  const uint32_t timestamp = timestampAt(seconds);
  for (qsizetype i = 0; i < payloads.size(); ++i) {
    QByteArray packet(12 + payloads[i].size(), Qt::Uninitialized);
    char* out = packet.data();
    // Version 2 with no padding, extension or CSRCs, which keeps the header at 12 bytes.
    out[0] = char(0x80);
    const bool last = i + 1 == payloads.size();
    out[1] = char((last ? 0x80 : 0) | payloadType_);
    putBigEndian(out + 2, sequence_, 2);
    putBigEndian(out + 4, timestamp, 4);
    putBigEndian(out + 8, ssrc_, 4);
    std::copy(payloads[i].cbegin(), payloads[i].cend(), out + 12);
    // Wraps from 65535 to 0 by its 16-bit type.
    ++sequence_;
    packets.append(packet);
  }
  return packets;
}

}  // namespace pellumo::desktop
