/*
 * Turns a decoded video frame into a picture by reading only the pixels that picture needs.
 * videoFrameImage settles the final size and a working size up to twice as large, then maps the
 * frame; sampledFrame picks a pixel reader for the format, and sampled calls it once per output
 * pixel with source coordinates. A smooth scale brings the result down to the final size. A null
 * picture from the sampling path means "convert the whole frame instead". Plane pointers hold only
 * while the frame is mapped, so sampling finishes before the unmap.
 */
#include "desktop/ui/video_frame_image.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>

namespace pellumo::desktop {

namespace {

// Y'CbCr to R'G'B' in 1/1024 steps, by colour space and range.
struct YuvMatrix {
  // In video range 1192/1024 stretches Y 16..235 over 0..255: 1192 * 219 = 261048, which rounds
  // down to 255 after the shift.
  int luma;      // scale of Y - offset
  int offset;    // 16 for video range, 0 for full range
  int rFromV;
  int gFromU;
  int gFromV;
  int bFromU;
};

// Any range not marked full counts as video range, and any colour space other than BT.709 gets the
// BT.601 factors.
YuvMatrix matrixFor(const QVideoFrameFormat& format) {
  const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
  const bool bt709 = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709;
  if (full) return bt709 ? YuvMatrix{1024, 0, 1613, -192, -479, 1900} : YuvMatrix{1024, 0, 1436, -352, -731, 1815};
  return bt709 ? YuvMatrix{1192, 16, 1836, -218, -546, 2163} : YuvMatrix{1192, 16, 1634, -401, -833, 2066};
}

inline uchar clampByte(int value) { return uchar(std::clamp(value, 0, 255)); }

// U and V are centred on 128, so a grey pixel adds no colour terms. Adding 512, half of 1024,
// rounds the shift to nearest; the clamp catches Y outside its nominal range and strong chroma
// that lands below 0 or above 255.
inline QRgb yuvPixel(const YuvMatrix& m, int y, int u, int v) {
  const int l = m.luma * (y - m.offset);
  u -= 128;
  v -= 128;
  return qRgb(clampByte((l + m.rFromV * v + 512) >> 10), clampByte((l + m.gFromU * u + m.gFromV * v + 512) >> 10),
              clampByte((l + m.bFromU * u + 512) >> 10));
}

// Reads only the pixels it keeps: one per pixel of `size`, at its centre in the source.
template <typename Pixel>
QImage sampled(const QSize& source, const QSize& size, Pixel pixel) {
  QImage out(size, QImage::Format_RGB32);
  // A failed allocation comes back as null, which the caller answers with the whole-frame
  // conversion.
  if (out.isNull()) return {};
  for (int y = 0; y < size.height(); ++y) {
    // From 1080 rows to 270, row 0 reads source row 2 and row 269 reads 1078, so the index stays
    // inside the source. With equal sizes it is y itself. The product is 64-bit so large sizes
    // cannot overflow it.
    const int sy = int((qint64(2 * y + 1) * source.height()) / (2 * size.height()));
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x) line[x] = pixel(int((qint64(2 * x + 1) * source.width()) / (2 * size.width())), sy);
  }
  return out;
}

// Byte positions of red, green and blue in a 32-bit pixel, by format; false for other formats.
bool rgbLayout(QVideoFrameFormat::PixelFormat format, int* r, int* g, int* b) {
  switch (format) {
    // The format names give the byte order in memory, so alpha first puts red at byte 1. Alpha is
    // never read: the picture comes out opaque.
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
      *r = 1, *g = 2, *b = 3;
      return true;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
      *r = 2, *g = 1, *b = 0;
      return true;
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
      *r = 3, *g = 2, *b = 1;
      return true;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
      *r = 0, *g = 1, *b = 2;
      return true;
    default:
      return false;
  }
}

// The mapped frame at `size`, or null for a format read only whole.
QImage sampledFrame(const QVideoFrame& frame, const QSize& size) {
  // The frame must already be mapped for reading, or the plane pointers below are not usable.
  const QSize source = frame.size();
  const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
  const uchar* p0 = frame.bits(0);
  const int s0 = frame.bytesPerLine(0);
  int r = 0;
  int g = 0;
  int b = 0;
  if (rgbLayout(format, &r, &g, &b)) {
    return sampled(source, size, [&](int x, int y) {
      const uchar* px = p0 + qsizetype(y) * s0 + qsizetype(x) * 4;
      return qRgb(px[r], px[g], px[b]);
    });
  }
  const YuvMatrix m = matrixFor(frame.surfaceFormat());
  const uchar* p1 = frame.planeCount() > 1 ? frame.bits(1) : nullptr;
  const uchar* p2 = frame.planeCount() > 2 ? frame.bits(2) : nullptr;
  const int s1 = frame.planeCount() > 1 ? frame.bytesPerLine(1) : 0;
  const int s2 = frame.planeCount() > 2 ? frame.bytesPerLine(2) : 0;
  switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
      // Without all its planes the frame cannot be sampled; null sends it to the whole-frame path.
      if (!p1 || !p2) return {};
      // YV12 stores V before U, so planes and strides swap together.
      const uchar* uPlane = format == QVideoFrameFormat::Format_YUV420P ? p1 : p2;
      const uchar* vPlane = format == QVideoFrameFormat::Format_YUV420P ? p2 : p1;
      const int uStride = format == QVideoFrameFormat::Format_YUV420P ? s1 : s2;
      const int vStride = format == QVideoFrameFormat::Format_YUV420P ? s2 : s1;
      // One chroma sample serves a 2 x 2 block: pixel (5, 3) takes chroma (2, 1).
      return sampled(source, size, [&](int x, int y) {
        return yuvPixel(m, p0[qsizetype(y) * s0 + x], uPlane[qsizetype(y / 2) * uStride + x / 2],
                        vPlane[qsizetype(y / 2) * vStride + x / 2]);
      });
    }
    case QVideoFrameFormat::Format_YUV422P:
      if (!p1 || !p2) return {};
      // Chroma is halved across only, so its row is y undivided.
      return sampled(source, size, [&](int x, int y) {
        return yuvPixel(m, p0[qsizetype(y) * s0 + x], p1[qsizetype(y) * s1 + x / 2], p2[qsizetype(y) * s2 + x / 2]);
      });
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
      if (!p1) return {};
      const int uAt = format == QVideoFrameFormat::Format_NV12 ? 0 : 1;
      return sampled(source, size, [&](int x, int y) {
        // U and V alternate in one plane, a pair for two pixels: x = 5 starts at byte 4, and uAt
        // says which of the two is U.
        const uchar* chroma = p1 + qsizetype(y / 2) * s1 + (x / 2) * 2;
        return yuvPixel(m, p0[qsizetype(y) * s0 + x], chroma[uAt], chroma[1 - uAt]);
      });
    }
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
      const bool yFirst = format == QVideoFrameFormat::Format_YUYV;
      return sampled(source, size, [&](int x, int y) {
        // Four bytes carry two pixels sharing one U and V. For x = 5 the group starts at byte 8,
        // and its second luma is byte 10 in YUYV, 11 in UYVY.
        const uchar* pair = p0 + qsizetype(y) * s0 + (x / 2) * 4;
        const int luma = yFirst ? pair[(x % 2) * 2] : pair[(x % 2) * 2 + 1];
        return yFirst ? yuvPixel(m, luma, pair[1], pair[3]) : yuvPixel(m, luma, pair[0], pair[2]);
      });
    }
    case QVideoFrameFormat::Format_Y8:
      return sampled(source, size, [&](int x, int y) {
        const int luma = p0[qsizetype(y) * s0 + x];
        // Neutral chroma gives grey, while the matrix still applies the luma range.
        return yuvPixel(m, luma, 128, 128);
      });
    default:
      return {};
  }
}

}  // namespace

