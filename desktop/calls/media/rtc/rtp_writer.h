// Writes the RTP packets of one outgoing stream: version 2, a random first sequence number and
// timestamp base, timestamps from seconds since the stream's start at its clock rate, and the marker
// on the last packet of each frame.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace pellumo::desktop {

class RtpWriter {
 public:
  RtpWriter() = default;
  RtpWriter(uint32_t ssrc, int payloadType, uint32_t clockRate, uint16_t firstSequence, uint32_t timestampBase);

  // A writer with a random first sequence number and timestamp base.
  [[nodiscard]] static RtpWriter random(uint32_t ssrc, int payloadType, uint32_t clockRate);

  // One packet per payload, all with the frame's timestamp; the last carries the marker.
  [[nodiscard]] QList<QByteArray> writeFrame(const QList<QByteArray>& payloads, double seconds);

  [[nodiscard]] uint32_t ssrc() const { return ssrc_; }
  [[nodiscard]] int payloadType() const { return payloadType_; }
  [[nodiscard]] uint16_t nextSequence() const { return sequence_; }
  [[nodiscard]] uint32_t timestampAt(double seconds) const;

 private:
  uint32_t ssrc_ = 0;
  int payloadType_ = 0;
  uint32_t clockRate_ = 90000;
  uint16_t sequence_ = 0;
  uint32_t timestampBase_ = 0;
};

}  // namespace pellumo::desktop
