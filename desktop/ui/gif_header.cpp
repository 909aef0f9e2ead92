#include "desktop/ui/gif_header.h"

#include <array>

#include "desktop/ui/picture_header_fields.h"

namespace pellumo::desktop::picture_header {

namespace {

// Skips GIF data sub-blocks from `at`; -1 when the file ends inside them.
qint64 skipSubBlocks(PictureHeaderBytes& bytes, qint64 at, int* steps) {
  while (*steps < kMaxHeaderSteps) {
    ++*steps;
    const QByteArray length = bytes.at(at, 1);
    if (length.isEmpty()) return -1;
    at += 1 + uchar(length[0]);
    if (uchar(length[0]) == 0) return at;
  }
  return -1;
}

// What walkLzw answers besides a position.
constexpr qint64 kLzwCut = -1;
constexpr qint64 kLzwBroken = -2;
constexpr qint64 kLzwTooCostly = -3;
// Bytes of image data after the end code, which the decoder skips.
constexpr int kMaxBytesAfterLzwEnd = 255;

// Walks the image data of a GIF frame (its minimum code size, then its LZW codes in sub-blocks)
// from `at` as the decoder reads it, adding up the pixels the codes stand for without making them:
// the decoder makes every one, also those past the frame, up to 4096 for one code of 12 bits, so a
// small file can stand for billions. The position after the data, or a kLzw answer.
qint64 walkLzw(PictureHeaderBytes& bytes, qint64 at, qint64 maxPixels, int* steps) {
  const QByteArray minimumSize = bytes.at(at, 1);
  if (minimumSize.isEmpty()) return kLzwCut;
  const int minimum = uchar(minimumSize[0]);
  if (minimum < 1 || minimum > 11) return kLzwBroken;
  ++at;
  const int clear = 1 << minimum;
  std::array<quint16, 4096> lengths;  // pixels of each code in the table
  lengths.fill(1);
  int codeSize = minimum + 1;
  int next = clear + 2;
  int previous = -1;
  quint32 bits = 0;
  int bitCount = 0;
  qint64 pixels = 0;
  bool ended = false;
  int afterEnd = 0;
  QByteArray chunk;
  qint64 chunkAt = 0;
  while (*steps < kMaxHeaderSteps) {
    ++*steps;
    // The sub-block at `at`, read with those after it.
    if (at < chunkAt || at + 256 > chunkAt + chunk.size()) {
      chunk = bytes.at(at, PictureHeaderBytes::kWindowBytes);
      chunkAt = at;
    }
    const qint64 offset = at - chunkAt;
    if (offset >= chunk.size()) return kLzwCut;
    const auto* block = reinterpret_cast<const uchar*>(chunk.constData()) + offset;
    const int size = block[0];
    if (size == 0) return at + 1;
    if (offset + 1 + size > chunk.size()) return kLzwCut;
    at += 1 + size;
    if (ended) {
      afterEnd += size;
      if (afterEnd > kMaxBytesAfterLzwEnd) return kLzwBroken;
      continue;
    }
    for (int i = 1; i <= size && !ended; ++i) {
      bits |= quint32(block[i]) << bitCount;
      bitCount += 8;
      while (bitCount >= codeSize) {
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
          codeSize = minimum + 1;
          next = clear + 2;
          previous = -1;
          continue;
        }
        if (code == clear + 1) {
          ended = true;
          break;
        }
        if (previous < 0) {
          if (code > clear) return kLzwBroken;  // the first code after a clear names one pixel
        } else {
          if (code > next) return kLzwBroken;
          if (next < 4096) {
            // The new entry: the previous code's pixels and one more (also when `code` names it).
            lengths[next] = quint16(lengths[previous] + 1);
            ++next;
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
          }
        }
        pixels += lengths[code];
        if (pixels > maxPixels) return kLzwTooCostly;
        previous = code;
      }
    }
  }
  return kLzwTooCostly;
}

}  // namespace

PictureInfo probeGif(PictureHeaderBytes& bytes) {
  const QByteArray head = bytes.at(0, 13);
  if (head.size() < 13) return refused(PictureResult::Broken);
  PictureInfo info = sized("gif", le16(head, 6), le16(head, 8));
  if (!info.ok()) return info;
  // The pixels one frame's data may stand for: its screen twice over and a little more.
  const qint64 maxFramePixels = 2 * pixelsOf(info.stored) + 65536;
  // Frames are counted from the blocks; a file cut short keeps the frames found before the cut.
  qint64 at = 13;
  if (uchar(head[10]) & 0x80) at += 3 * (qint64(1) << ((uchar(head[10]) & 7) + 1));
  int frames = 0;
  int steps = 0;
  for (;;) {
    if (++steps > kMaxHeaderSteps) return refused(PictureResult::TooLarge);
    const QByteArray introducer = bytes.at(at, 1);
    if (introducer.isEmpty() || uchar(introducer[0]) == 0x3B) break;
    if (uchar(introducer[0]) == 0x21) {
      at = skipSubBlocks(bytes, at + 2, &steps);
    } else if (uchar(introducer[0]) == 0x2C) {
      const QByteArray descriptor = bytes.at(at, 10);
      if (descriptor.size() < 10) break;
      ++frames;
      at += 10;
      if (uchar(descriptor[9]) & 0x80) at += 3 * (qint64(1) << ((uchar(descriptor[9]) & 7) + 1));
      at = walkLzw(bytes, at, maxFramePixels, &steps);
      if (at == kLzwBroken) return refused(PictureResult::Broken);
      if (at == kLzwTooCostly) return refused(PictureResult::TooLarge);
    } else {
      break;  // the decoder stops at a byte that starts no block
    }
    if (at < 0) break;
  }
  if (frames == 0) return refused(PictureResult::Broken);
  info.frames = frames;
  info.animated = frames > 1;
  // The decoder paints each frame onto a picture of the whole screen and may keep a copy of it.
  info.fullDecodeBytes = pixelsOf(info.stored) * 8;
  return info;
}

}  // namespace pellumo::desktop::picture_header
