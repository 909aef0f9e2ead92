// Decoded server thumbnails, keyed by file path and bounded by their bytes. Files are decoded at
// reduced size by the picture reader, so one large file cannot fill the cache. A file that cannot be
// decoded is remembered as a null image.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace pellumo::desktop {

class ThumbnailCache {
 public:
  static constexpr qint64 kDefaultBytes = 64LL * 1024 * 1024;
  static constexpr int kDefaultSide = 240;

  explicit ThumbnailCache(qint64 maxBytes = kDefaultBytes, int maxSide = kDefaultSide);

  // From now on a picture too large to decode at once is decoded on the shared picture workers:
  // image() answers null until then, and `decoded` runs on the GUI thread after each such decode,
  // while `context` lives.
  void decodeLaterFor(QObject* context, std::function<void()> decoded);

  // The decoded image of that file, decoding it on first use; null when it cannot be decoded.
  [[nodiscard]] QImage image(const QString& path);
  [[nodiscard]] bool contains(const QString& path) const { return cache_.contains(path); }
  [[nodiscard]] qint64 bytesUsed() const { return cache_.totalCost(); }
  [[nodiscard]] int count() const { return static_cast<int>(cache_.count()); }
  [[nodiscard]] int pendingCount() const { return int(pending_.size()); }
  void clear();

 private:
  [[nodiscard]] QImage decode(const QString& path) const;
  void keep(const QString& path, const QImage& image);

  QCache<QString, QImage> cache_;
  int maxSide_;
  QPointer<QObject> context_;
  std::function<void()> decoded_;
  QSet<QString> pending_;
  // Counts clears, so that a decode started before one is dropped.
  int generation_ = 0;
};

}  // namespace pellumo::desktop
