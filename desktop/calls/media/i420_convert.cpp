/*
 * Converts between 32-bit RGB pictures and separate luma and chroma planes with integer weights
 * scaled by 256, where adding 128 before the shift by 8 rounds. Each chroma sample covers a block
 * of 2 x 2 pixels: averaged on the way in, repeated on the way out.
 */
#include "desktop/calls/media/i420_convert.h"

#include <algorithm>

namespace pellumo::desktop {
namespace {

inline int clampByte(int value) { return std::clamp(value, 0, 255); }

}  // namespace

void imageToI420(const QImage& image, int width, int height, uint8_t* y, int yStride, uint8_t* u, int uStride,
                 uint8_t* v, int vStride) {
  const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
  const QImage source = direct ? image : image.convertToFormat(QImage::Format_RGB32);
  // An image smaller than the requested size leaves the planes untouched, and the caller gets no
  // sign of it.
  if (width <= 0 || height <= 0 || source.width() < width || source.height() < height) return;

  for (int row = 0; row < height; ++row) {
    const auto* line = reinterpret_cast<const quint32*>(source.constScanLine(row));
    uint8_t* out = y + qsizetype(row) * yStride;
    for (int x = 0; x < width; ++x) {
      const quint32 p = line[x];
      const int r = int((p >> 16) & 0xFF);
      const int g = int((p >> 8) & 0xFF);
      const int b = int(p & 0xFF);
      // White gives (56100 + 128) >> 8 = 219, plus 16 is 235; black gives 16. The result therefore
      // fits a byte without clamping.
      out[x] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
  }

  for (int j = 0; j < height / 2; ++j) {
    const auto* top = reinterpret_cast<const quint32*>(source.constScanLine(2 * j));
    const auto* bottom = reinterpret_cast<const quint32*>(source.constScanLine(2 * j + 1));
    uint8_t* outU = u + qsizetype(j) * uStride;
    uint8_t* outV = v + qsizetype(j) * vStride;
    for (int i = 0; i < width / 2; ++i) {
      const quint32 a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i], d = bottom[2 * i + 1];
      const int r = int(((a >> 16) & 0xFF) + ((b >> 16) & 0xFF) + ((c >> 16) & 0xFF) + ((d >> 16) & 0xFF)) >> 2;
      const int g = int(((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF)) >> 2;
      const int bl = int((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF)) >> 2;
      // The three weights sum to zero, so any grey gives 128. Pure blue gives (28560 + 128) >> 8 =
      // 112, plus 128 is 240.
      outU[i] = uint8_t(((112 * bl - 38 * r - 74 * g + 128) >> 8) + 128);
      outV[i] = uint8_t(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
    }
  }
}

QImage i420ToImage(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                   int width, int height) {
  if (width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int row = 0; row < height; ++row) {
    auto* out = reinterpret_cast<quint32*>(image.scanLine(row));
    const uint8_t* lineY = y + qsizetype(row) * yStride;
    // Halving rounds down, so an odd size reads one more chroma sample or row than imageToI420
    // writes: at width 5, x = 4 reads index 2.
    const uint8_t* lineU = u + qsizetype(row / 2) * uStride;
    const uint8_t* lineV = v + qsizetype(row / 2) * vStride;
    for (int x = 0; x < width; ++x) {
      // 4768 is 298 * 16, which takes luma 16 to zero.
      const int c = 298 * int(lineY[x]) - 4768;
      const int d = int(lineU[x / 2]) - 128;
      const int e = int(lineV[x / 2]) - 128;
      // Luma beyond 235 overshoots: 255 with neutral chroma gives 278, which is clamped to 255.
      const int r = clampByte((c + 409 * e + 128) >> 8);
      const int g = clampByte((c - 100 * d - 208 * e + 128) >> 8);
      const int b = clampByte((c + 516 * d + 128) >> 8);
      out[x] = 0xFF000000u | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
    }
  }
  return image;
}

}  // namespace pellumo::desktop
