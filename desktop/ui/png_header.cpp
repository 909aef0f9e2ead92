#include "desktop/ui/png_header.h"

#include <algorithm>
#include <array>

#include <zlib.h>

#include "desktop/ui/picture_header_fields.h"

namespace pellumo::desktop::picture_header {

namespace {

// What a PNG's compressed chunks may inflate to beyond its rows: the decoder inflates its image
// data to the end of the stream, also past the last row, and every compressed text or colour
// profile chunk, while deflate stands for up to a thousand bytes with one.
constexpr qint64 kPngInflateSlackBytes = 8LL * 1024 * 1024;

enum class Inflated : int { More = 0, Ended = 1, TooMuch = 2 };

// Inflates `length` bytes at `at` into nothing, going on with `stream`, and adds what came out to
// `*out`; TooMuch once that passes `limit`.
Inflated inflateNowhere(PictureHeaderBytes& bytes, z_stream& stream, qint64 at, qint64 length, qint64* out,
                        qint64 limit) {
  std::array<Bytef, 16 * 1024> sink;
  for (qint64 done = 0; done < length;) {
    const QByteArray piece = bytes.at(at + done, std::min(length - done, PictureHeaderBytes::kWindowBytes));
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
qint64 compressedPart(PictureHeaderBytes& bytes, const QByteArray& type, qint64 at, qint64 length) {
  if (type != "zTXt" && type != "iTXt" && type != "iCCP") return -1;
  const QByteArray head = bytes.at(at, std::min(length, PictureHeaderBytes::kWindowBytes));
  const qsizetype keyword = head.indexOf('\0');
  if (keyword < 0) return head.size() < length ? -2 : -1;
  if (type != "iTXt") return keyword + 2;  // past the method
  if (keyword + 1 >= head.size() || head[keyword + 1] == '\0') return -1;  // not compressed
  const qsizetype language = head.indexOf('\0', keyword + 3);
  const qsizetype translated = language < 0 ? -1 : head.indexOf('\0', language + 1);
  if (translated < 0) return head.size() < length ? -2 : -1;
  return translated + 1;
}

}  // namespace

PictureInfo probePng(PictureHeaderBytes& bytes) {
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

bool pngDataWithinBounds(PictureHeaderBytes& bytes, bool imageData) {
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

}  // namespace pellumo::desktop::picture_header
