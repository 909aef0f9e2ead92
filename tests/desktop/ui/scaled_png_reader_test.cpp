/*
 * Holds a PNG reader that scales while it decodes against Qt's own PNG handler, and checks which
 * files it decodes, which it leaves to others and which it refuses. The helpers build PNGs byte by
 * byte, so that a test can choose the row filters and chunk sizes or damage one exact spot. Each
 * table of cases goes through readScaled() or a buffer of its own, and the outcome is checked
 * together with the image. The last test goes through PictureReader to show that the same decoding
 * is reached from there.
 */
#include "desktop/ui/scaled_png_reader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "desktop/ui/picture_reader.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using Outcome = ScaledPngReader::Outcome;

void appendBe32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToBigEndian(value, bytes);
  out.append(bytes, 4);
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// Empty data gives a chunk of 12 bytes, as for IEND.
QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray out;
  appendBe32(out, quint32(data.size()));
  const QByteArray typed = QByteArray(type, 4) + data;
  out += typed;
  appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
  return out;
}

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. With 10, 20
// and 12 the estimate is 18, the distances are 8, 2 and 6, and b wins. Ties must go to a, then b,
// then c, or a decoder would rebuild other samples.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Row `y` of `picture` as 8-bit RGB or RGBA samples, filtered by `filter` against the row above.
QByteArray filteredRow(const QImage& picture, int y, int channels, int filter) {
  const auto samples = [&](int row) {
    std::vector<int> out(size_t(picture.width()) * channels, 0);
    // The row above the first one counts as all zeros in PNG, so y = 0 needs no special case in
    // the loop below.
    if (row < 0) return out;
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, row);
      const int values[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
      for (int c = 0; c < channels; ++c) out[size_t(x) * channels + c] = values[c];
    }
    return out;
  };
  const std::vector<int> row = samples(y);
  const std::vector<int> up = samples(y - 1);
  QByteArray out(1, char(filter));
  for (size_t i = 0; i < row.size(); ++i) {
    const int left = i >= size_t(channels) ? row[i - channels] : 0;
    const int upLeft = i >= size_t(channels) ? up[i - channels] : 0;
    // Indexed by the PNG filter number: none, left, above, average, Paeth. Only 0 to 4 are valid
    // here, so an unknown filter has to be written into the finished row afterwards, as encode()
    // does.
    const int predicted[5] = {0, left, up[i], (left + up[i]) / 2, paeth(left, up[i], upLeft)};
    // The difference is kept modulo 256: a sample of 3 predicted as 10 is stored as 249, and the
    // decoder's addition wraps back to 3.
    out.append(char(uchar(row[i] - predicted[filter])));
  }
  return out;
}

// The defaults describe a valid file; a case names just the fields it wants to differ.
struct PngParts {
  QByteArray extra = {};     // chunks between IHDR and IDAT
  int badFilterRow = -1;     // a row given filter 5
  int corruptCrcChunk = -1;  // an IDAT chunk whose CRC is wrong (-2: the last)
  int rowsKept = -1;         // rows compressed, when fewer than the picture's
  int chunkBytes = 1000;     // of image data in one IDAT chunk
  QByteArray zlibHeader = {};  // in place of the stream's own
};

// `picture` as an 8-bit RGB or RGBA PNG whose rows use the five filters in turn, its image data in
// IDAT chunks of at most 1000 bytes (or as `parts` says).
QByteArray encode(const QImage& picture, int channels, const PngParts& parts = {}) {
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  appendBe32(header, quint32(picture.width()));
  appendBe32(header, quint32(picture.height()));
  header.append(char(8));
  // Colour type 6 is RGBA and 2 is RGB; the three zero bytes that follow stand for deflate, the
  // standard filter set and no interlacing.
  header.append(char(channels == 4 ? 6 : 2));
  header.append(QByteArray(3, '\0'));
  out += chunk("IHDR", header);
  out += parts.extra;
  QByteArray rows;
  const int kept = parts.rowsKept < 0 ? picture.height() : parts.rowsKept;
  for (int y = 0; y < kept; ++y) {
    rows += filteredRow(picture, y, channels, y % 5);
    // Finds the filter byte of the row just appended: at 120 pixels of 3 channels a row takes 361
    // bytes, so its first byte lies 361 before the end.
    if (y == parts.badFilterRow) rows[rows.size() - qsizetype(picture.width()) * channels - 1] = 5;
  }
  QByteArray packed = qCompress(rows).mid(4);  // qCompress puts the length first
  // Only the two header bytes change; the deflate data behind them stays as it was, and the chunk
  // CRCs are computed later, so they still match.
  if (!parts.zlibHeader.isEmpty()) packed.replace(0, 2, parts.zlibHeader);
  const qsizetype size = parts.chunkBytes;
  // Rounds up so that a remainder gets its own chunk: 2500 bytes in pieces of 1000 make three.
  const qsizetype chunks = (packed.size() + size - 1) / size;
  for (qsizetype index = 0; index < chunks; ++index) {
    QByteArray idat = chunk("IDAT", packed.mid(index * size, size));
    // The last byte of a chunk belongs to its CRC, so flipping a bit there leaves the image data
    // itself intact.
    if (index == parts.corruptCrcChunk || (parts.corruptCrcChunk == -2 && index + 1 == chunks))
      idat[idat.size() - 1] = char(idat[idat.size() - 1] ^ 1);
    out += idat;
  }
  out += chunk("IEND", {});
  return out;
}

