// The parts of the WebRTC media that need no engine: RTP writing, ICE server conversion, SDP reading.
#include <gtest/gtest.h>

#include "desktop/calls/media/rtc/rtc_config.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "desktop/calls/media/rtc/rtp_writer.h"
#include "desktop/calls/media/rtp_payload.h"

namespace pellumo::desktop {
namespace {

uint16_t sequenceOf(const QByteArray& packet) { return uint16_t((uint8_t(packet[2]) << 8) | uint8_t(packet[3])); }

uint32_t timestampOf(const QByteArray& packet) {
  return (uint32_t(uint8_t(packet[4])) << 24) | (uint32_t(uint8_t(packet[5])) << 16) |
         (uint32_t(uint8_t(packet[6])) << 8) | uint32_t(uint8_t(packet[7]));
}

TEST(RtpWriter, WritesHeaderMarkerOnLastPacketAndPayload) {
  RtpWriter writer(0x01020304, 96, 90000, 100, 1000);
  const auto packets = writer.writeFrame({QByteArray("ab"), QByteArray("cd"), QByteArray("ef")}, 0.5);
  ASSERT_EQ(packets.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(uint8_t(packets[i][0]), 0x80);
    EXPECT_EQ(uint8_t(packets[i][1]) & 0x7F, 96);
    EXPECT_EQ(bool(uint8_t(packets[i][1]) & 0x80), i == 2) << i;
    EXPECT_EQ(sequenceOf(packets[i]), 100 + i);
    EXPECT_EQ(timestampOf(packets[i]), 1000u + 45000u);
    EXPECT_EQ(packets[i].mid(8, 4), QByteArray::fromHex("01020304"));
  }
  EXPECT_EQ(rtpPayload(packets[1]), QByteArray("cd"));
}

TEST(RtpWriter, SequenceAndTimestampWrap) {
  RtpWriter writer(7, 111, 48000, 65535, 0xFFFFFF00u);
  const auto first = writer.writeFrame({QByteArray("x")}, 0);
  const auto second = writer.writeFrame({QByteArray("y")}, 0.02);
  EXPECT_EQ(sequenceOf(first[0]), 65535);
  EXPECT_EQ(sequenceOf(second[0]), 0);
  EXPECT_EQ(timestampOf(first[0]), 0xFFFFFF00u);
  EXPECT_EQ(timestampOf(second[0]), uint32_t(0xFFFFFF00u + 960u));
  EXPECT_EQ(writer.timestampAt(100000.0), uint32_t(0xFFFFFF00u + uint32_t(uint64_t(100000.0 * 48000) % (1ull << 32))));
}

TEST(RtpWriter, RandomWritersDifferInTheirStart) {
  const RtpWriter a = RtpWriter::random(1, 111, 48000);
  const RtpWriter b = RtpWriter::random(1, 111, 48000);
  EXPECT_FALSE(a.nextSequence() == b.nextSequence() && a.timestampAt(0) == b.timestampAt(0));
}

TEST(RtcConfig, ConvertsStunAndTurnUrlsWithEncodedUserInfo) {
  IceServer stun{{QStringLiteral("stun:stun.example.org:19302"), QStringLiteral("stun:second.example.org")}, {}, {}};
  IceServer turn{{QStringLiteral("turn:127.0.0.1:3478?transport=udp"), QStringLiteral("turns:relay.example.org"),
                  QStringLiteral("http://nope"), QStringLiteral("turn:")},
                 QStringLiteral("1700000000:alice"),
                 QStringLiteral("p@ss/word")};
  const RtcConfig config = rtcConfigFromIceServers({stun, turn});
  EXPECT_EQ(config.stunServer, QStringLiteral("stun://stun.example.org:19302"));
  EXPECT_EQ(config.turnServers,
            QStringList({QStringLiteral("turn://1700000000%3Aalice:p%40ss%2Fword@127.0.0.1:3478?transport=udp"),
                         QStringLiteral("turns://1700000000%3Aalice:p%40ss%2Fword@relay.example.org:5349")}));
  EXPECT_EQ(config.rejectedUrls, 3);  // the second STUN URL, the web URL and the empty TURN host
}

TEST(RtcConfig, RefusesUrlsThatWouldChangeTheTarget) {
  const IceServer server{{QStringLiteral("turn:host@evil:3478"), QStringLiteral("stun:host:3478\n"),
                          QStringLiteral("turn:host:99999")},
                         {},
                         {}};
  const RtcConfig config = rtcConfigFromIceServers({server});
  EXPECT_TRUE(config.stunServer.isEmpty());
  EXPECT_TRUE(config.turnServers.isEmpty());
  EXPECT_EQ(config.rejectedUrls, 3);
}

TEST(Sdp, ReadsMidsAndTheFirstSectionOfferingACodec) {
  const std::string sdp =
      "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=mid:a0\r\na=rtpmap:0 PCMU/8000\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:a1\r\na=rtpmap:109 OPUS/48000/2\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 97 98\r\na=rtpmap:97 H264/90000\r\na=mid:v\r\na=rtpmap:98 vp8/90000\r\n";
  EXPECT_EQ(sdpMids(sdp), (std::vector<std::string>{"a0", "a1", "v"}));
  const SdpCodec audio = findSdpCodec(sdp, "audio", "opus");
  EXPECT_EQ(audio.mid, "a1");
  EXPECT_EQ(audio.payloadType, 109);
  const SdpCodec video = findSdpCodec(sdp, "video", "VP8");
  EXPECT_EQ(video.mid, "v");
  EXPECT_EQ(video.payloadType, 98);
  EXPECT_EQ(findSdpCodec(sdp, "audio", "G722").payloadType, -1);
  EXPECT_EQ(findSdpCodec("not sdp", "audio", "opus").payloadType, -1);
}

}  // namespace
}  // namespace pellumo::desktop
