#include "desktop/chat/media/thumbnail_cache.h"

#include <QImageReader>

namespace pellumo::desktop {

namespace {

qsizetype costOf(const QImage& image) { return qMax<qsizetype>(1, image.sizeInBytes()); }

}  // namespace

ThumbnailCache::ThumbnailCache(qint64 maxBytes, int maxSide)
    : cache_(static_cast<qsizetype>(qMax<qint64>(1, maxBytes))), maxSide_(qMax(1, maxSide)) {}

QImage ThumbnailCache::image(const QString& path) {
  if (const QImage* cached = cache_.object(path)) return *cached;
  auto* decoded = new QImage(decode(path));
  const QImage copy = *decoded;
  // An image costlier than the whole budget is not kept (insert deletes it).
  cache_.insert(path, decoded, costOf(copy));
  return copy;
}

QImage ThumbnailCache::decode(const QString& path) const {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > maxSide_ || size.height() > maxSide_)) {
    reader.setScaledSize(size.scaled(maxSide_, maxSide_, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (!image.isNull() && (image.width() > maxSide_ || image.height() > maxSide_)) {
    image = image.scaled(maxSide_, maxSide_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace pellumo::desktop