QImage pattern(QSize size, bool alpha) {
  QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, qRgba((x * 7 + y * 3) % 256, (x * y) % 256, (x / 4 * 40 + y) % 256, alpha ? (x * 5 + y) % 256 : 255));
  return image;
}

// `picture` in `format` as Qt's own PNG writer saves it.
QByteArray savedByQt(const QImage& picture, QImage::Format format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format converted to decides which kind of PNG Qt writes, such as grey, palette or 16-bit.
  picture.convertToFormat(format).save(&buffer, "PNG");
  return bytes;
}

ScaledPngReader::Result readScaled(QByteArray bytes, QSize size) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return ScaledPngReader::read(&buffer, size);
}

// The general decoder's picture: Qt's PNG handler, scaling while it reads.
QImage readByQt(QByteArray bytes, QSize size) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setScaledSize(size);
  return reader.read();
}

// Compares channel by channel, alpha included, over the size of `a`; `b` must be at least as
// large, which is why the tests assert the sizes first.
int largestDifference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return most;
}

class ScaledPngReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

// The general decoder truncates twice where this one rounds once: they differ by two levels at most.
TEST_F(ScaledPngReaderTest, DecodesAsTheGeneralDecoderWithinTwoLevels) {
  // Three 16-bit samples naming the colour (7, 0, 0) as transparent, which pattern() paints at x =
  // 1, y = 0. The explicit length keeps the zero bytes, where a plain C string would end at once.
  QByteArray keyed = chunk("tRNS", QByteArray("\x00\x07\x00\x00\x00\x00", 6));
  const struct {
    const char* what;
    QByteArray bytes;
    QSize size;
    QImage::Format format;
  } cases[] = {
      {"RGB, every filter", encode(pattern({333, 257}, false), 3), {100, 77}, QImage::Format_RGB32},
      {"RGBA, every filter", encode(pattern({333, 257}, true), 4), {100, 77}, QImage::Format_ARGB32},
      {"RGB in chunks of one byte", encode(pattern({50, 40}, false), 3, {.chunkBytes = 1}), {20, 15},
       QImage::Format_RGB32},
      {"RGB to one pixel", encode(pattern({17, 5}, false), 3), {1, 1}, QImage::Format_RGB32},
      {"RGB to one column", encode(pattern({40, 30}, false), 3), {1, 30}, QImage::Format_RGB32},
      {"RGB with a transparent colour", encode(pattern({64, 48}, false), 3, {.extra = keyed}), {20, 15}, QImage::Format_ARGB32},
      {"RGBA written by Qt", savedByQt(pattern({300, 200}, true), QImage::Format_ARGB32), {90, 60},
       QImage::Format_ARGB32},
      {"RGB written by Qt", savedByQt(pattern({300, 200}, false), QImage::Format_RGB32), {90, 60},
       QImage::Format_RGB32},
      {"the banded picture", test::bandedPng({2000, 1500}), {400, 300}, QImage::Format_RGB32},
  };
  for (const auto& c : cases) {
    const ScaledPngReader::Result result = readScaled(c.bytes, c.size);
    ASSERT_EQ(result.outcome, Outcome::Decoded) << c.what;
    const QImage expected = readByQt(c.bytes, c.size);
    ASSERT_EQ(result.image.size(), c.size) << c.what;
    ASSERT_EQ(expected.size(), c.size) << c.what;
    EXPECT_EQ(result.image.format(), c.format) << c.what;
    EXPECT_EQ(result.image.format(), expected.format()) << c.what;
    EXPECT_LE(largestDifference(result.image, expected), 2) << c.what;
  }
}

TEST_F(ScaledPngReaderTest, LeavesOtherPngsToTheGeneralDecoderWhereTheyStood) {
  const QImage colours = pattern({64, 48}, true);
  const QByteArray rgb = encode(pattern({64, 48}, false), 3);
  const struct {
    const char* what;
    QByteArray bytes;
    QSize size = {16, 12};
  } cases[] = {
      {"grey", savedByQt(colours, QImage::Format_Grayscale8)},
      {"palette", savedByQt(colours, QImage::Format_Indexed8)},
      {"16-bit RGBA", savedByQt(colours, QImage::Format_RGBA64)},
      {"interlaced", test::bandedPng({64, 48}, 8, true)},
      {"a JPEG", test::encodedPicture({64, 48}, Qt::red, "JPEG")},
      {"RGB asked larger", rgb, {65, 48}},
      {"RGB asked at no size", rgb, {0, 0}},
  };
  for (const auto& c : cases) {
    // The picture starts at offset 4, so a reader that returned to the start of the device instead
    // of to where it began would fail the position check.
    QByteArray data = QByteArray("head") + c.bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(buffer.seek(4));
    const ScaledPngReader::Result result = ScaledPngReader::read(&buffer, c.size);
    EXPECT_EQ(result.outcome, Outcome::Other) << c.what;
    EXPECT_TRUE(result.image.isNull()) << c.what;
    EXPECT_EQ(buffer.pos(), 4) << c.what;
  }
}

