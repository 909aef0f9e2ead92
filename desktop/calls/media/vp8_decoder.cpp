/*
 * Feeds whole VP8 frames to a libvpx context and converts the pictures that come out to images.
 * The context lives as long as the decoder, because later frames refer to earlier ones.
 */
#include "desktop/calls/media/vp8_decoder.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "desktop/calls/media/i420_convert.h"

namespace pellumo::desktop {

struct Vp8Decoder::Codec {
  vpx_codec_ctx_t context{};
  bool ready = false;

  ~Codec() {
    // Only a context whose initialisation succeeded may be destroyed.
    if (ready) vpx_codec_destroy(&context);
  }
};

Vp8Decoder::Vp8Decoder() : codec_(std::make_unique<Codec>()) {
  vpx_codec_dec_cfg_t config{};
  config.threads = 2;
  // Zero means the size is not known yet; the stream's key frames give it.
  config.w = 0;
  config.h = 0;
  codec_->ready = vpx_codec_dec_init(&codec_->context, vpx_codec_vp8_dx(), &config, 0) == VPX_CODEC_OK;
}

Vp8Decoder::~Vp8Decoder() = default;

bool Vp8Decoder::ready() const { return codec_->ready; }

QImage Vp8Decoder::decode(const QByteArray& frame) {
  if (!codec_->ready || frame.isEmpty()) return {};
  if (vpx_codec_decode(&codec_->context, reinterpret_cast<const uint8_t*>(frame.constData()),
                       unsigned(frame.size()), nullptr, 0) != VPX_CODEC_OK)
    return {};
  QImage last;
  vpx_codec_iter_t iter = nullptr;
  while (vpx_image_t* img = vpx_codec_get_frame(&codec_->context, &iter)) {
    // The 64-bit product cannot overflow; exactly 1920 x 1080 still passes.
    if (qint64(img->d_w) * qint64(img->d_h) > kMaxDecodedPixels) {
      // Clears an earlier picture too, so an oversized last one yields null.
      last = QImage();
      continue;
    }
    last = i420ToImage(img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], img->planes[VPX_PLANE_U],
                       img->stride[VPX_PLANE_U], img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], int(img->d_w),
                       int(img->d_h));
  }
  return last;
}

}  // namespace pellumo::desktop
