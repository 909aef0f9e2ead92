/*
 * Finds, decodes and caches avatar pictures. An owner id is resolved to a file id, then to a path;
 * small files are decoded at once, others by PictureLoader, whose result is stored before
 * changed() tells users to ask again. Three caches build on each other: decoded squares by file
 * id, rounded pixmaps by file id and size, and group grids by their members' state. Until a
 * picture is ready the answer is null, and callers show their own fallback.
 */
#include "desktop/directory/avatar_images.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

#include "desktop/directory/avatar_file_ids.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

const QColor kGridBackgroundLight(0xDD, 0xDE, 0xE0);
const QColor kGridBackgroundDark(0x3A, 0x3A, 0x3C);

// A transparent square pixmap of p device pixels and a painter clipped to its rounded outline.
QPixmap roundedCanvas(int pixels) {
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// The radius is in device pixels: callers scale it, because the pixmap's ratio is set only after
// painting.
void clipRounded(QPainter& painter, int pixels, double radius) {
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0, 0, pixels, pixels), radius, radius, Qt::AbsoluteSize);
  painter.setClipPath(outline);
}

}  // namespace

// Six significant digits, so ratios that differ only by rounding noise share a cache key.
QString pixelRatioKey(double dpr) { return QString::number(dpr, 'g', 6); }

// Rounds to the nearest pixel, halves upward: 33 at a ratio of 1.5 is 49.5 and gives 50.
int devicePixels(double logical, double dpr) { return static_cast<int>(std::lround(logical * dpr)); }

AvatarImages* AvatarImages::instance() {
  // Created once, on first use, and kept for the whole process.
  static AvatarImages* const images = new AvatarImages();
  // Allocated and never deleted, so no destructor runs during static teardown, when the
  // application object may be gone.
  return images;
}

void AvatarImages::setResolvers(AvatarFileIdResolver fileIdResolver, AvatarPathResolver pathResolver) {
  fileIdResolver_ = std::move(fileIdResolver);
  pathResolver_ = std::move(pathResolver);
  // The picture caches can stay because they are keyed by file id, and the new resolver is asked
  // for that id on each call.
  emit changed();
}

void AvatarImages::setGroupMembersResolver(GroupMembersResolver membersResolver) {
  membersResolver_ = std::move(membersResolver);
  gridCache_.clear();
  emit changed();
}

// No cache is cleared: the grid key includes the theme, and the rounded pictures do not depend on
// it.
void AvatarImages::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  emit changed();
}

void AvatarImages::clearCache() {
  // Forgetting the failures gives those files another attempt. Decoded and rounded pictures stay.
  failedFiles_.clear();
  gridCache_.clear();
  emit changed();
}

void AvatarImages::reset() {
  fileIdResolver_ = nullptr;
  pathResolver_ = nullptr;
  membersResolver_ = nullptr;
  imageCache_.clear();
  roundedCache_.clear();
  gridCache_.clear();
  failedFiles_.clear();
  pending_.clear();
  // Decodes still running cannot be called back; the new generation makes their results be dropped
  // on arrival.
  ++generation_;
  emit changed();
}

// Also runs on a worker, so it must not touch the caches. It cuts the middle square: from 300 by
// 200 it keeps 200 by 200, starting at x 50.
QImage AvatarImages::loadImage(const QString& path) {
  // An avatar file is whatever the service or its owner sent: read as a bounded raster picture.
  const QImage image = PictureReader::read(path, PictureRequest::cover(QSize(kImageSide, kImageSide)));
  if (image.isNull()) return {};
  const int side = std::min(image.width(), image.height());
  const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  return square.scaled(kImageSide, kImageSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Null stands for no id, no file yet, a failed file or a decode in progress. The checks go from
// cheap to costly, since this runs while painting.
QImage AvatarImages::cachedImage(const QString& fileId) {
  if (fileId.isEmpty() || !pathResolver_) return {};
  // An id that reads as a path never reaches the resolver, which may build a cache path from it.
  if (!isSafeAvatarFileId(fileId)) return {};
  if (failedFiles_.contains(fileId)) return {};
  const auto cached = imageCache_.constFind(fileId);
  if (cached != imageCache_.constEnd()) return *cached;
  // Repaints during a decode stop here and do not queue the same file again.
  if (pending_.contains(fileId)) return {};
  const QString path = pathResolver_(fileId);
  // No path is not recorded as a failure, so the file is picked up once the resolver knows it.
  if (path.isEmpty()) return {};
  // The header alone refuses what is no picture; only a small picture is decoded while painting,
  // any other waits for a worker.
  const PictureInfo info = PictureReader::probe(path);
  if (info.ok() && !PictureReader::decodesQuickly(info, QFileInfo(path).size())) {
    decodeLater(fileId, path);
    return {};
  }
  const QImage image = info.ok() ? loadImage(path) : QImage();
  if (image.isNull()) {
    // Remembered, so a broken file is not probed again on each repaint.
    failedFiles_.insert(fileId);
    return image;
  }
  imageCache_.insert(fileId, image);
  return image;
}

void AvatarImages::decodeLater(const QString& fileId, const QString& path) {
  pending_.insert(fileId);
  const int generation = generation_;
  PictureLoader::shared().request(
      QStringLiteral("avatar:") + path,
      [path] {
        PictureLoader::Loaded loaded;
        loaded.image = loadImage(path);
        return loaded;
      },
      this,
      [this, fileId, generation](const PictureLoader::Loaded& loaded) {
        // The generation is compared first, so a result from before a reset cannot remove the
        // pending entry of a newer request for the same file.
        if (generation != generation_ || !pending_.remove(fileId)) return;
        if (loaded.image.isNull()) {
          // Not announced, because the fallback already shown remains right.
          failedFiles_.insert(fileId);
          return;
        }
        imageCache_.insert(fileId, loaded.image);
        noteChanged();
      });
}

// Pictures finished together are announced once.
void AvatarImages::noteChanged() {
  if (changePosted_) return;
  changePosted_ = true;
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before the signal, so a picture that finishes while receivers run gets
    // its own announcement. Three finishing in one turn cause one signal.
    changePosted_ = false;
    emit changed();
  });
}

