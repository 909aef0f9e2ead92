#include "desktop/ui/picture_reader.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <zlib.h>

#include "desktop/ui/scaled_png_reader.h"

namespace pellumo::desktop {

namespace {

// Blocks or segments a header walk reads before it gives up on the file.
constexpr int kMaxHeaderSteps = 1 << 20;

std::atomic<quint64> decodes{0};

// Files probed lately, by path, size and modification time.
constexpr int kProbedFiles = 512;
QMutex probedMutex;
QCache<QString, PictureInfo>& probedFiles() {
  static QCache<QString, PictureInfo> files(kProbedFiles);
  return files;
}

// Bytes a header walk reads from the device at once.
constexpr qint64 kWindowBytes = 64 * 1024;

// Reads at absolute offsets of a random-access device and puts its position back when done. The
// device is read a window at a time: a walk over a million tiny blocks costs a few reads, not a
// million seeks.
class HeaderBytes {
 public:
  explicit HeaderBytes(QIODevice* device) : device_(device), start_(device->pos()), end_(device->size()) {}
  ~HeaderBytes() { (void)device_->seek(start_); }
  HeaderBytes(const HeaderBytes&) = delete;
  HeaderBytes& operator=(const HeaderBytes&) = delete;

  // `count` bytes at `offset` from where the device stood; shorter at the end of the data.
  QByteArray at(qint64 offset, qint64 count) {
    if (offset < 0 || count <= 0) return {};
    const bool inWindow =
        offset >= windowAt_ && (offset + count <= windowAt_ + window_.size() || windowReachesEnd_);
    if (!inWindow) {
      window_.clear();
      windowAt_ = offset;
      windowReachesEnd_ = true;
      if (!device_->seek(start_ + offset)) return {};
      // No more than the device holds, so that a small picture costs a small read.
      const qint64 wanted = std::max(count, std::min(kWindowBytes, end_ - start_ - offset));
      window_ = device_->read(wanted);
      windowReachesEnd_ = window_.size() < wanted || start_ + offset + window_.size() >= end_;
    }
    return window_.mid(offset - windowAt_, count);
  }
  // Back to where the device stood, for a decoder that reads from there.
  void rewind() { (void)device_->seek(start_); }
  // Bytes from where the device stood to its end.
  [[nodiscard]] qint64 size() const { return end_ - start_; }

