// I420 conversion, VP8 coding, packetizing, reassembly and RTP payloads.
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "desktop/calls/media/i420_convert.h"
#include "desktop/calls/media/rtp_payload.h"
#include "desktop/calls/media/vp8_decoder.h"
#include "desktop/calls/media/vp8_encoder.h"
#include "desktop/calls/media/vp8_packetize.h"
#include "desktop/calls/media/vp8_receiver.h"

namespace pellumo::desktop {
namespace {

struct Planes {
  int width, height;
  std::vector<uint8_t> y, u, v;
  Planes(int w, int h)
      : width(w), height(h), y(size_t(w * h), 0), u(size_t((w / 2) * (h / 2) + 1), 0),
        v(size_t((w / 2) * (h / 2) + 1), 0) {}
  void from(const QImage& image) {
    imageToI420(image, width, height, y.data(), width, u.data(), width / 2, v.data(), width / 2);
  }
  [[nodiscard]] QImage back() const {
    return i420ToImage(y.data(), width, u.data(), width / 2, v.data(), width / 2, width, height);
  }
};

TEST(I420, WhiteAndBlackBothWays) {
  const struct {
    QRgb colour;
    uint8_t y;
    quint32 back;
  } cases[] = {{qRgb(255, 255, 255), 235, 0xFFFFFFFFu}, {qRgb(0, 0, 0), 16, 0xFF000000u}};
  for (const auto& c : cases) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(c.colour);
    Planes planes(4, 4);
    planes.from(image);
    for (uint8_t value : planes.y) EXPECT_EQ(value, c.y);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(planes.u[size_t(i)], 128);
      EXPECT_EQ(planes.v[size_t(i)], 128);
    }
    const QImage back = planes.back();
    ASSERT_EQ(back.format(), QImage::Format_RGB32);
    for (int yy = 0; yy < 4; ++yy)
      for (int xx = 0; xx < 4; ++xx) EXPECT_EQ(back.pixel(xx, yy), c.back);
  }
}

TEST(I420, ThreeByThreeHasNineLumaSamplesAndOneChromaFromTheTopLeftBlock) {
  QImage image(3, 3, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 255));  // the odd row and column are blue
  for (int yy = 0; yy < 2; ++yy)
    for (int xx = 0; xx < 2; ++xx) image.setPixel(xx, yy, qRgb(255, 0, 0));
  std::vector<uint8_t> y(9, 0), u(2, 0xEE), v(2, 0xEE);
  imageToI420(image, 3, 3, y.data(), 3, u.data(), 1, v.data(), 1);
  const uint8_t red = uint8_t(((66 * 255 + 128) >> 8) + 16);
  const uint8_t blue = uint8_t(((25 * 255 + 128) >> 8) + 16);
  EXPECT_EQ(y, (std::vector<uint8_t>{red, red, blue, red, red, blue, blue, blue, blue}));
  EXPECT_EQ(u[0], uint8_t(((-38 * 255 + 128) >> 8) + 128));
  EXPECT_EQ(v[0], uint8_t(((112 * 255 + 128) >> 8) + 128));
  EXPECT_EQ(u[1], 0xEE);  // a single chroma sample only
  EXPECT_EQ(v[1], 0xEE);
}

TEST(I420, OtherFormatsAreConvertedFirstAndAlphaIsIgnored) {
  QImage rgb888(2, 2, QImage::Format_RGB888);
  rgb888.fill(QColor(255, 255, 255));
  QImage argb(2, 2, QImage::Format_ARGB32);
  argb.fill(qRgba(255, 255, 255, 0));
  for (const QImage& image : {rgb888, argb}) {
    Planes planes(2, 2);
    planes.from(image);
    EXPECT_EQ(planes.y[0], 235);
  }
}

TEST(Vp8Packetize, CutsFramesIntoDescriptorPrefixedPayloads) {
  const struct {
    int frameSize, maxSize;
    std::vector<int> sizes;
  } cases[] = {
      {1099, 1100, {1100}}, {1100, 1100, {1100, 2}}, {2198, 1100, {1100, 1100}}, {3, 0, {2, 2, 2}},
      {3, 1, {2, 2, 2}},    {0, 1100, {}},           {1, 2, {2}},
  };
  for (const auto& c : cases) {
    QByteArray frame(c.frameSize, 'x');
    const QList<QByteArray> payloads = vp8Packetize(frame, c.maxSize);
    ASSERT_EQ(payloads.size(), qsizetype(c.sizes.size())) << c.frameSize << "/" << c.maxSize;
    QByteArray joined;
    for (qsizetype i = 0; i < payloads.size(); ++i) {
      EXPECT_EQ(payloads[i].size(), c.sizes[size_t(i)]);
      EXPECT_EQ(quint8(payloads[i][0]), i == 0 ? 0x10 : 0x00);
      joined += payloads[i].mid(1);
    }
    EXPECT_EQ(joined, frame);
  }
}