TEST_F(ScaledPngReaderTest, RefusesBrokenData) {
  const QImage picture = pattern({120, 90}, false);
  const QByteArray whole = encode(picture, 3);
  // The signature takes 8 bytes and the chunk's length and type another 8, so the width is at
  // offset 16, the height at 20 and the header's CRC at 29.
  QByteArray badHeader = whole;
  badHeader[20] = char(badHeader[20] ^ 1);  // the height, no longer matching the header's CRC
  // A width past what this reader decodes, under a CRC that holds: its rows are never allocated.
  QByteArray tooWide = whole;
  // Sets the top byte of the width, turning 120 into 0x7F000078, or 2130706552.
  tooWide[16] = char(0x7F);
  // Covers 17 bytes from offset 12, the type and the 13 bytes of header data. Without a matching
  // CRC this case would repeat the one above and never test the width.
  const quint32 headerCrc =
      quint32(crc32(0, reinterpret_cast<const Bytef*>(tooWide.constData()) + 12, 17));
  qToBigEndian(headerCrc, tooWide.data() + 29);
  // Each case breaks one thing. Both replaced zlib headers are still multiples of 31 (0x78BB is
  // 997 * 31, 0x7918 is 1000 * 31), so they pass zlib's header check and must be refused for the
  // dictionary flag and the method. Keeping 89 of 90 rows gives a complete stream that is one row
  // short, and the first 33 bytes are the signature and IHDR.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"the first image data chunk failing its CRC", encode(picture, 3, {.corruptCrcChunk = 0})},
      {"the last image data chunk failing its CRC", encode(picture, 3, {.corruptCrcChunk = -2})},
      {"a row of an unknown filter", encode(picture, 3, {.badFilterRow = 40})},
      {"data ending before the last row", encode(picture, 3, {.rowsKept = 89})},
      {"a stream asking for a preset dictionary", encode(picture, 3, {.zlibHeader = "\x78\xBB"})},
      {"a stream of another method than deflate", encode(picture, 3, {.zlibHeader = "\x79\x18"})},
      {"an unknown critical chunk", encode(picture, 3, {.extra = chunk("XYZW", "data")})},
      {"a palette failing its CRC", encode(picture, 3, {.extra = chunk("PLTE", QByteArray(9, '\1')).chopped(1) + 'x'})},
      {"the file cut in its image data", whole.left(whole.size() / 2)},
      {"no image data", whole.left(33) + chunk("IEND", {})},
      {"a header failing its CRC", badHeader},
      {"a width of two thousand million", tooWide},
  };
  for (const auto& c : cases) {
    const ScaledPngReader::Result result = readScaled(c.bytes, {30, 20});
    EXPECT_EQ(result.outcome, Outcome::Broken) << c.what;
    EXPECT_TRUE(result.image.isNull()) << c.what;
  }
  // Ancillary chunks, also one failing its CRC, and a suggested palette of a wrong length are
  // passed over, as the general decoder does.
  QByteArray comment = chunk("tEXt", "Comment");
  comment[comment.size() - 1] = char(comment[comment.size() - 1] ^ 1);
  EXPECT_EQ(readScaled(encode(picture, 3, {.extra = comment}), {30, 20}).outcome, Outcome::Decoded);
  // 100 bytes cannot be a list of three-byte colours, but the CRC is right, unlike in the palette
  // case refused above.
  const QByteArray palette = chunk("PLTE", QByteArray(100, '\1'));
  EXPECT_EQ(readScaled(encode(picture, 3, {.extra = palette}), {30, 20}).outcome, Outcome::Decoded);
  EXPECT_FALSE(readByQt(encode(picture, 3, {.extra = palette}), {30, 20}).isNull());
}

// The picture reader takes this way for a picture it shrinks, and keeps its own checks before it.
TEST_F(ScaledPngReaderTest, ThePictureReaderShrinksRgbPngsThisWay) {
  // PictureReader has to pass on the refusal as Broken, with a null image.
  QByteArray bytes = encode(pattern({400, 300}, false), 3, {.corruptCrcChunk = 0});
  PictureInfo info;
  EXPECT_TRUE(PictureReader::read(bytes, PictureRequest::within({100, 100}), &info).isNull());
  EXPECT_EQ(info.result, PictureResult::Broken);
  const QByteArray good = encode(pattern({400, 300}, false), 3);
  const QImage image = PictureReader::read(good, PictureRequest::within({100, 100}), &info);
  ASSERT_EQ(info.result, PictureResult::Ok);
  // 400 x 300 fits into 100 x 100 at a quarter of its size, with the proportions kept.
  EXPECT_EQ(image.size(), QSize(100, 75));
  EXPECT_EQ(info.decoded, QSize(100, 75));
  EXPECT_LE(largestDifference(image, readByQt(good, {100, 75})), 2);
}

}  // namespace
}  // namespace pellumo::desktop
