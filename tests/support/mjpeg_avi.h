// Tiny MJPEG AVIs that GStreamer's installed plugins decode: frames of one flat colour each.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace pellumo::desktop::test {

inline QByteArray flatJpeg(int w, int h, const QColor& colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return jpeg;
}

// An AVI of the given JPEG frames whose headers declare w x h.
inline QByteArray mjpegAviOf(int w, int h, QList<QByteArray> jpegs);

inline QByteArray mjpegAviBytes(int w, int h, int frames) {
  QList<QByteArray> jpegs;
  for (int i = 0; i < frames; ++i) jpegs << flatJpeg(w, h, QColor::fromHsv((i * 40) % 360, 200, 220));
  return mjpegAviOf(w, h, jpegs);
}

// A hostile video, a few hundred bytes on disk: its headers declare w x h, and each of its JPEG
// frames (16 x 16 pixels of data) declares frameW x frameH in its own header, which is what a
// decoder goes by. A decoder fills the frame's missing rest, so it costs what it declares.
inline QByteArray mjpegAviDeclaring(int w, int h, int frameW, int frameH, int frames) {
  QList<QByteArray> jpegs;
  for (int i = 0; i < frames; ++i) {
    QByteArray jpeg = flatJpeg(16, 16, QColor::fromHsv((i * 40) % 360, 200, 220));
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
      const uchar marker = uchar(jpeg[at + 1]);
      const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
      if (marker == 0xC0 || marker == 0xC2) {
        jpeg[at + 5] = char(frameH >> 8);
        jpeg[at + 6] = char(frameH & 0xff);
        jpeg[at + 7] = char(frameW >> 8);
        jpeg[at + 8] = char(frameW & 0xff);
        break;
      }
      at += 2 + length;
    }
    jpegs << jpeg;
  }
  return mjpegAviOf(w, h, jpegs);
}

// A hostile clip of two frames, and whether a bounded decoder refuses it.
struct HostileClip {
  const char* name;
  int w, h;            // what the container says
  int frameW, frameH;  // what each frame says
  bool refused;

  [[nodiscard]] QByteArray bytes() const { return mjpegAviDeclaring(w, h, frameW, frameH, 2); }
};

// Two clips that would cost gigabytes decoded, and one within the bound.
inline constexpr HostileClip kHostileClips[] = {
    {"16000 x 16000, as its headers and frames say", 16000, 16000, 16000, 16000, true},
    {"a container saying 16 x 16 around frames of 16000 x 16000", 16, 16, 16000, 16000, true},
    {"1600 x 1200, within the bound", 1600, 1200, 1600, 1200, false},
};

inline QByteArray mjpegAviOf(int w, int h, QList<QByteArray> jpegs) {
  const int frames = int(jpegs.size());
  for (QByteArray& jpeg : jpegs) {
    if (jpeg.size() % 2) jpeg.append('\0');
  }
  auto le32 = [](quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
  };
  auto le16 = [](quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
  };
  auto chunk = [&](const char* id, const QByteArray& data) { return QByteArray(id, 4) + le32(quint32(data.size())) + data; };
  auto list = [&](const char* type, const QByteArray& data) { return chunk("LIST", QByteArray(type, 4) + data); };
  const QByteArray avih = le32(100000) + le32(0) + le32(0) + le32(0x10) + le32(quint32(frames)) + le32(0) + le32(1) +
                          le32(0) + le32(quint32(w)) + le32(quint32(h)) + QByteArray(16, '\0');
  const QByteArray strh = QByteArray("vidsMJPG", 8) + le32(0) + le16(0) + le16(0) + le32(0) + le32(1) + le32(10) +
                          le32(0) + le32(quint32(frames)) + le32(0) + le32(0xffffffff) + le32(0) + le16(0) + le16(0) +
                          le16(quint16(w)) + le16(quint16(h));
  const QByteArray strf = le32(40) + le32(quint32(w)) + le32(quint32(h)) + le16(1) + le16(24) + QByteArray("MJPG", 4) +
                          le32(quint32(w * h * 3)) + le32(0) + le32(0) + le32(0) + le32(0);
  const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
  QByteArray movi;
  QByteArray idx;
  quint32 offset = 4;
  for (const QByteArray& jpeg : jpegs) {
    movi += chunk("00dc", jpeg);
    idx += QByteArray("00dc", 4) + le32(0x10) + le32(offset) + le32(quint32(jpeg.size()));
    offset += quint32(jpeg.size()) + 8;
  }
  return chunk("RIFF", QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx));
}

}  // namespace pellumo::desktop::test
