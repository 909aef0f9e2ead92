/*
 * Decides which favourites and notes a category shows and in what order, reads the message fields
 * that cards need, and makes rounded thumbnails. Ordering sorts small entries of a time and an
 * index over both lists, favourites first, and builds a full row when it is asked for. A thumbnail
 * is looked up in a shared cache, then decoded at once or through the loader, cropped to a square,
 * scaled, rounded and kept. Pixmaps and the unlocked cache tie the thumbnail functions to the GUI
 * thread.
 */
#include "desktop/favorites/favorite_row.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonValue>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop {
namespace {

// Each entry is inserted at the default cost of 1, so the limit means 256 pixmaps; the least
// recently used go first.
QCache<QString, QPixmap>& thumbCache() {
  static QCache<QString, QPixmap> cache(256);
  return cache;
}

// A 400 x 300 picture gives m = 300 and is cut from x = 50, y = 0, losing 50 pixels on either
// side.
QImage centralSquare(const QImage& image) {
  const int m = std::min(image.width(), image.height());
  return image.copy((image.width() - m) / 2, (image.height() - m) / 2, m, m);
}

QPixmap roundedFrom(const QImage& square, int side, qreal dpr) {
  // Device pixels: side 48 at ratio 1.5 gives 72.
  const int p = static_cast<int>(std::lround(side * dpr));
  const QImage scaled = square.scaled(p, p, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPixmap out(p, p);
  // Set before the painter opens, so that painting uses logical units: the rectangle is `side`
  // wide and the corner radius 8 at any ratio.
  out.setDevicePixelRatio(dpr);
  // A new pixmap's content is undefined, and the corners outside the clip are never painted.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, side, side), 8, 8);
  painter.setClipPath(clip);
  painter.drawImage(QRectF(0, 0, side, side), scaled);
  return out;
}

}  // namespace

QString favoriteMessageType(const FavoriteItem& item) {
  const QJsonValue type = item.message.value(QStringLiteral("type"));
  return type.isString() ? type.toString() : QString();
}

QString favoriteMediaFileId(const FavoriteItem& item) {
  const QJsonValue media = item.message.value(QStringLiteral("media"));
  if (!media.isObject()) return QString();
  const QJsonValue id = media.toObject().value(QStringLiteral("file_id"));
  const QString text = id.isString() ? id.toString() : favoriteIdText(id);
  // favoriteIdText() turns a missing or null id into "0", so this one test covers those as well as
  // a literal zero.
  return text == QLatin1String("0") ? QString() : text;
}

bool categoryAccepts(const FavoriteItem& item, int category) {
  // These two accept a favourite of any type, even one without a type; the numbered tabs below
  // need an exact match.
  if (category == kFavCategoryRecent || category == kFavCategoryAll) return true;
  const QString type = favoriteMessageType(item);
  switch (category) {
    case 1:
      return type == QLatin1String("MSG_IMAGE") || type == QLatin1String("MSG_VIDEO") ||
             type == QLatin1String("MSG_GIF");
    case 2: return type == QLatin1String("MSG_NOTE");
    case 3: return type == QLatin1String("MSG_FILE");
    case 4: return type == QLatin1String("MSG_LINK");
    case 5: return type == QLatin1String("MSG_MERGED");
    case 6: return type == QLatin1String("MSG_VOICE");
    case 7: return type == QLatin1String("MSG_LOCATION");
    default: return false;
  }
}

QString fileSuffixUpper(const QString& fileName) {
  // Folders are cut off first, with either separator, so that a dot in "v1.2/readme" isn't taken
  // for a suffix. "a.tar.gz" gives "GZ", and a trailing dot gives an empty text.
  const QString name = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  return name.mid(dot + 1).toUpper();
}

qint64 favoriteFileSize(const FavoriteItem& item) {
  const QJsonValue size = item.message.value(QStringLiteral("media")).toObject().value(QStringLiteral("size"));
  if (size.isString()) {
    bool ok = false;
    const qint64 value = size.toString().trimmed().toLongLong(&ok);
    return ok ? value : 0;
  }
  const double number = size.toDouble();
  // The bound lies just below 2^63 (about 9.22e18), which keeps the cast defined. Unlike
  // favoriteInt64(), an out-of-range number becomes 0 here instead of being clamped.
  if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
  return static_cast<qint64>(std::trunc(number));
}

QList<FavoriteRow> favoriteRows(const QList<FavoriteItem>& favorites, const QList<Note>& notes, int category) {
  QList<FavoriteRef> refs;
  refs.reserve(favorites.size());
  // Copies each record once to share it with the order; at() then copies again into the row.
  for (const FavoriteItem& item : favorites) refs.append(std::make_shared<const FavoriteItem>(item));
  const FavoriteRowOrder order(refs, notes, category);
  QList<FavoriteRow> rows;
  rows.reserve(order.size());
  for (int i = 0; i < order.size(); ++i) rows.append(order.at(i));
  return rows;
}

FavoriteRowOrder::FavoriteRowOrder(QList<FavoriteRef> favorites, QList<Note> notes, int category)
    : favorites_(std::move(favorites)), notes_(std::move(notes)) {
  order_.reserve(std::size_t(favorites_.size() + notes_.size()));
  for (qsizetype i = 0; i < favorites_.size(); ++i) {
    const FavoriteItem& item = *favorites_.at(i);
    if (!categoryAccepts(item, category)) continue;
    // The "all" list orders by saving time, the others by the latest change: created at 100 and
    // updated at 250 sorts as 100 there and 250 elsewhere. The maximum also covers an updatedMs of
    // 0.
    order_.push_back({category == kFavCategoryAll ? item.createdMs : std::max(item.updatedMs, item.createdMs), i});
  }
  if (category == kFavCategoryRecent || category == kFavCategoryNotes || category == kFavCategoryAll) {
    // Note indexes continue after the favourites: with 3 favourites, note 1 gets index 4. isNote()
    // and at() rely on this split.
    for (qsizetype i = 0; i < notes_.size(); ++i) order_.push_back({notes_.at(i).updatedAt, favorites_.size() + i});
  }
  // Newer first; at one time favourites before notes, favourites as given and notes in listing
  // order (the larger id first), so that notes in any order give the same rows.
  const qsizetype firstNote = favorites_.size();
  std::sort(order_.begin(), order_.end(), [this, firstNote](const Entry& a, const Entry& b) {
    if (a.timeMs != b.timeMs) return a.timeMs > b.timeMs;
    const bool aNote = a.index >= firstNote;
    const bool bNote = b.index >= firstNote;
    if (aNote != bNote) return bNote;
    if (aNote) {
      const qint64 aId = notes_.at(a.index - firstNote).id;
      const qint64 bId = notes_.at(b.index - firstNote).id;
      if (aId != bId) return aId > bId;
    }
    // The index settles the remaining ties, so no two entries are equal and the unstable std::sort
    // gives a repeatable order.
    return a.index < b.index;
  });
}

bool FavoriteRowOrder::isNote(int row) const {
  return row >= 0 && row < size() && order_[std::size_t(row)].index >= favorites_.size();
}

FavoriteRow FavoriteRowOrder::at(int row) const {
  FavoriteRow made;
  if (row < 0 || row >= size()) return made;
  const Entry& entry = order_[std::size_t(row)];
  made.timeMs = entry.timeMs;
  if (entry.index < favorites_.size()) {
    made.favorite = *favorites_.at(entry.index);
  } else {
    made.isNote = true;
    // Takes the favourites' share off again: index 4 with 3 favourites is note 1.
    made.note = notes_.at(entry.index - favorites_.size());
  }
  return made;
}

QPixmap roundedSquareThumb(const QString& path, int side, qreal dpr, QObject* context,
                           std::function<void(const QPixmap&)> later) {
  if (path.isEmpty() || side <= 0) return QPixmap();
  const QFileInfo info(path);
  // Modification time and size are in the key so that a file replaced under the same path misses
  // the old thumbnail, which later ages out of the cache.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(info.absoluteFilePath())
                          .arg(info.lastModified().toMSecsSinceEpoch())
                          .arg(info.size())
                          .arg(side)
                          .arg(dpr);
  // Returned as a copy, since the cache owns the object and may delete it on a later insert.
  if (const QPixmap* kept = thumbCache().object(key)) return *kept;
  // The decoder skips most of the work for a smaller picture; the square needs only p pixels.
  const int p = static_cast<int>(std::lround(side * dpr));
  const PictureRequest request = PictureRequest::cover(QSize(p, p));
  // Captures by value because the loader may run it after this function has returned. A failed
  // decode is not cached, so the next call tries again.
  const auto render = [key, side, dpr](const QImage& image) {
    if (image.isNull()) return QPixmap();
    const QPixmap result = roundedFrom(centralSquare(image), side, dpr);
    thumbCache().insert(key, new QPixmap(result));
    return result;
  };
  // Callers that pass both must handle either outcome: a quick picture is returned directly
  // without calling `later`, and a slow one returns null first. An unreadable file returns null,
  // and `later` isn't called for it or for a failed decode.
  if (context && later) {
    const PictureInfo probed = PictureReader::probe(path);
    if (!probed.ok()) return QPixmap();
    if (!PictureReader::decodesQuickly(probed, info.size())) {
      PictureLoader::shared().request(path, request, context,
                                      [render, later](const PictureLoader::Loaded& loaded) {
                                        const QPixmap result = render(loaded.image);
                                        if (!result.isNull()) later(result);
                                      });
      return QPixmap();
    }
  }
  return render(PictureReader::read(path, request));
}

QPixmap roundedSquareThumbFullDecode(const QString& path, int side, qreal dpr) {
  PictureRequest whole;
  // Raises the budget for a decode at full size; the cache is neither read nor filled here, so the
  // result is independent of earlier calls.
  whole.budgetBytes = PictureReader::kMaxFullDecodeBytes;
  const QImage image = PictureReader::read(path, whole);
  if (image.isNull() || side <= 0) return QPixmap();
  return roundedFrom(centralSquare(image), side, dpr);
}

// A loader request still under way can add its thumbnail again after this.
void clearRoundedSquareThumbCache() { thumbCache().clear(); }

}  // namespace pellumo::desktop