TEST(RtpPayload, Table) {
  auto packet = [](quint8 first, quint8 second, QByteArray rest) {
    QByteArray p;
    p.append(char(first));
    p.append(char(second));
    p.append(QByteArray(10, '\0'));
    return p + rest;
  };
  const QByteArray csrcExt = QByteArray(8, 'c') + QByteArray::fromHex("beef0001") + QByteArray(4, 'e');
  const struct {
    const char* name;
    QByteArray packet;
    QByteArray payload;
  } cases[] = {
      {"too short", QByteArray(11, '\x80'), {}},
      {"header only", packet(0x80, 96, {}), {}},
      {"plain", packet(0x80, 96, "abc"), "abc"},
      {"version 1", packet(0x40, 96, "abc"), {}},
      {"sender report", packet(0x80, 200, "abc"), {}},
      {"receiver report", packet(0x80, 201, "abc"), {}},
      {"marker with pt 96", packet(0x80, 0x80 | 96, "abc"), "abc"},
      {"two csrcs and extension", packet(0x92, 96, csrcExt + "pay"), "pay"},
      {"extension cut", packet(0x90, 96, "ab"), {}},
      {"padding", packet(0xA0, 96, QByteArray("payload") + QByteArray::fromHex("000003")), "payload"},
      {"padding past the payload", packet(0xA0, 96, QByteArray::fromHex("41ff")), {}},
      {"csrc count past the end", packet(0x8F, 96, "abc"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rtpPayload(c.packet), c.payload) << c.name;
}

TEST(Vp8Descriptor, LengthsFollowTheExtensionBits) {
  const struct {
    const char* hex;
    int length;  // -1: ignored
  } cases[] = {
      {"10ff", 1},     {"90e08001ffff00", 6},  // X; I with 15-bit id, L, T/K
      {"9080", -1},    {"90", -1},            {"908001", -1},  // the descriptor fills the payload
      {"9080017f", 3}, {"904000ff", 3},       {"10", -1},      {"", -1},
  };
  for (const auto& c : cases) {
    const auto length = vp8DescriptorLength(QByteArray::fromHex(c.hex));
    EXPECT_EQ(length ? int(*length) : -1, c.length) << c.hex;
  }
}

// A frame as payloads; `key` makes the frame's first byte even.
QList<QByteArray> framePayloads(bool key, int size = 2500) {
  QByteArray frame(size, 'f');
  frame[0] = char(key ? 0x10 : 0x11);
  return vp8Packetize(frame, 1100);
}

TEST(Vp8Receiver, PacketSequences) {
  struct Step {
    uint16_t seq;
    uint32_t ts;
    bool marker;
    bool key;
    int part;  // index into the frame's payloads
    bool returns;
    bool waiting;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"key frame in order", {{1, 90, false, true, 0, false, true}, {2, 90, false, true, 1, false, true},
                              {3, 90, true, true, 2, true, false}}},
      {"middle packet lost keeps waiting",
       {{1, 90, false, true, 0, false, true}, {3, 90, true, true, 2, false, true},
        {4, 180, false, false, 0, false, true}, {5, 180, false, false, 1, false, true},
        {6, 180, true, false, 2, false, true}}},
      {"sequence wraps inside a frame",
       {{65534, 90, false, true, 0, false, true}, {65535, 90, false, true, 1, false, true},
        {0, 90, true, true, 2, true, false}}},
      {"new timestamp abandons the frame; a following key frame completes",
       {{1, 90, false, true, 0, false, true}, {2, 90, false, true, 1, false, true},
        {3, 180, false, true, 0, false, true}, {4, 180, false, true, 1, false, true},
        {5, 180, true, true, 2, true, false}}},
      {"a frame without its start is not taken",
       {{2, 90, false, true, 1, false, true}, {3, 90, true, true, 2, false, true},
        {4, 180, false, true, 0, false, true}, {5, 180, false, true, 1, false, true},
        {6, 180, true, true, 2, true, false}}},
      {"delta frames after a key frame pass",
       {{1, 90, false, true, 0, false, true}, {2, 90, false, true, 1, false, true}, {3, 90, true, true, 2, true, false},
        {4, 180, false, false, 0, false, false}, {5, 180, false, false, 1, false, false},
        {6, 180, true, false, 2, true, false}}},
      {"a whole frame lost between two is noticed: the next delta frame waits for a key frame",
       {{1, 90, false, true, 0, false, true}, {2, 90, false, true, 1, false, true}, {3, 90, true, true, 2, true, false},
        {7, 270, false, false, 0, false, true}, {8, 270, false, false, 1, false, true},
        {9, 270, true, false, 2, false, true}, {10, 360, false, true, 0, false, true},
        {11, 360, false, true, 1, false, true}, {12, 360, true, true, 2, true, false}}},
      {"the end of a frame and the start of the next lost",
       {{1, 90, false, true, 0, false, true}, {2, 90, false, true, 1, false, true}, {3, 90, true, true, 2, true, false},
        {4, 180, false, false, 0, false, false}, {8, 270, false, false, 1, false, true},
        {9, 270, true, false, 2, false, true}}},
  };
  for (const auto& c : cases) {
    Vp8Receiver receiver(96);
    int index = 0;
    for (const Step& s : c.steps) {
      const QList<QByteArray> payloads = framePayloads(s.key);
      const auto frame = receiver.push(s.seq, s.ts, s.marker, payloads[s.part]);
      EXPECT_EQ(frame.has_value(), s.returns) << c.name << " step " << index;
      if (frame) {
        EXPECT_EQ(frame->size(), 2500) << c.name;
      }
      EXPECT_EQ(receiver.waitingForKeyFrame(), s.waiting) << c.name << " step " << index;
      ++index;
    }
  }
}

QByteArray rtp(uint16_t seq, uint32_t ts, bool marker, const QByteArray& payload);

// A sender probing the bandwidth sends packets of padding only in the stream's sequence: they are
// no loss. A packet that is missing between two frames is.
TEST(Vp8Receiver, PaddingBetweenFramesKeepsTheSequenceWhole) {
  const auto padding = [](uint16_t seq, uint32_t ts) {
    QByteArray packet = rtp(seq, ts, false, QByteArray(3, '\0') + QByteArray(1, '\x04'));
    packet[0] = char(quint8(packet[0]) | 0x20);
    return packet;
  };
  Vp8Receiver receiver(96);
  const QList<QByteArray> key = framePayloads(true);
  const QList<QByteArray> delta = framePayloads(false);
  uint16_t seq = 1;
  for (int i = 0; i < 3; ++i) (void)receiver.push(seq++, 90, i == 2, key[i]);
  ASSERT_FALSE(receiver.waitingForKeyFrame());
  EXPECT_TRUE(receiver.receive(padding(seq++, 90)).isNull());
  EXPECT_TRUE(receiver.receive(padding(seq++, 90)).isNull());
  EXPECT_FALSE(receiver.waitingForKeyFrame()) << "padding taken for a loss";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(receiver.push(seq++, 180, i == 2, delta[i]).has_value(), i == 2) << i;
  EXPECT_FALSE(receiver.waitingForKeyFrame());
  ++seq;  // a padding packet lost
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(receiver.push(seq++, 270, i == 2, delta[i]).has_value()) << i;
  EXPECT_TRUE(receiver.waitingForKeyFrame());
}

TEST(Vp8Receiver, AFrameGrowingPastOneMebibyteIsDroppedAndWaitsForAKeyFrame) {
  Vp8Receiver receiver(96);
  QByteArray first(1099, 'k');
  first[0] = 0x10;
  ASSERT_FALSE(receiver.push(1, 90, false, QByteArray(1, '\x10') + first));
  const QByteArray more = QByteArray(1, '\x00') + QByteArray(1099, 'm');
  uint16_t seq = 2;
  // Just under the cap still assembles.
  while ((seq - 1) * 1099 + 1099 <= kMaxVp8FrameBytes) ASSERT_FALSE(receiver.push(seq++, 90, false, more));
  // The packet that would cross the cap ends the frame.
  EXPECT_FALSE(receiver.push(seq++, 90, false, more));
  EXPECT_TRUE(receiver.waitingForKeyFrame());
  // Its marker packet no longer completes anything.
  EXPECT_FALSE(receiver.push(seq++, 90, true, more));
  // A fresh key frame is taken again.
  const QList<QByteArray> key = framePayloads(true);
  EXPECT_FALSE(receiver.push(seq++, 180, false, key[0]));
  EXPECT_FALSE(receiver.push(seq++, 180, false, key[1]));
  EXPECT_TRUE(receiver.push(seq++, 180, true, key[2]).has_value());
}

TEST(Vp8Receiver, ForeignPacketsChangeNothing) {
  Vp8Receiver receiver(96);
  EXPECT_TRUE(receiver.receive(QByteArray()).isNull());
  QByteArray wrongType(20, '\0');
  wrongType[0] = char(0x80);
  wrongType[1] = char(111);
  EXPECT_TRUE(receiver.receive(wrongType).isNull());
  EXPECT_FALSE(receiver.push(1, 1, true, QByteArray::fromHex("10")));  // descriptor only
  EXPECT_TRUE(receiver.waitingForKeyFrame());
}

QByteArray rtp(uint16_t seq, uint32_t ts, bool marker, const QByteArray& payload) {
  QByteArray p(12, '\0');
  p[0] = char(0x80);
  p[1] = char((marker ? 0x80 : 0) | 96);
  p[2] = char(seq >> 8);
  p[3] = char(seq & 0xFF);
  for (int i = 0; i < 4; ++i) p[4 + i] = char((ts >> (24 - 8 * i)) & 0xFF);
  return p + payload;
}

QImage testPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, 128));
  return image;
}

