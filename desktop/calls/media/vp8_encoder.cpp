/*
 * Encodes images to VP8 for live sending. init must succeed before encode gives anything, and it
 * may be called again to change size or rate. encode converts the image into one reused I420
 * buffer, runs libvpx on it and joins the output into one frame.
 */
#include "desktop/calls/media/vp8_encoder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "desktop/calls/media/i420_convert.h"

namespace pellumo::desktop {

struct Vp8Encoder::Codec {
  vpx_codec_ctx_t context{};
  vpx_image_t* image = nullptr;
  // Kept apart from ready: once the context is initialised it needs destroying, even if the image
  // allocation then fails.
  bool contextReady = false;
  bool ready = false;

  ~Codec() {
    if (contextReady) vpx_codec_destroy(&context);
    if (image != nullptr) vpx_img_free(image);
  }
};

Vp8Encoder::Vp8Encoder() : codec_(std::make_unique<Codec>()) {}

Vp8Encoder::~Vp8Encoder() = default;

bool Vp8Encoder::ready() const { return codec_ && codec_->ready; }

bool Vp8Encoder::init(int width, int height, int fps, int kbps) {
  // Starting from a fresh Codec means that a failed init leaves the encoder not ready, never
  // running on the old settings.
  codec_ = std::make_unique<Codec>();
  frameCounter_ = 0;
  // I420 halves the chroma planes both ways, so odd sizes lose a pixel: 641 becomes 640.
  width_ = width & ~1;
  height_ = height & ~1;
  forceKeyFrame = true;
  if (width_ < 2 || height_ < 2 || fps <= 0) return false;

  vpx_codec_enc_cfg_t config{};
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return false;
  config.g_threads = 2;
  config.g_w = unsigned(width_);
  config.g_h = unsigned(height_);
  config.g_timebase.num = 1;
  // One tick is one frame, so the frame counter serves as the timestamp: at 15 fps, frame 30
  // stands at two seconds.
  config.g_timebase.den = fps;
  config.g_error_resilient = 1;
  // No lookahead, so a frame's output comes from the same encode call.
  config.g_lag_in_frames = 0;
  config.rc_end_usage = VPX_CBR;
  config.rc_target_bitrate = unsigned(qMax(0, kbps));
  config.rc_min_quantizer = 4;
  config.rc_max_quantizer = 56;
  config.kf_mode = VPX_KF_AUTO;
  // At most three seconds between key frames: 45 frames at 15 fps.
  config.kf_max_dist = unsigned(fps * 3);

  if (vpx_codec_enc_init(&codec_->context, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return false;
  codec_->contextReady = true;
  codec_->image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, unsigned(width_), unsigned(height_), 1);
  if (codec_->image == nullptr) {
    codec_ = std::make_unique<Codec>();
    return false;
  }
  vpx_codec_control(&codec_->context, VP8E_SET_CPUUSED, -6);
  codec_->ready = true;
  return true;
}

QByteArray Vp8Encoder::encode(const QImage& image, bool& keyFrame) {
  keyFrame = false;
  if (!ready() || image.width() < width_ || image.height() < height_) return {};
  vpx_image_t* img = codec_->image;
  imageToI420(image, width_, height_, img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], img->planes[VPX_PLANE_U],
              img->stride[VPX_PLANE_U], img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V]);

  const vpx_enc_frame_flags_t flags = forceKeyFrame ? VPX_EFLAG_FORCE_KF : 0;
  const vpx_codec_pts_t pts = frameCounter_;
  forceKeyFrame = false;
  // Advances even when encoding fails, since libvpx needs timestamps that keep rising.
  ++frameCounter_;
  if (vpx_codec_encode(&codec_->context, img, pts, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) return {};

  QByteArray frame;
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_->context, &iter)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    frame.append(static_cast<const char*>(packet->data.frame.buf), qsizetype(packet->data.frame.sz));
    if (packet->data.frame.flags & VPX_FRAME_IS_KEY) keyFrame = true;
  }
  return frame;
}

}  // namespace pellumo::desktop