 private:
  QIODevice* device_;
  qint64 start_;
  qint64 end_;
  QByteArray window_;
  qint64 windowAt_ = 0;
  bool windowReachesEnd_ = false;
};

quint32 be16(const QByteArray& b, int i) { return (quint32(uchar(b[i])) << 8) | uchar(b[i + 1]); }
quint32 be32(const QByteArray& b, int i) { return (be16(b, i) << 16) | be16(b, i + 2); }
quint32 le16(const QByteArray& b, int i) { return quint32(uchar(b[i])) | (quint32(uchar(b[i + 1])) << 8); }
quint32 le24(const QByteArray& b, int i) { return le16(b, i) | (quint32(uchar(b[i + 2])) << 16); }
quint32 le32(const QByteArray& b, int i) { return le16(b, i) | (le16(b, i + 2) << 16); }

qint64 pixelsOf(QSize size) { return qint64(size.width()) * size.height(); }

PictureInfo refused(PictureResult result) {
  PictureInfo info;
  info.result = result;
  return info;
}

// A size the header declared, refused when a side is not positive or beyond what any decoder takes.
bool plausible(qint64 width, qint64 height) {
  return width > 0 && height > 0 && width <= 65535 && height <= 65535;
}

PictureInfo sized(const char* format, qint64 width, qint64 height) {
  if (!plausible(width, height)) return refused(PictureResult::Broken);
  PictureInfo info;
  info.result = PictureResult::Ok;
  info.format = format;
  info.stored = QSize(int(width), int(height));
  info.size = info.stored;
  return info;
}

PictureInfo probePng(HeaderBytes& bytes) {
  const QByteArray head = bytes.at(0, 33);
  // The first chunk must be the 13-byte IHDR.
  if (head.size() < 33 || be32(head, 8) != 13 || head.mid(12, 4) != "IHDR") return refused(PictureResult::Broken);
  PictureInfo info = sized("png", be32(head, 16), be32(head, 20));
  if (!info.ok()) return info;
  const int depth = uchar(head[24]);
  const bool interlaced = uchar(head[28]) != 0;
  info.pixelBytes = depth == 16 ? 8 : 4;
  info.scalesWhileDecoding = !interlaced;
  // An interlaced picture is decoded whole before it is scaled.
  info.fullDecodeBytes = interlaced ? pixelsOf(info.stored) * info.pixelBytes : 0;
  return info;
}

// What a PNG's compressed chunks may inflate to beyond its rows: the decoder inflates its image
// data to the end of the stream, also past the last row, and every compressed text or colour
// profile chunk, while deflate stands for up to a thousand bytes with one.
constexpr qint64 kPngInflateSlackBytes = 8LL * 1024 * 1024;

enum class Inflated : int { More = 0, Ended = 1, TooMuch = 2 };

// Inflates `length` bytes at `at` into nothing, going on with `stream`, and adds what came out to
// `*out`; TooMuch once that passes `limit`.
Inflated inflateNowhere(HeaderBytes& bytes, z_stream& stream, qint64 at, qint64 length, qint64* out, qint64 limit) {
  std::array<Bytef, 16 * 1024> sink;
  for (qint64 done = 0; done < length;) {
    const QByteArray piece = bytes.at(at + done, std::min(length - done, kWindowBytes));
    if (piece.isEmpty()) return Inflated::Ended;
    done += piece.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
    stream.avail_in = uInt(piece.size());
    do {
      stream.next_out = sink.data();
      stream.avail_out = uInt(sink.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      *out += qint64(sink.size() - stream.avail_out);
      if (*out > limit) return Inflated::TooMuch;
      if (result == Z_BUF_ERROR) break;  // wants the next piece
      if (result != Z_OK) return Inflated::Ended;  // the end, or data the decoder stops at too
    } while (stream.avail_out == 0);
  }
  return Inflated::More;
}

// Where the compressed part of a zTXt, iTXt or iCCP chunk's data starts: -1 when it has none, -2
// when it lies too far in to be looked for.
qint64 compressedPart(HeaderBytes& bytes, const QByteArray& type, qint64 at, qint64 length) {
  if (type != "zTXt" && type != "iTXt" && type != "iCCP") return -1;
  const QByteArray head = bytes.at(at, std::min(length, kWindowBytes));
  const qsizetype keyword = head.indexOf('\0');
  if (keyword < 0) return head.size() < length ? -2 : -1;
  if (type != "iTXt") return keyword + 2;  // past the method
  if (keyword + 1 >= head.size() || head[keyword + 1] == '\0') return -1;  // not compressed
  const qsizetype language = head.indexOf('\0', keyword + 3);
  const qsizetype translated = language < 0 ? -1 : head.indexOf('\0', language + 1);
  if (translated < 0) return head.size() < length ? -2 : -1;
  return translated + 1;
}

// Inflates a PNG's compressed chunks as the decoder will, keeping nothing: false when they stand
// for more than its rows and a little more, or when a chunk runs past the end. The image data is
// inflated only when `imageData` (for a picture decoded at once): inflating it costs as much as the
// decoder's own pass, and a worker decoding a larger file spends no more than a second for each
// megabyte of it.
bool pngDataWithinBounds(HeaderBytes& bytes, bool imageData) {
  const QByteArray head = bytes.at(0, 33);
  if (head.size() < 33) return true;
  const qint64 width = be32(head, 16);
  const qint64 height = be32(head, 20);
  const int depth = uchar(head[24]);
  const int colourType = uchar(head[25]);
  const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  // Each row with its filter byte; the passes of an interlaced picture add a few bytes to a row.
  const qint64 limit = height * ((width * channels * depth + 7) / 8 + 1) + 16 * (height + 8) + kPngInflateSlackBytes;
  z_stream image{};
  if (inflateInit(&image) != Z_OK) return true;
  bool imageGoesOn = imageData;
  qint64 out = 0;
  Inflated inflated = Inflated::More;
  qint64 at = 8;
  int step = 0;
  for (; step < kMaxHeaderSteps && inflated != Inflated::TooMuch; ++step) {
    const QByteArray header = bytes.at(at, 8);
    if (header.size() < 8) break;
    const qint64 length = be32(header, 0);
    const QByteArray type = header.mid(4, 4);
    if (type == "IEND") break;
    // The decoder makes room for a chunk (and clears it) before reading it: a 70-byte file
    // declaring a comment of 2 GB took 2 GB.
    if (at + 12 + length > bytes.size()) {
      inflated = Inflated::TooMuch;
      break;
    }
    if (type == "IDAT") {
      if (imageGoesOn) {
        inflated = inflateNowhere(bytes, image, at + 8, length, &out, limit);
        imageGoesOn = inflated == Inflated::More;
      }
    } else if (const qint64 part = compressedPart(bytes, type, at + 8, length); part == -2) {
      inflated = Inflated::TooMuch;
    } else if (part >= 0) {
      z_stream text{};
      if (inflateInit(&text) == Z_OK) {
        inflated = inflateNowhere(bytes, text, at + 8 + part, length - part, &out, limit);
        inflateEnd(&text);
      }
    }
    at += 12 + length;
  }
  inflateEnd(&image);
  return inflated != Inflated::TooMuch && step < kMaxHeaderSteps;
}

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

// The header up to the first scan; the data after it is walked by jpegDataWithinBounds.
PictureInfo probeJpeg(HeaderBytes& bytes) {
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

// Walks the whole JPEG as the decoder will, segments between the scans and after the last one
// included: false when it holds more segments or scans than a decode may take.
bool jpegDataWithinBounds(HeaderBytes& bytes) {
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

// Skips GIF data sub-blocks from `at`; -1 when the file ends inside them.
qint64 skipSubBlocks(HeaderBytes& bytes, qint64 at, int* steps) {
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
qint64 walkLzw(HeaderBytes& bytes, qint64 at, qint64 maxPixels, int* steps) {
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
      chunk = bytes.at(at, kWindowBytes);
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

PictureInfo probeGif(HeaderBytes& bytes) {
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

PictureInfo probeWebp(HeaderBytes& bytes) {
  const QByteArray head = bytes.at(0, 30);
  if (head.size() < 30) return refused(PictureResult::Broken);
  const QByteArray chunk = head.mid(12, 4);
  PictureInfo info;
  if (chunk == "VP8 ") {
    if (uchar(head[23]) != 0x9D || uchar(head[24]) != 0x01 || uchar(head[25]) != 0x2A)
      return refused(PictureResult::Broken);
    info = sized("webp", le16(head, 26) & 0x3FFF, le16(head, 28) & 0x3FFF);
  } else if (chunk == "VP8L") {
    if (uchar(head[20]) != 0x2F) return refused(PictureResult::Broken);
    const quint32 bits = le32(head, 21);
    info = sized("webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  } else if (chunk == "VP8X") {
    info = sized("webp", qint64(le24(head, 24)) + 1, qint64(le24(head, 27)) + 1);
    if (info.ok() && (uchar(head[20]) & 0x02)) {
      // Count the animation's frames from the chunks.
      int frames = 0;
      qint64 at = 12;
      for (int step = 0;; ++step) {
        // Frames past the last chunk walked would be played uncounted.
        if (step == kMaxHeaderSteps) return refused(PictureResult::TooLarge);
        const QByteArray header = bytes.at(at, 8);
        if (header.size() < 8) break;
        if (header.left(4) == "ANMF") ++frames;
        at += 8 + qint64(le32(header, 4)) + (le32(header, 4) & 1);
      }
      info.frames = std::max(1, frames);
      info.animated = frames > 1;
    }
  } else {
    return refused(PictureResult::Broken);
  }
  if (!info.ok()) return info;
  // The decoder works on a whole picture and its own buffers.
  info.fullDecodeBytes = pixelsOf(info.stored) * 8;
  return info;
}

PictureInfo probeBmp(HeaderBytes& bytes) {
  const QByteArray head = bytes.at(0, 26);
  if (head.size() < 26) return refused(PictureResult::Broken);
  const quint32 headerSize = le32(head, 14);
  PictureInfo info;
  if (headerSize == 12) {
    info = sized("bmp", le16(head, 18), le16(head, 20));
  } else if (headerSize >= 40) {
    const qint32 width = qint32(le32(head, 18));
    const qint32 height = qint32(le32(head, 22));
    info = sized("bmp", std::abs(qint64(width)), std::abs(qint64(height)));
  } else {
    return refused(PictureResult::Broken);
  }
  if (!info.ok()) return info;
  info.fullDecodeBytes = pixelsOf(info.stored) * 4;
  return info;
}

// The upright rectangle `upright` of a picture stored as `stored` and shown after `t`, in stored
// coordinates (the decoder clips before it turns the picture).
QRect storedRect(QRect upright, QSize stored, QImageIOHandler::Transformations t) {
  QRect r = upright;
  if (t & QImageIOHandler::TransformationRotate90) {
    // Turned clockwise: the upright picture is stored.height() wide.
    r = QRect(upright.y(), stored.height() - upright.x() - upright.width(), upright.height(), upright.width());
  }
  if (t & QImageIOHandler::TransformationMirror) r.moveLeft(stored.width() - r.x() - r.width());
  if (t & QImageIOHandler::TransformationFlip) r.moveTop(stored.height() - r.y() - r.height());
  return r;
}

// The stored rectangle `stored` as it shows upright: the inverse of storedRect.
QRect uprightRect(QRect stored, QSize size, QImageIOHandler::Transformations t) {
  QRect r = stored;
  if (t & QImageIOHandler::TransformationMirror) r.moveLeft(size.width() - r.x() - r.width());
  if (t & QImageIOHandler::TransformationFlip) r.moveTop(size.height() - r.y() - r.height());
  if (t & QImageIOHandler::TransformationRotate90)
    r = QRect(size.height() - r.y() - r.height(), r.x(), r.height(), r.width());
  return r;
}

// `r` widened to multiples of 8 within `bounds`. The JPEG decoder reduces a clip while decoding it
// only when its edges lie on multiples of the reduction; else it decodes the whole clip at full size.
QRect alignedTo8(QRect r, QRect bounds) {
  const int left = r.x() / 8 * 8;
  const int top = r.y() / 8 * 8;
  const int right = std::min((r.x() + r.width() + 7) / 8 * 8, bounds.width());
  const int bottom = std::min((r.y() + r.height() + 7) / 8 * 8, bounds.height());
  return QRect(left, top, right - left, bottom - top);
}

QSize transposedIf(QSize size, bool turn) { return turn ? size.transposed() : size; }

}  // namespace

PictureInfo PictureReader::probe(QIODevice* device) {
  if (!device || !device->isOpen() || !device->isReadable() || device->isSequential())
    return refused(PictureResult::Unreadable);
  HeaderBytes bytes(device);
  const QByteArray magic = bytes.at(0, 12);
  PictureInfo info;
  if (magic.startsWith("\x89PNG\r\n\x1a\n")) {
    info = probePng(bytes);
  } else if (magic.startsWith("\xFF\xD8\xFF")) {
    info = probeJpeg(bytes);
  } else if (magic.startsWith("GIF87a") || magic.startsWith("GIF89a")) {
    info = probeGif(bytes);
  } else if (magic.startsWith("RIFF") && magic.mid(8, 4) == "WEBP") {
    info = probeWebp(bytes);
  } else if (magic.startsWith("BM")) {
    info = probeBmp(bytes);
  } else {
    return refused(magic.isEmpty() ? PictureResult::Broken : PictureResult::Unsupported);
  }
  if (!info.ok()) return info;
  if (info.format == "jpeg") {
    // The EXIF orientation, read by the decoder from the header alone.
    bytes.rewind();
    QImageReader reader(device, info.format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    info.transformation = reader.transformation();
  }
  info.size = transposedIf(info.stored, info.transformation & QImageIOHandler::TransformationRotate90);
  return info;
}

PictureInfo PictureReader::probe(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return refused(PictureResult::Unreadable);
  // A GIF's walk reads every code of the file: a file is walked once for each version of it, as
  // rows ask again on every paint.
  const QFileInfo version(file);
  const QString key =
      QStringLiteral("%1|%2|%3").arg(path).arg(version.size()).arg(version.lastModified().toMSecsSinceEpoch());
  {
    const QMutexLocker lock(&probedMutex);
    if (const PictureInfo* kept = probedFiles().object(key)) return *kept;
  }
  const PictureInfo info = probe(&file);
  const QMutexLocker lock(&probedMutex);
  probedFiles().insert(key, new PictureInfo(info));
  return info;
}

QSize PictureReader::decodeSize(const PictureInfo& info, const PictureRequest& request) {
  if (!info.ok()) return {};
  if (info.fullDecodeBytes > kMaxFullDecodeBytes) return {};
  if (info.scalesWhileDecoding && pixelsOf(info.stored) > kMaxPixels) return {};
  QSize base = info.size;
  if (request.clip.isValid() && info.clipsWhileDecoding) {
    base = request.clip.intersected(QRect(QPoint(0, 0), info.size)).size();
    if (base.isEmpty()) return {};
  }
  QSize want = base;
  if (!request.box.isEmpty()) {
    want = base.scaled(request.box, request.fit == PictureFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Never enlarged by the decoder.
    if (want.width() > base.width() || want.height() > base.height()) want = base;
  }
  const qint64 budgetPixels = std::max<qint64>(1, request.budgetBytes / std::max(1, info.pixelBytes));
  if (pixelsOf(want) > budgetPixels) {
    const double factor = std::sqrt(double(budgetPixels) / double(pixelsOf(want)));
    want = QSize(int(want.width() * factor), int(want.height() * factor));
  }
  return want.expandedTo(QSize(1, 1));
}

QImage PictureReader::read(QIODevice* device, const PictureRequest& request, PictureInfo* out) {
  PictureInfo local;
  PictureInfo& info = out ? *out : local;
  info = probe(device);
  if (!info.ok()) return {};
  if (info.format == "jpeg" || info.format == "png") {
    HeaderBytes bytes(device);
    const bool within = info.format == "jpeg" ? jpegDataWithinBounds(bytes)
                                              : pngDataWithinBounds(bytes, decodesQuickly(info, device->size()));
    if (!within) {
      info.result = PictureResult::TooLarge;
      return {};
    }
  }
  const QSize want = decodeSize(info, request);
  if (want.isEmpty()) {
    info.result = PictureResult::TooLarge;
    return {};
  }
  // An RGB or RGBA PNG shrinks as its rows inflate, some seven times faster than through Qt's
  // handler on a large one; the reader leaves every other PNG to it.
  if (info.format == "png" && info.scalesWhileDecoding && want != info.size) {
    const ScaledPngReader::Result png = ScaledPngReader::read(device, want);
    if (png.outcome != ScaledPngReader::Outcome::Other) {
      decodes.fetch_add(1, std::memory_order_relaxed);
      info.decoded = want;
      if (png.outcome == ScaledPngReader::Outcome::Broken) info.result = PictureResult::Broken;
      return png.image;
    }
  }
  const bool turn = info.transformation & QImageIOHandler::TransformationRotate90;
  QImageReader reader(device, info.format);
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(true);
  QSize decoded = want;
  QRect part;  // of the decoded picture, to keep
  if (request.clip.isValid() && info.clipsWhileDecoding) {
    // The clip widened to where the decoder reduces it, decoded at the scale asked, and the part
    // asked for cut out after.
    const QRect clip = request.clip.intersected(QRect(QPoint(0, 0), info.size));
    const QRect storedClip = storedRect(clip, info.stored, info.transformation);
    const QRect aligned = alignedTo8(storedClip, QRect(QPoint(0, 0), info.stored));
    const QRect wide = uprightRect(aligned, info.stored, info.transformation);
    const double fx = double(want.width()) / clip.width();
    const double fy = double(want.height()) / clip.height();
    decoded = QSize(std::max(1, int(std::lround(wide.width() * fx))),
                    std::max(1, int(std::lround(wide.height() * fy))));
    const int x = int(std::lround((clip.x() - wide.x()) * fx));
    const int y = int(std::lround((clip.y() - wide.y()) * fy));
    part = QRect(QPoint(std::clamp(x, 0, std::max(0, decoded.width() - want.width())),
                        std::clamp(y, 0, std::max(0, decoded.height() - want.height()))),
                 want);
    reader.setClipRect(aligned);
    if (decoded != wide.size()) reader.setScaledSize(transposedIf(decoded, turn));
  } else if (want != info.size) {
    reader.setScaledSize(transposedIf(want, turn));
  }
  info.decoded = transposedIf(decoded, turn);
  decodes.fetch_add(1, std::memory_order_relaxed);
  QImage image = reader.read();
  if (!image.isNull() && part.isValid()) image = image.copy(part.intersected(image.rect()));
  if (image.isNull()) {
    info.result = PictureResult::Broken;
    return {};
  }
  // Whatever a decoder did, nothing larger than asked leaves here.
  if (image.width() > want.width() || image.height() > want.height())
    image = image.scaled(want, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage PictureReader::read(const QString& path, const PictureRequest& request, PictureInfo* info) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    if (info) *info = refused(PictureResult::Unreadable);
    return {};
  }
  return read(&file, request, info);
}

QImage PictureReader::read(const QByteArray& bytes, const PictureRequest& request, PictureInfo* info) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return read(&buffer, request, info);
}

bool PictureReader::decodesQuickly(const PictureInfo& info, qint64 fileBytes) {
  return info.ok() && fileBytes <= kQuickBytes && pixelsOf(info.stored) <= kQuickPixels &&
         info.fullDecodeBytes <= kQuickPixels * 8;
}

bool PictureReader::decodesQuickly(const QString& path) {
  return decodesQuickly(probe(path), QFileInfo(path).size());
}

quint64 PictureReader::decodeCount() { return decodes.load(std::memory_order_relaxed); }

bool PictureReader::withinPlayBounds(const PictureInfo& info) {
  return info.ok() && info.frames <= kMaxAnimationFrames && pixelsOf(info.stored) <= kMaxAnimationPixels &&
         info.fullDecodeBytes <= kMaxFullDecodeBytes;
}

bool PictureReader::playable(const PictureInfo& info) { return info.animated && withinPlayBounds(info); }

}  // namespace pellumo::desktop