QImage AvatarImages::ownerImage(const QString& ownerId) {
  if (ownerId.isEmpty() || !fileIdResolver_ || !pathResolver_) return {};
  return cachedImage(fileIdResolver_(ownerId));
}

QPixmap AvatarImages::avatar(const QString& ownerId, int size, double dpr, int radius) {
  const QImage image = ownerImage(ownerId);
  if (size < 1) return {};
  if (image.isNull()) {
    // Only ids starting with "g_" get a grid, and only when the group has no picture of its own
    // ready.
    if (!ownerId.startsWith(QLatin1String("g_")) || !membersResolver_) return {};
    const QList<GridMember> members = membersResolver_(ownerId);
    if (members.isEmpty()) return {};
    return groupAvatar(members, size, dpr, radius);
  }

  // Keyed by file id, not owner, so a new picture for the same owner misses the old entry. File f7
  // at size 40, ratio 1.5 and radius 6 is "f7|40|1.5|6".
  const QString key = QStringLiteral("%1|%2|%3|%4")
                          .arg(fileIdResolver_(ownerId), QString::number(size), pixelRatioKey(dpr),
                               QString::number(radius));
  const auto cached = roundedCache_.constFind(key);
  if (cached != roundedCache_.constEnd()) return *cached;

  const int pixels = devicePixels(size, dpr);
  QPixmap pixmap = roundedCanvas(pixels);
  {
    // The inner block ends the painter before the ratio is set, so the drawing is in device pixels
    // throughout.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    clipRounded(painter, pixels, radius * dpr);
    painter.drawImage(QRectF(0, 0, pixels, pixels), image);
  }
  pixmap.setDevicePixelRatio(dpr);
  roundedCache_.insert(key, pixmap);
  return pixmap;
}

QPixmap AvatarImages::groupAvatar(const QList<GridMember>& members, int size, double dpr, int radius) {
  const QList<GridMember> used = members.mid(0, kGridTileLimit);
  // The key describes what each tile will show. A member named Ann without a picture adds "TA";
  // once her picture is decoded this becomes "I", so the grid is painted anew instead of coming
  // from the cache.
  QString key = QStringLiteral("%1|%2|%3|%4").arg(QString::number(size), pixelRatioKey(dpr),
                                                  QString::number(radius), dark_ ? QStringLiteral("1")
                                                                                 : QStringLiteral("0"));
  QList<QImage> images;
  QStringList letters;
  for (const GridMember& member : used) {
    QString fileId = member.fileId;
    // A member that brings its own file id is believed even if that id is empty; the resolver is
    // asked only for the others.
    if (!member.hasFileId) fileId = fileIdResolver_ ? fileIdResolver_(member.id) : QString();
    const QImage image = cachedImage(fileId);
    const QString letter = image.isNull() ? firstGrapheme(member.name) : QString();
    const QString state = image.isNull() ? QStringLiteral("T") + letter : QStringLiteral("I");
    key += QStringLiteral("|%1:%2:%3").arg(member.id, fileId, state);
    images.append(image);
    letters.append(letter);
  }
  const auto cached = gridCache_.constFind(key);
  if (cached != gridCache_.constEnd()) return *cached;

  const int pixels = devicePixels(size, dpr);
  QPixmap pixmap = roundedCanvas(pixels);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    clipRounded(painter, pixels, radius * dpr);
    painter.fillRect(QRectF(0, 0, pixels, pixels), dark_ ? kGridBackgroundDark : kGridBackgroundLight);

    const QList<QRectF> tiles = groupGridLayout(static_cast<int>(used.size()), pixels);
    const QColor letterColour = themeColor(dark_).brand;
    // Tiles, pictures and letters share one index, so the layout must not return more tiles than
    // there are members.
    for (qsizetype i = 0; i < tiles.size(); ++i) {
      const QRectF& tile = tiles.at(i);
      if (!images.at(i).isNull()) {
        painter.drawImage(tile, images.at(i));
        continue;
      }
      painter.fillRect(tile, letterColour);
      QFont font = painter.font();
      // Half the tile's height: a tile 25 pixels high gets a letter of 13.
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(tile.height() * 0.5))));
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(tile, Qt::AlignCenter, letters.at(i));
    }
  }
  pixmap.setDevicePixelRatio(dpr);
  gridCache_.insert(key, pixmap);
  return pixmap;
}

}  // namespace pellumo::desktop
