// Encoding one captured frame and handing its RTP packets to a track, shared by the call media.
#pragma once

#include <QByteArray>
#include <QImage>

struct OpusEncoder;

namespace pellumo::desktop {

class RtcTrack;
class RtpWriter;
class Vp8Encoder;

// One 20 ms PCM frame as one Opus packet. Frames of another size and closed tracks send nothing.
void sendOpusFrame(OpusEncoder* encoder, RtpWriter& writer, RtcTrack& track, const QByteArray& pcm, double seconds);

// One camera frame as VP8; the encoder is set up again for the frame's size at the given bit rate.
void sendVp8Frame(Vp8Encoder& encoder, RtpWriter& writer, RtcTrack& track, const QImage& image, int kbps,
                  double seconds);

}  // namespace pellumo::desktop
