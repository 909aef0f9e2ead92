#include "desktop/ui/jpeg_header.h"

#include <algorithm>
#include <cmath>

#include "desktop/ui/picture_header_fields.h"

namespace pellumo::desktop::picture_header {

namespace {

bool isStartOfFrame(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Marker segments and scans of a JPEG. The decoder keeps each comment and application segment in a
// list it walks to the end for every new one, and it runs each scan of a picture of several scans
// over all its blocks: a small file of thousands of either costs minutes.
constexpr int kMaxJpegSegments = 1024;
constexpr int kMaxJpegScans = 64;
// Bytes of entropy-coded data searched for the next marker at once.
constexpr qint64 kScanChunkBytes = 4096;

bool hasNoLength(int marker) { return marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

PictureInfo probeJpeg(PictureHeaderBytes& bytes) {
  PictureInfo info = refused(PictureResult::Broken);
  int components = 0;
  bool progressive = false;
  qint64 coefficientBytes = 0;
  int segments = 0;
  qint64 at = 2;
  for (int step = 0; step < kMaxHeaderSteps; ++step) {
    const QByteArray mark = bytes.at(at, 5);
    if (mark.size() < 4) return info;  // cut short: what the frame told, if it came
    if (uchar(mark[0]) != 0xFF) return refused(PictureResult::Broken);
    const int marker = uchar(mark[1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (hasNoLength(marker)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9) return refused(PictureResult::Broken);  // no scan
    const quint32 length = be16(mark, 2);
    if (length < 2) return refused(PictureResult::Broken);
    if (++segments > kMaxJpegSegments) return refused(PictureResult::TooLarge);
    if (marker == 0xDA) {
      if (!info.ok()) return refused(PictureResult::Broken);  // data before a frame
      // A picture of several scans (progressive, or a first scan of fewer components than the
      // frame) keeps every coefficient until its last scan.
      if (progressive || (mark.size() > 4 && uchar(mark[4]) < components)) info.fullDecodeBytes = coefficientBytes;
      return info;
    }
    const qint64 segment = at;
    at += 2 + length;
    if (!isStartOfFrame(marker)) continue;
    if (info.ok()) return refused(PictureResult::Broken);  // a second frame
    const QByteArray frame = bytes.at(segment + 4, length - 2);
    if (frame.size() < 6 || frame.size() < 6 + 3 * uchar(frame[5])) return refused(PictureResult::Broken);
    info = sized("jpeg", be16(frame, 3), be16(frame, 1));
    if (!info.ok()) return info;
    components = uchar(frame[5]);
    if (components < 1) return refused(PictureResult::Broken);
    int hMax = 1;
    int vMax = 1;
    int blocks = 0;
    for (int c = 0; c < components; ++c) {
      const int sampling = uchar(frame[6 + 3 * c + 1]);
      const int h = std::max(1, sampling >> 4);
      const int v = std::max(1, sampling & 15);
      hMax = std::max(hMax, h);
      vMax = std::max(vMax, v);
      blocks += h * v;
    }
    progressive = !(marker == 0xC0 || marker == 0xC1 || marker == 0xC9);
    info.scalesWhileDecoding = true;
    info.clipsWhileDecoding = true;
    // Two bytes per sample of every component.
    coefficientBytes = qint64(std::ceil(2.0 * double(pixelsOf(info.stored)) * blocks / double(hMax * vMax)));
  }
  return refused(PictureResult::Broken);
}

bool jpegDataWithinBounds(PictureHeaderBytes& bytes) {
  int segments = 0;
  int scans = 0;
  bool inData = false;  // in entropy-coded data, or in bytes the decoder skips to the next marker
  qint64 at = 2;
  for (int step = 0; step < kMaxHeaderSteps; ++step) {
    if (inData) {
      // The next 0xFF that starts a marker: not a stuffed 0xFF 0x00, a restart or a fill byte.
      const QByteArray chunk = bytes.at(at, kScanChunkBytes);
      qsizetype i = chunk.indexOf('\xFF');
      while (i >= 0 && i + 1 < chunk.size()) {
        const int next = uchar(chunk[i + 1]);
        if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
        i = chunk.indexOf('\xFF', i + 1);
      }
      if (i < 0 || i + 1 >= chunk.size()) {
        if (chunk.size() < kScanChunkBytes) return true;  // the data ends
        at += i < 0 ? chunk.size() : i;
        continue;
      }
      at += i;
      inData = false;
    }
    const QByteArray mark = bytes.at(at, 4);
    if (mark.size() < 4) return true;
    const int marker = uchar(mark[1]);
    if (uchar(mark[0]) != 0xFF) {
      inData = true;
      continue;
    }
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD9) return true;
    if (++segments > kMaxJpegSegments) return false;
    if (hasNoLength(marker)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA && ++scans > kMaxJpegScans) return false;
    at += 2 + be16(mark, 2);
    inData = marker == 0xDA;
  }
  return false;
}

}  // namespace pellumo::desktop::picture_header
