// The one way a picture that came from outside (the service, another user) is decoded: raster
// formats told by their content only, the size read from the header and bounded before anything is
// decoded, and decoded at the size it is shown.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QRect>
#include <QSize>
#include <QString>

class QIODevice;

namespace pellumo::desktop {

enum class PictureResult : int {
  Ok = 0,
  Unreadable = 1,   // no such file, or it cannot be opened
  Unsupported = 2,  // not one of the raster formats (SVG and every other format are refused)
  TooLarge = 3,     // the header declares more than a decode may cost
  Broken = 4,       // the header or the picture data cannot be decoded
};

enum class PictureFit : int {
  Within = 0,  // the whole picture inside the box
  Cover = 1,   // the box covered, for a centre crop
};

struct PictureRequest {
  // Device pixels the picture is shown at; empty: the whole picture, within `budgetBytes`.
  QSize box;
  PictureFit fit = PictureFit::Within;
  // A part of the upright picture (full-size coordinates) to decode into `box`; honoured only when
  // the probe says the format clips while decoding, else ignored.
  QRect clip;
  // The most the decoded picture itself may take.
  qint64 budgetBytes = 64LL * 1024 * 1024;

  [[nodiscard]] static PictureRequest within(QSize box) {
    PictureRequest request;
    request.box = box;
    return request;
  }
  [[nodiscard]] static PictureRequest cover(QSize box) {
    PictureRequest request = within(box);
    request.fit = PictureFit::Cover;
    return request;
  }
};

struct PictureInfo {
  PictureResult result = PictureResult::Unreadable;
  QByteArray format;  // "png", "jpeg", "gif", "webp" or "bmp"
  QSize stored;       // as the header declares it
  QSize size;         // upright (after the EXIF orientation)
  QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone;
  // The decoder reads straight into a smaller picture (PNG without interlacing, sequential JPEG);
  // every other picture is decoded whole first.
  bool scalesWhileDecoding = false;
  bool clipsWhileDecoding = false;
  // What decoding the whole picture at once would hold, as the header tells.
  qint64 fullDecodeBytes = 0;
  // Bytes of one decoded pixel (a PNG of 16 bits per sample decodes to 8).
  int pixelBytes = 4;
  int frames = 1;  // GIF frames, counted from the file's blocks; other formats 1
  bool animated = false;
  QSize decoded;  // the size the last read decoded at (stored orientation)

  [[nodiscard]] bool ok() const { return result == PictureResult::Ok; }
};

class PictureReader {
 public:
  // Pixels of a picture that is scaled while it is decoded (16384 × 16384).
  static constexpr qint64 kMaxPixels = 16384LL * 16384;
  // What a picture decoded whole (or a progressive JPEG's coefficients) may take.
  static constexpr qint64 kMaxFullDecodeBytes = 96LL * 1024 * 1024;
  // Frames an animation may have to be played.
  static constexpr int kMaxAnimationFrames = 2000;
  // Pixels of one frame of a played animation (each frame is decoded while it plays).
  static constexpr qint64 kMaxAnimationPixels = 1920LL * 1080;
  // A picture this small, in a file this small, costs less to read at once than to hand over.
  static constexpr qint64 kQuickPixels = 1024 * 1024;
  static constexpr qint64 kQuickBytes = 4 * 1024 * 1024;

  // Reads only the header (the block structure for GIF): format, size, orientation and costs.
  // The device's position is kept.
  [[nodiscard]] static PictureInfo probe(QIODevice* device);
  [[nodiscard]] static PictureInfo probe(const QString& path);

  // The picture upright, decoded no larger than the request asks; null unless `info` says Ok.
  [[nodiscard]] static QImage read(const QString& path, const PictureRequest& request, PictureInfo* info = nullptr);
  [[nodiscard]] static QImage read(QIODevice* device, const PictureRequest& request, PictureInfo* info = nullptr);
  [[nodiscard]] static QImage read(const QByteArray& bytes, const PictureRequest& request, PictureInfo* info = nullptr);

  // The upright size a request decodes a probed picture at (empty when it would cost too much).
  [[nodiscard]] static QSize decodeSize(const PictureInfo& info, const PictureRequest& request);
  // True when the file's picture is small enough to decode on the GUI thread.
  [[nodiscard]] static bool decodesQuickly(const QString& path);
  [[nodiscard]] static bool decodesQuickly(const PictureInfo& info, qint64 fileBytes);
  // Pictures handed to a decoder so far in this process (benchmarks count decodes with it).
  [[nodiscard]] static quint64 decodeCount();
  // True when the probed picture's frames may be decoded one by one while it plays (frames and frame
  // size bounded), and when it is also an animation.
  [[nodiscard]] static bool withinPlayBounds(const PictureInfo& info);
  [[nodiscard]] static bool playable(const PictureInfo& info);
};

}  // namespace pellumo::desktop
