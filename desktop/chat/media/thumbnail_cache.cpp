/*
 * Keeps decoded thumbnails by path, with their byte size as the cache cost. image() answers from
 * the cache or decodes on the spot; once decodeLaterFor has set a context, slow pictures go to the
 * shared loader instead, and its callback stores them. The pending set keeps repeated calls from
 * requesting one path twice.
 */
#include "desktop/chat/media/thumbnail_cache.h"

#include <QFileInfo>

#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop {

namespace {

// A null image has 0 bytes; a cost of 1 makes remembered failures count against the budget too.
qsizetype costOf(const QImage& image) { return qMax<qsizetype>(1, image.sizeInBytes()); }

}  // namespace

ThumbnailCache::ThumbnailCache(qint64 maxBytes, int maxSide)
    : cache_(static_cast<qsizetype>(qMax<qint64>(1, maxBytes))), maxSide_(qMax(1, maxSide)) {}

void ThumbnailCache::decodeLaterFor(QObject* context, std::function<void()> decoded) {
  context_ = context;
  decoded_ = std::move(decoded);
}

void ThumbnailCache::clear() {
  cache_.clear();
  pending_.clear();
  ++generation_;
}

QImage ThumbnailCache::image(const QString& path) {
  if (const QImage* cached = cache_.object(path)) return *cached;
  if (pending_.contains(path)) return {};
  if (context_) {
    const PictureInfo info = PictureReader::probe(path);
    // A file whose probe fails is not queued: it is decoded below, and its result is cached like
    // any other.
    if (info.ok() && !PictureReader::decodesQuickly(info, QFileInfo(path).size())) {
      pending_.insert(path);
      const int generation = generation_;
      PictureLoader::shared().request(
          path, PictureRequest::within(QSize(maxSide_, maxSide_)), context_,
          [this, path, generation](const PictureLoader::Loaded& loaded) {
            // The pending check alone would not do: after clear() the same path may be pending
            // again for a newer request, which an old reply would then consume.
            if (generation != generation_ || !pending_.remove(path)) return;
            keep(path, loaded.image);
            if (decoded_) decoded_();
          });
      return {};
    }
  }
  const QImage copy = decode(path);
  keep(path, copy);
  // The local image is returned because keep() may already have discarded the cached one.
  return copy;
}

void ThumbnailCache::keep(const QString& path, const QImage& image) {
  // An image costlier than the whole budget is not kept (insert deletes it).
  cache_.insert(path, new QImage(image), costOf(image));
}

QImage ThumbnailCache::decode(const QString& path) const {
  return PictureReader::read(path, PictureRequest::within(QSize(maxSide_, maxSide_)));
}

}  // namespace pellumo::desktop
