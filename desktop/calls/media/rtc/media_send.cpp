#include "desktop/calls/media/rtc/media_send.h"

#include <opus/opus.h>

#include "desktop/calls/media/audio_frames.h"
#include "desktop/calls/media/rtc/rtc_track.h"
#include "desktop/calls/media/rtc/rtp_writer.h"
#include "desktop/calls/media/vp8_encoder.h"
#include "desktop/calls/media/vp8_packetize.h"

namespace pellumo::desktop {

namespace {

constexpr int kMaxOpusPacket = 1500;
constexpr int kVideoFps = 15;

}  // namespace

void sendOpusFrame(OpusEncoder* encoder, RtpWriter& writer, RtcTrack& track, const QByteArray& pcm, double seconds) {
  if (encoder == nullptr || !track.isOpen() || pcm.size() != kCallAudioFrameBytes) return;
  unsigned char encoded[kMaxOpusPacket];
  const opus_int32 size = opus_encode(encoder, reinterpret_cast<const opus_int16*>(pcm.constData()),
                                      int(kCallAudioFrameBytes / 2), encoded, kMaxOpusPacket);
  if (size <= 0) return;
  const QByteArray payload(reinterpret_cast<const char*>(encoded), size);
  for (const QByteArray& packet : writer.writeFrame({payload}, seconds)) track.send(packet);
}

void sendVp8Frame(Vp8Encoder& encoder, RtpWriter& writer, RtcTrack& track, const QImage& image, int kbps,
                  double seconds) {
  if (!track.isOpen() || image.isNull()) return;
  if ((image.width() & ~1) != encoder.width() || (image.height() & ~1) != encoder.height()) {
    if (!encoder.init(image.width(), image.height(), kVideoFps, kbps)) return;
  }
  bool keyFrame = false;
  const QByteArray frame = encoder.encode(image, keyFrame);
  if (frame.isEmpty()) return;
  for (const QByteArray& packet : writer.writeFrame(vp8Packetize(frame, kVp8MaxPayloadBytes), seconds)) {
    track.send(packet);
  }
}

}  // namespace pellumo::desktop
