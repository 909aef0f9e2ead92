#include "desktop/ui/picture_reader.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "desktop/ui/bmp_header.h"
#include "desktop/ui/gif_header.h"
#include "desktop/ui/jpeg_header.h"
#include "desktop/ui/picture_header_bytes.h"
#include "desktop/ui/picture_header_fields.h"
#include "desktop/ui/png_header.h"
#include "desktop/ui/scaled_png_reader.h"
#include "desktop/ui/webp_header.h"

namespace pellumo::desktop {

namespace {

std::atomic<quint64> decodes{0};

// Files probed lately, by path, size and modification time.
constexpr int kProbedFiles = 512;
QMutex probedMutex;
QCache<QString, PictureInfo>& probedFiles() {
  static QCache<QString, PictureInfo> files(kProbedFiles);
  return files;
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
    return picture_header::refused(PictureResult::Unreadable);
  PictureHeaderBytes bytes(device);
  const QByteArray magic = bytes.at(0, 12);
  PictureInfo info;
  if (magic.startsWith("\x89PNG\r\n\x1a\n")) {
    info = picture_header::probePng(bytes);
  } else if (magic.startsWith("\xFF\xD8\xFF")) {
    info = picture_header::probeJpeg(bytes);
  } else if (magic.startsWith("GIF87a") || magic.startsWith("GIF89a")) {
    info = picture_header::probeGif(bytes);
  } else if (magic.startsWith("RIFF") && magic.mid(8, 4) == "WEBP") {
    info = picture_header::probeWebp(bytes);
  } else if (magic.startsWith("BM")) {
    info = picture_header::probeBmp(bytes);
  } else {
    return picture_header::refused(magic.isEmpty() ? PictureResult::Broken : PictureResult::Unsupported);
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
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return picture_header::refused(PictureResult::Unreadable);
  }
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
  if (info.scalesWhileDecoding && picture_header::pixelsOf(info.stored) > kMaxPixels) return {};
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
  if (picture_header::pixelsOf(want) > budgetPixels) {
    const double factor = std::sqrt(double(budgetPixels) / double(picture_header::pixelsOf(want)));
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
    PictureHeaderBytes bytes(device);
    const bool within = info.format == "jpeg"
                            ? picture_header::jpegDataWithinBounds(bytes)
                            : picture_header::pngDataWithinBounds(bytes, decodesQuickly(info, device->size()));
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
    if (info) *info = picture_header::refused(PictureResult::Unreadable);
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
  return info.ok() && fileBytes <= kQuickBytes && picture_header::pixelsOf(info.stored) <= kQuickPixels &&
         info.fullDecodeBytes <= kQuickPixels * 8;
}

bool PictureReader::decodesQuickly(const QString& path) {
  return decodesQuickly(probe(path), QFileInfo(path).size());
}

quint64 PictureReader::decodeCount() { return decodes.load(std::memory_order_relaxed); }

bool PictureReader::withinPlayBounds(const PictureInfo& info) {
  return info.ok() && info.frames <= kMaxAnimationFrames &&
         picture_header::pixelsOf(info.stored) <= kMaxAnimationPixels && info.fullDecodeBytes <= kMaxFullDecodeBytes;
}

bool PictureReader::playable(const PictureInfo& info) { return info.animated && withinPlayBounds(info); }

}  // namespace pellumo::desktop