QImage videoFrameImage(const QVideoFrame& frame, const QSize& bound, Qt::AspectRatioMode mode) {
  if (!frame.isValid() || bound.isEmpty()) return {};
  const QSize source = frame.size();
  if (source.isEmpty()) return {};
  // A very flat frame can round to nothing: 4000 x 10 within 100 x 100 gives 100 x 0, raised here
  // to 100 x 1.
  QSize target = source.scaled(bound, mode).expandedTo(QSize(1, 1));
  if (target.width() >= source.width() || target.height() >= source.height()) target = source;
  // Twice the size shown, then a smooth step down: sampling alone would shimmer.
  const QSize step = target == source ? source : (target * 2).boundedTo(source);
  // The copy shares the frame's buffer; it exists because map() is not const. For 1920 x 1080
  // shown at 320 x 180, 640 x 360 pixels are sampled and then halved.
  QVideoFrame mapped(frame);
  QImage picture;
  if (mapped.map(QVideoFrame::ReadOnly)) {
    picture = sampledFrame(mapped, step);
    mapped.unmap();
  }
  if (picture.isNull()) picture = frame.toImage();  // a format read only whole
  if (picture.isNull() || picture.size() == target) return picture;
  // The target already carries the aspect ratio chosen by mode, so the scale must hit it exactly.
  return picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace pellumo::desktop
