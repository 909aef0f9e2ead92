// Arbitrary bytes as a sequence of RTP packets of one video stream (each packet prefixed by a
// one-byte length): payload extraction and reassembly never crash, never return a frame over the
// cap, and a decoded picture is never larger than the limit.
#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "desktop/calls/media/rtp_payload.h"
#include "desktop/calls/media/vp8_decoder.h"
#include "desktop/calls/media/vp8_receiver.h"

using namespace pellumo::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vp8Receiver receiver(96);
    Vp8Receiver pushOnly(96);
    size_t offset = 0;
    while (offset < size) {
        const size_t length = data[offset++];
        const size_t take = length < size - offset ? length : size - offset;
        const QByteArray packet(reinterpret_cast<const char*>(data + offset), qsizetype(take));
        offset += take;
        const QByteArray payload = rtpPayload(packet);
        if (payload.size() > packet.size())
            std::abort();
        const QImage image = receiver.receive(packet);
        if (!image.isNull() && qint64(image.width()) * image.height() > kMaxDecodedPixels)
            std::abort();
        if (packet.size() >= 8) {
            const uint16_t seq = uint16_t((uint8_t(packet[2]) << 8) | uint8_t(packet[3]));
            const uint32_t ts = uint32_t(uint8_t(packet[4]) << 8 | uint8_t(packet[5]));
            const auto frame = pushOnly.push(seq, ts, (uint8_t(packet[1]) & 0x80) != 0, packet.mid(8));
            if (frame && frame->size() > kMaxVp8FrameBytes)
                std::abort();
        }
    }
    return 0;
}
