// Reassembles VP8 frames from the RTP packets of one remote stream, drops damaged frames, waits
// for a key frame after any loss and decodes what is complete.
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

namespace pellumo::desktop {

class Vp8Decoder;

// A frame being assembled may not grow past this: a peer that never sends the marker would
// otherwise grow it without end. A 640 x 480 key frame is tens of kilobytes.
inline constexpr qsizetype kMaxVp8FrameBytes = 1024 * 1024;

class Vp8Receiver {
 public:
  explicit Vp8Receiver(int payloadType);
  ~Vp8Receiver();
  Vp8Receiver(const Vp8Receiver&) = delete;
  Vp8Receiver& operator=(const Vp8Receiver&) = delete;

  // One RTP payload; a completed frame when this packet ends one that may be decoded. An empty
  // payload is a packet of padding only, which keeps the sequence whole and carries nothing.
  [[nodiscard]] std::optional<QByteArray> push(uint16_t sequence, uint32_t timestamp, bool marker,
                                               const QByteArray& payload);
  // One whole RTP packet; the decoded picture of a completed frame, else a null image.
  [[nodiscard]] QImage receive(const QByteArray& packet);

  // The owner asks the sender for a key frame while this is set.
  [[nodiscard]] bool waitingForKeyFrame() const { return waitingForKeyFrame_; }

 private:
  int payloadType_;
  QByteArray frame_;
  uint32_t timestamp_ = 0;
  uint16_t lastSequence_ = 0;
  bool sequenceSeen_ = false;
  bool inFrame_ = false;
  bool broken_ = false;
  bool waitingForKeyFrame_ = true;
  std::unique_ptr<Vp8Decoder> decoder_;
};

// The length of the VP8 payload descriptor; nullopt when the payload is to be ignored.
[[nodiscard]] std::optional<qsizetype> vp8DescriptorLength(const QByteArray& payload);

}  // namespace pellumo::desktop
