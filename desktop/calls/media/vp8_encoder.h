// VP8 encoding for calls: libvpx in real-time mode, constant bit rate, error resilient.
#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

namespace pellumo::desktop {

class Vp8Encoder {
 public:
  Vp8Encoder();
  ~Vp8Encoder();
  Vp8Encoder(const Vp8Encoder&) = delete;
  Vp8Encoder& operator=(const Vp8Encoder&) = delete;

  // Sizes are rounded down to even; below 2 fails. Every init discards the previous context and
  // makes the next frame a key frame.
  [[nodiscard]] bool init(int width, int height, int fps, int kbps);
  // One encoded frame; empty when not ready, when the image is smaller than the encoder's size,
  // on failure, or when rate control dropped the frame.
  [[nodiscard]] QByteArray encode(const QImage& image, bool& keyFrame);

  [[nodiscard]] bool ready() const;
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  // Set by the owner when the far end lost a picture.
  bool forceKeyFrame = true;

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
  int width_ = 0;
  int height_ = 0;
  qint64 frameCounter_ = 0;
};

}  // namespace pellumo::desktop
