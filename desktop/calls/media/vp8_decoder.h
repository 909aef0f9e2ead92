// VP8 decoding for calls: whole frames in, images out.
#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

namespace pellumo::desktop {

// Decoded pictures larger than this in area are dropped: the size comes from the peer's stream
// and these clients send at most 640 x 480.
inline constexpr qint64 kMaxDecodedPixels = 1920LL * 1080LL;

class Vp8Decoder {
 public:
  Vp8Decoder();
  ~Vp8Decoder();
  Vp8Decoder(const Vp8Decoder&) = delete;
  Vp8Decoder& operator=(const Vp8Decoder&) = delete;

  [[nodiscard]] bool ready() const;
  // The last picture the frame yields; null when nothing was decoded.
  [[nodiscard]] QImage decode(const QByteArray& frame);

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
};

}  // namespace pellumo::desktop