TEST(Vp8Coding, EncodeAndDecodeAt641By481) {
  Vp8Encoder encoder;
  EXPECT_FALSE(encoder.ready());
  bool key = true;
  EXPECT_TRUE(encoder.encode(testPicture(640, 480), key).isEmpty());
  EXPECT_FALSE(key);

  ASSERT_TRUE(encoder.init(641, 481, 15, 800));
  EXPECT_EQ(encoder.width(), 640);
  EXPECT_EQ(encoder.height(), 480);
  const QImage picture = testPicture(641, 481);
  const QByteArray first = encoder.encode(picture, key);
  ASSERT_FALSE(first.isEmpty());
  EXPECT_TRUE(key);
  EXPECT_EQ(quint8(first[0]) & 1, 0);  // a key frame in the bitstream too
  const QByteArray second = encoder.encode(picture, key);
  EXPECT_FALSE(key);
  encoder.forceKeyFrame = true;
  const QByteArray third = encoder.encode(picture, key);
  EXPECT_TRUE(key);
  EXPECT_FALSE(third.isEmpty());

  // An image smaller than the encoder's size is not encoded.
  EXPECT_TRUE(encoder.encode(testPicture(320, 240), key).isEmpty());

  // Through RTP packets and the receiver back into a picture.
  Vp8Receiver receiver(96);
  uint16_t seq = 65530;
  QImage decoded;
  const QList<QByteArray> payloads = vp8Packetize(first, kVp8MaxPayloadBytes);
  for (qsizetype i = 0; i < payloads.size(); ++i)
    decoded = receiver.receive(rtp(seq++, 3000, i + 1 == payloads.size(), payloads[i]));
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(decoded.size(), QSize(640, 480));
  // Lossy, but close to the source in the middle of the picture.
  const QRgb source = picture.pixel(320, 240);
  const QRgb got = decoded.pixel(320, 240);
  EXPECT_NEAR(qRed(got), qRed(source), 24);
  EXPECT_NEAR(qGreen(got), qGreen(source), 24);
  EXPECT_NEAR(qBlue(got), qBlue(source), 24);

  EXPECT_FALSE(encoder.init(1, 480, 15, 800));
  EXPECT_FALSE(encoder.ready());
}

TEST(Vp8Coding, PicturesLargerThanFullHdAreDroppedBeforeConversion) {
  Vp8Encoder big;
  ASSERT_TRUE(big.init(2000, 1200, 15, 800));
  bool key = false;
  QImage image(2000, 1200, QImage::Format_RGB32);
  image.fill(Qt::gray);
  const QByteArray frame = big.encode(image, key);
  ASSERT_FALSE(frame.isEmpty());
  Vp8Decoder decoder;
  ASSERT_TRUE(decoder.ready());
  EXPECT_TRUE(decoder.decode(frame).isNull());

  Vp8Encoder fullHd;
  ASSERT_TRUE(fullHd.init(1920, 1080, 15, 800));
  QImage hd(1920, 1080, QImage::Format_RGB32);
  hd.fill(Qt::gray);
  const QByteArray hdFrame = fullHd.encode(hd, key);
  Vp8Decoder decoder2;
  EXPECT_EQ(decoder2.decode(hdFrame).size(), QSize(1920, 1080));
  EXPECT_TRUE(decoder2.decode(QByteArray("garbage")).isNull());
  EXPECT_TRUE(decoder2.decode(QByteArray()).isNull());
}

}  // namespace
}  // namespace pellumo::desktop
