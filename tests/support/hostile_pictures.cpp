/*
 * Builds picture files byte by byte in memory, so that a few bytes can declare or expand to far
 * more than they hold. The PNG makers share one chunk writer and zlib; the two coded GIF makers
 * share a header writer and a bit packer, which the caller must drain with its final call before
 * adding the trailer. Most of the JPEG makers, and the PNG ones that need a real picture, have Qt
 * encode a small plain one and then cut, repeat or patch its segments at fixed offsets or found
 * markers. Results are returned as byte arrays, and only the last function touches the disk.
 */
#include "tests/support/hostile_pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>

#include <zlib.h>

#include <vector>

namespace pellumo::desktop::test {
namespace {

void appendBe32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToBigEndian(value, bytes);
  out.append(bytes, 4);
}

// `type` must point to four characters. The length field counts `data` alone, while the CRC covers
// the type as well, hence the joined copy.
void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  appendBe32(out, quint32(data.size()));
  const QByteArray typed = QByteArray(type, 4) + data;
  out += typed;
  appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// `data` as raw deflate blocks ending on a full flush: byte-aligned and without references to
// anything before, so that the same bytes may follow each other any number of times.
QByteArray deflateAlone(const std::vector<unsigned char>& data) {
  // Window bits of -15 give raw deflate without zlib's header and checksum, which the caller must
  // then supply once for all the joined pieces.
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  QByteArray out;
  std::vector<unsigned char> buffer(1 << 16);
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = uInt(data.size());
  // A full output buffer may mean more is pending, so deflate is called again until it leaves
  // room. Z_FINISH is never passed, so no block is marked as the last and further pieces can
  // follow.
  do {
    stream.next_out = buffer.data();
    stream.avail_out = uInt(buffer.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - stream.avail_out));
  } while (stream.avail_out == 0);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// For 0 <= band < bands the channels stay in range: with 8 bands the step is 25, so band 7 has red
// 30 + 175 = 205 and green 220 - 175 = 45. Above 200 bands the step is 0 and all colours are
// equal.
QColor bandColour(int band, int bands) {
  const int step = 200 / std::max(1, bands);
  return QColor(30 + band * step, 220 - band * step, 120);
}

// Only each band's first row is compressed anew; the other rows are copies of two blocks packed
// beforehand, so the time and memory hardly depend on the height.
QByteArray bandedPng(QSize size, int bands, bool interlaced) {
  const int width = size.width();
  const int height = size.height();
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  appendBe32(header, quint32(width));
  appendBe32(header, quint32(height));
  header.append(char(8));  // bits per sample
  header.append(char(2));  // RGB
  header.append(char(0));
  header.append(char(0));
  header.append(char(interlaced ? 1 : 0));
  appendChunk(out, "IHDR", header);

  const size_t rowBytes = 1 + size_t(width) * 3;
  // A band's first row: its colour by the Sub filter, a dark line every 1000 pixels.
  const auto firstRow = [&](int band) {
    std::vector<unsigned char> row(rowBytes, 0);
    row[0] = 1;
    const QColor colour = bandColour(band, bands);
    row[1] = uchar(colour.red());
    row[2] = uchar(colour.green());
    row[3] = uchar(colour.blue());
    for (int x = 1000; x < width; x += 1000) {
      // Sub adds each byte to the one three before it, modulo 256. For red 30 the stored byte is
      // -10, or 246, and 30 + 246 wraps to 20; the next pixel stores 30 - 20 = 10 and is back at
      // 30. Without that second step the rest of the row would stay dark.
      for (int c = 0; c < 3; ++c) row[1 + size_t(x) * 3 + c] = uchar(-int(row[1 + c]) + 20);
      if (x + 1 < width)
        for (int c = 0; c < 3; ++c) row[1 + size_t(x + 1) * 3 + c] = uchar(int(row[1 + c]) - 20);
    }
    return row;
  };
  // The rows after it repeat it by the Up filter: all zeros.
  constexpr int kRun = 64;
  const std::vector<unsigned char> run(rowBytes * kRun, 0);
  std::vector<unsigned char> up(rowBytes, 0);
  up[0] = 2;
  std::vector<unsigned char> upRun;
  upRun.reserve(run.size());
  for (int i = 0; i < kRun; ++i) upRun.insert(upRun.end(), up.begin(), up.end());
  const QByteArray packedRun = deflateAlone(upRun);
  const QByteArray packedUp = deflateAlone(up);
  // The zlib trailer is a checksum of the unpacked bytes. Those of the repeated blocks are taken
  // once here and merged by length below, so the repeated rows need not be read again.
  const uLong runAdler = adler32(adler32(0, nullptr, 0), upRun.data(), uInt(upRun.size()));
  const uLong upAdler = adler32(adler32(0, nullptr, 0), up.data(), uInt(up.size()));

  QByteArray data("\x78\xDA", 2);
  uLong adler = adler32(0, nullptr, 0);
  int y = 0;
  for (int band = 0; band < bands && y < height; ++band) {
    // The last band takes what the division leaves over, and the 64-bit product keeps tall
    // pictures from overflowing. At height 11000 with 8 bands, the first band ends at 1375: one
    // first row, 21 runs of 64 and 30 single rows.
    const int end = band + 1 == bands ? height : int(qint64(height) * (band + 1) / bands);
    const std::vector<unsigned char> first = firstRow(band);
    data += deflateAlone(first);
    adler = adler32(adler, first.data(), uInt(first.size()));
    ++y;
    for (; y + kRun <= end; y += kRun) {
      data += packedRun;
      adler = adler32_combine(adler, runAdler, z_off_t(upRun.size()));
    }
    for (; y < end; ++y) {
      data += packedUp;
      adler = adler32_combine(adler, upAdler, z_off_t(up.size()));
    }
  }
  // Needed because the pieces before it are all marked as not last; a decoder would otherwise wait
  // for more blocks and read the checksum as one.
  data.append("\x03\x00", 2);  // an empty last block
  appendBe32(data, quint32(adler));
  appendChunk(out, "IDAT", data);
  appendChunk(out, "IEND", QByteArray());
  return out;
}

QByteArray pngWithTrailingData(QSize size, int extraMb) {
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  appendBe32(header, quint32(size.width()));
  appendBe32(header, quint32(size.height()));
  header.append("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  appendChunk(out, "IHDR", header);
  z_stream stream{};
  deflateInit(&stream, 9);
  QByteArray packed;
  std::vector<unsigned char> buffer(1 << 16);
  // Loops until output space is left over, which means all input was consumed; only then may the
  // next call replace the input pointer.
  const auto feed = [&](const std::vector<unsigned char>& data, int flush) {
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = uInt(data.size());
    do {
      stream.next_out = buffer.data();
      stream.avail_out = uInt(buffer.size());
      deflate(&stream, flush);
      packed.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  std::vector<unsigned char> row(size_t(size.width()) + 1, 0x80);
  row[0] = 0;  // no filter
  for (int y = 0; y < size.height(); ++y) feed(row, Z_NO_FLUSH);
  const std::vector<unsigned char> megabyte(1 << 20, 0);
  // The zeros go into the same zlib stream as the rows, so the stream stays valid and its checksum
  // covers them; only the header's size tells where the picture ends.
  for (int i = 0; i < extraMb; ++i) feed(megabyte, Z_NO_FLUSH);
  feed({}, Z_FINISH);
  deflateEnd(&stream);
  appendChunk(out, "IDAT", packed);
  appendChunk(out, "IEND", QByteArray());
  return out;
}

QByteArray pngWithCompressedComments(int chunks, int megabytes) {
  const QByteArray plain = encodedPicture({16, 16}, Qt::red, "PNG");
  const QByteArray zeros(qsizetype(megabytes) << 20, '\0');
  // `packedSize` is the room available on the way in and the bytes used on the way out, so the
  // array is trimmed to it afterwards.
  uLongf packedSize = compressBound(uLong(zeros.size()));
  QByteArray packed(qsizetype(packedSize), '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(zeros.constData()),
            uLong(zeros.size()), 9);
  packed.resize(qsizetype(packedSize));
  const QByteArray comment = QByteArray("Comment", 7) + QByteArray(2, '\0') + packed;  // keyword, method 0
  // 33 is 8 bytes of signature plus the header chunk: 4 length, 4 type, 13 data, 4 CRC. The header
  // must stay the first chunk, so the comments go right behind it.
  QByteArray out = plain.left(33);  // the signature and the header chunk
  for (int i = 0; i < chunks; ++i) appendChunk(out, "zTXt", comment);
  return out + plain.mid(33);
}

QByteArray pngWithLongChunk(quint32 length) {
  QByteArray out = encodedPicture({16, 16}, Qt::red, "PNG").left(33);  // the signature and the header chunk
  appendBe32(out, length);
  // The explicit 13 keeps the two zero bytes: 4 of type, 7 of keyword, the separator and the
  // method. So 9 bytes of data follow the declared length, with no CRC and no end chunk.
  out += QByteArray("zTXtComment\0\0", 13);
  return out;
}

QByteArray svgShowingFile(const QString& path) {
  // Escaping keeps a quote or ampersand in the path from breaking the attribute.
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
             "<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" xlink:href=\"%1\"/></svg>")
      .arg(path.toHtmlEscaped())
      .toUtf8();
}

// The result is empty when Qt has no writer for `format` or `size` is empty. The quality of 90
// matters to lossy formats.
QByteArray encodedPicture(QSize size, QColor colour, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

QByteArray cutJpeg(QSize size, QColor colour, double keep) {
  const QByteArray whole = encodedPicture(size, colour, "JPEG");
  return whole.left(qsizetype(whole.size() * keep));
}

QByteArray tinyFramesGif(int frames, QSize screen) {
  QByteArray out("GIF89a", 6);
  const auto le16 = [&out](int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
  };
  le16(screen.width());
  le16(screen.height());
  out.append("\x80\x00\x00", 3);            // a global table of two colours
  out.append("\x20\x60\xC0\xFF\xFF\xFF", 6);  // blue, white
  for (int i = 0; i < frames; ++i) {
    out.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 100 ms
    out.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    // Codes are 3 bits, lowest first: 0x44 0x01 reads as 4 (clear), 0 (the pixel), 5 (end). The
    // leading 2s are the minimum code size and the sub-block length; the final 0 closes the data.
    out.append("\x02\x02\x44\x01\x00", 5);  // one pixel of colour 0
  }
  out.append(char(0x3B));
  return out;
}

QByteArray commentedJpeg(int count, bool afterScan) {
  const QByteArray real = encodedPicture({16, 16}, Qt::red, "JPEG");
  QByteArray comments;
  comments.reserve(qsizetype(count) * 5);
  // A segment's length counts its own two bytes, so 3 means one byte of text and each comment
  // takes 5 bytes.
  for (int i = 0; i < count; ++i) comments.append("\xFF\xFE\x00\x03\x41", 5);
  if (afterScan) return real.left(real.size() - 2) + comments + real.right(2);
  return real.left(2) + comments + real.mid(2);
}

QByteArray progressiveJpeg(QSize size, QColor colour, int repeats) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  (void)writer.write(image);
  // Scan data follows every 0xFF byte with a zero or a restart marker, so neither search can match
  // inside it. The copied part runs from the last scan's header up to the end marker.
  const qsizetype end = bytes.lastIndexOf("\xFF\xD9");
  const qsizetype last = bytes.lastIndexOf("\xFF\xDA");
  const QByteArray scan = bytes.mid(last, end - last);
  QByteArray out = bytes.left(end);
  for (int i = 0; i < repeats; ++i) out += scan;
  return out + bytes.mid(end);
}

QByteArray separateScansJpeg(QSize size) {
  QByteArray jpeg = encodedPicture({64, 64}, Qt::red, "JPEG");
  const qsizetype frame = jpeg.indexOf("\xFF\xC0");
  // After the marker come two bytes of length and one of precision, which puts the height at 5 and
  // the width at 7, high byte first. Sizes above 65535 do not fit.
  jpeg[frame + 5] = char(size.height() >> 8);
  jpeg[frame + 6] = char(size.height() & 0xFF);
  jpeg[frame + 7] = char(size.width() >> 8);
  jpeg[frame + 8] = char(size.width() & 0xFF);
  // The scan names the first component only.
  const qsizetype scan = jpeg.indexOf("\xFF\xDA");
  const int length = (uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]);
  // The new header's length of 8 is 2 for itself, 1 for the count, 2 for the component and 3 for
  // the spectral range. With fewer components here than in the frame, libjpeg treats the file as
  // multi-scan and buffers the whole declared picture.
  QByteArray one("\xFF\xDA\x00\x08\x01", 5);
  one += jpeg.mid(scan + 5, 2);
  one.append("\x00\x3F\x00", 3);
  return jpeg.left(scan) + one + jpeg.mid(scan + 2 + length);
}

namespace {

// Packs codes of varying sizes the way a GIF holds them: lowest bits first, in sub-blocks.
class GifCodes {
 public:
  // `code` must fit in `size` bits, or it would spill into the next one. Fewer than 8 bits remain
  // between calls, so a 12-bit code always fits the 32-bit store.
  void put(int code, int size) {
    bits_ |= quint32(code) << count_;
    count_ += size;
    while (count_ >= 8) {
      data_.append(char(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  [[nodiscard]] qsizetype size() const { return data_.size(); }
  // Pads the last bits to a byte, so no code may be put after it. 300 bytes become sub-blocks of
  // 255 and 45, then the empty one that ends the data.
  [[nodiscard]] QByteArray blocks() {
    if (count_ > 0) put(0, 8 - count_);
    QByteArray out;
    for (qsizetype i = 0; i < data_.size(); i += 255) {
      const QByteArray part = data_.mid(i, 255);
      out.append(char(part.size()));
      out += part;
    }
    return out + QByteArray(1, '\0');
  }

 private:
  QByteArray data_;
  quint32 bits_ = 0;
  int count_ = 0;
};

// A GIF's header and one image descriptor filling `size`, with a global table of `colours`.
QByteArray gifStart(QSize size, const QList<QColor>& colours, int tableBits) {
  QByteArray out("GIF89a", 6);
  const auto le16 = [&out](int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
  };
  le16(size.width());
  le16(size.height());
  // The low bits hold the table size as a power of two less one: `tableBits` 2 gives 0x81 and four
  // entries. The table must be that long, so missing colours are filled with black.
  out.append(char(0x80 | (tableBits - 1)));
  out.append("\x00\x00", 2);
  for (int i = 0; i < (1 << tableBits); ++i) {
    const QColor colour = i < colours.size() ? colours.at(i) : QColor(Qt::black);
    out.append(char(colour.red()));
    out.append(char(colour.green()));
    out.append(char(colour.blue()));
  }
  out.append(char(0x2C));
  le16(0);
  le16(0);
  le16(size.width());
  le16(size.height());
  out.append('\0');
  return out;
}

}  // namespace

QByteArray lzwBombGif(QSize screen, int dataBytes) {
  QByteArray out = gifStart(screen, {Qt::blue, Qt::white}, 2);
  out.append(char(2));  // minimum code size: clear is 4, end 5
  GifCodes codes;
  int size = 3;
  codes.put(4, size);
  codes.put(0, size);
  // Each code names the entry it makes, one pixel longer than the one before; then the longest.
  for (int next = 6; codes.size() < dataBytes;) {
    if (next < 4096) {
      // The decoder does not have this entry yet and builds it from the previous string plus that
      // string's first pixel. Entry 6 is 2 pixels, 7 is 3, and 4095 is 4091, so two 12-bit codes,
      // 3 bytes, then stand for 8182 pixels.
      codes.put(next, size);
      // The width must grow exactly when the decoder's does: after code 7 the next entry is 8, so
      // codes take 4 bits. It stops at 12, the format's limit.
      if (++next == (1 << size) && size < 12) ++size;
    } else {
      codes.put(4095, 12);
    }
  }
  codes.put(5, size);
  return out + codes.blocks() + QByteArray(1, char(0x3B));
}

QByteArray plainGif(QSize size, QColor top, QColor bottom) {
  QByteArray out = gifStart(size, {top, bottom}, 8);
  out.append(char(8));  // minimum code size: clear is 256, end 257, codes of 9 bits
  GifCodes codes;
  const qint64 pixels = qint64(size.width()) * size.height();
  for (qint64 i = 0; i < pixels; ++i) {
    // A clear before the table grows to codes of 10 bits.
    if (i % 250 == 0) codes.put(256, 9);
    // With an odd height the bottom colour gets the extra row: of 5 rows, 2 are top and 3 bottom.
    codes.put(i / size.width() < size.height() / 2 ? 0 : 1, 9);
  }
  codes.put(257, 9);
  return out + codes.blocks() + QByteArray(1, char(0x3B));
}

QByteArray bmpHeader(QSize size) {
  QByteArray out("BM", 2);
  const auto le32 = [&out](quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
  };
  le32(54);  // file size (a lie: nothing follows)
  le32(0);
  le32(54);  // pixel data offset
  le32(40);  // BITMAPINFOHEADER
  le32(quint32(size.width()));
  le32(quint32(size.height()));
  out.append("\x01\x00\x18\x00", 4);  // one plane, 24 bits
  // The six zero fields, compression first among them, complete the 40-byte header; with the 14
  // bytes before it that makes the 54 given above.
  for (int i = 0; i < 6; ++i) le32(0);
  return out;
}

// The folder must exist already. A short write also returns empty, though the file then stays on
// disk.
QString writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  if (file.write(bytes) != bytes.size()) return {};
  return path;
}

}  // namespace pellumo::desktop::test
