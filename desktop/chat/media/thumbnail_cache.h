// Decoded server thumbnails, keyed by file path and bounded by their bytes. Files are decoded at
// reduced size, so one large file cannot fill the cache. A file that cannot be decoded is
// remembered as a null image.
#pragma once

#include <QCache>
#include <QImage>
#include <QString>

namespace pellumo::desktop {

class ThumbnailCache {
 public:
  static constexpr qint64 kDefaultBytes = 64LL * 1024 * 1024;
  static constexpr int kDefaultSide = 240;

  explicit ThumbnailCache(qint64 maxBytes = kDefaultBytes, int maxSide = kDefaultSide);

  // The decoded image of that file, decoding it on first use; null when it cannot be decoded.
  [[nodiscard]] QImage image(const QString& path);
  [[nodiscard]] bool contains(const QString& path) const { return cache_.contains(path); }
  [[nodiscard]] qint64 bytesUsed() const { return cache_.totalCost(); }
  [[nodiscard]] int count() const { return static_cast<int>(cache_.count()); }
  void clear() { cache_.clear(); }

 private:
  [[nodiscard]] QImage decode(const QString& path) const;

  QCache<QString, QImage> cache_;
  int maxSide_;
};

}  // namespace pellumo::desktop
