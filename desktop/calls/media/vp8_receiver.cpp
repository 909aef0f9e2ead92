/*
 * Rebuilds VP8 frames from RTP packets and decodes them. receive checks and parses the header,
 * push collects payloads of one timestamp until the marker, and a completed frame goes to the
 * decoder. After a loss, frames are held back until a key frame arrives, because the others refer
 * to pictures that were never decoded.
 */
#include "desktop/calls/media/vp8_receiver.h"

#include <utility>

#include "desktop/calls/media/rtp_payload.h"
#include "desktop/calls/media/vp8_decoder.h"

namespace pellumo::desktop {

// Gives the offset of the VP8 data. For 0x90 0x80 0x81 the extension byte announces a picture id
// whose top bit makes it two bytes, so the length is 4.
std::optional<qsizetype> vp8DescriptorLength(const QByteArray& payload) {
  if (payload.isEmpty()) return std::nullopt;
  const quint8 first = quint8(payload[0]);
  qsizetype length = 1;
  if (first & 0x80) {
    if (payload.size() == 1) return std::nullopt;
    const quint8 ext = quint8(payload[1]);
    length = 2;
    if (ext & 0x80) {
      if (payload.size() == 2) return std::nullopt;
      length += (quint8(payload[2]) & 0x80) ? 2 : 1;
    }
    if (ext & 0x40) length += 1;
    // These two flags share a single byte, so either or both add one.
    if (ext & 0x30) length += 1;
  }
  if (length >= payload.size()) return std::nullopt;
  return length;
}

Vp8Receiver::Vp8Receiver(int payloadType) : payloadType_(payloadType), decoder_(std::make_unique<Vp8Decoder>()) {}

Vp8Receiver::~Vp8Receiver() = default;

std::optional<QByteArray> Vp8Receiver::push(uint16_t sequence, uint32_t timestamp, bool marker,
                                            const QByteArray& payload) {
  // Between frames a gap means that whole frames went missing: what follows refers to a picture
  // this side never had.
  const bool gap = sequenceSeen_ && sequence != uint16_t(lastSequence_ + 1);
  if (payload.isEmpty()) {
    if (gap && inFrame_) broken_ = true;
    if (gap && !inFrame_) waitingForKeyFrame_ = true;
    lastSequence_ = sequence;
    sequenceSeen_ = true;
    return std::nullopt;
  }
  const std::optional<qsizetype> descriptor = vp8DescriptorLength(payload);
  if (!descriptor) return std::nullopt;
  // Start bit set and partition index 0: the first packet of a frame. The other descriptor bits
  // are ignored.
  const bool starts = (quint8(payload[0]) & 0x17) == 0x10;
  sequenceSeen_ = true;

  bool continuing = false;
  if (inFrame_) {
    if (timestamp == timestamp_) {
      // Any number but the next one, a repeat or late arrival included, breaks the frame; it is
      // still collected up to its marker and then dropped.
      if (sequence != uint16_t(lastSequence_ + 1)) broken_ = true;
      continuing = true;
    } else {
      // A new timestamp before the marker means that the end of the previous frame was lost.
      inFrame_ = false;
      frame_.clear();
      waitingForKeyFrame_ = true;
    }
  }
  if (!continuing) {
    if (gap) waitingForKeyFrame_ = true;
    if (!starts) {
      waitingForKeyFrame_ = true;
      lastSequence_ = sequence;
      return std::nullopt;
    }
    inFrame_ = true;
    broken_ = false;
    frame_.clear();
    timestamp_ = timestamp;
  }

  lastSequence_ = sequence;
  const qsizetype dataLength = payload.size() - *descriptor;
  // Bounds the memory a frame without a marker can take; its remaining packets then fail the start
  // test above.
  if (frame_.size() + dataLength > kMaxVp8FrameBytes) {
    inFrame_ = false;
    frame_.clear();
    frame_.squeeze();
    waitingForKeyFrame_ = true;
    return std::nullopt;
  }
  frame_.append(payload.constData() + *descriptor, dataLength);
  if (!marker) return std::nullopt;

  QByteArray done = std::exchange(frame_, QByteArray());
  inFrame_ = false;
  if (broken_) {
    waitingForKeyFrame_ = true;
    return std::nullopt;
  }
  // The lowest bit of a VP8 frame's first byte is 0 for a key frame.
  if (waitingForKeyFrame_ && (done.isEmpty() || (quint8(done[0]) & 0x01) != 0)) return std::nullopt;
  waitingForKeyFrame_ = false;
  return done;
}

QImage Vp8Receiver::receive(const QByteArray& packet) {
  // The mask removes the marker bit from the payload type.
  if (packet.size() < 12 || (quint8(packet[0]) >> 6) != 2 || (quint8(packet[1]) & 0x7F) != payloadType_) return {};
  const QByteArray payload = rtpPayload(packet);
  // Nothing but padding (a sender probing the bandwidth) still counts in the sequence.
  const bool paddingOnly = payload.isEmpty() && (quint8(packet[0]) & 0x20) != 0;
  if (payload.isEmpty() && !paddingOnly) return {};
  const uint16_t sequence = uint16_t((quint8(packet[2]) << 8) | quint8(packet[3]));
  const uint32_t timestamp = (uint32_t(quint8(packet[4])) << 24) | (uint32_t(quint8(packet[5])) << 16) |
                             (uint32_t(quint8(packet[6])) << 8) | uint32_t(quint8(packet[7]));
  const bool marker = (quint8(packet[1]) & 0x80) != 0;
  const std::optional<QByteArray> frame = push(sequence, timestamp, marker, payload);
  if (!frame) return {};
  return decoder_->decode(*frame);
}

}  // namespace pellumo::desktop
