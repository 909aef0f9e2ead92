/*
 * Serves card pictures from a memory cache or decodes them. A picture that decodes quickly is read
 * during the call; any other goes to the shared loader, and its key stays in the pending set until
 * the loader answers. A caller told by `decoded` can then ask again and finds the result in the
 * cache under the same key.
 */
#include "desktop/notes/note_pictures.h"

#include <QDateTime>
#include <QFileInfo>

#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop {

namespace {

// At least 1, so that an image under a kilobyte still counts towards the cache's limit; 200 x 100
// pixels of 4 bytes, 80000 bytes, cost 78.
qsizetype kilobytesOf(const QImage& image) { return qMax<qsizetype>(1, image.sizeInBytes() / 1024); }

}  // namespace

NotePictures* NotePictures::instance() {
  // Created once, on first use, and kept for the whole process.
  static NotePictures* const pictures = new NotePictures();
  return pictures;
}

QImage NotePictures::picture(const QString& path, const QString& fileId, int widthPx, bool* waiting) {
  if (waiting) *waiting = false;
  if (path.isEmpty() || widthPx <= 0) return {};
  const QFileInfo file(path);
  // Size and modification time are part of the key, so a replaced file misses its old entry.
  const QString key = QStringLiteral("%1|%2|%3|%4")
                          .arg(path)
                          .arg(file.size())
                          .arg(file.lastModified().toMSecsSinceEpoch())
                          .arg(widthPx);
  if (const QImage* kept = kept_.object(key)) return *kept;
  if (pending_.contains(key)) {
    if (waiting) *waiting = true;
    return {};
  }
  // As wide as the card, however tall the picture is.
  const PictureRequest request = PictureRequest::within(QSize(widthPx, 65535));
  const PictureInfo info = PictureReader::probe(path);
  if (!info.ok()) return {};
  if (PictureReader::decodesQuickly(info, file.size())) {
    const QImage image = PictureReader::read(path, request);
    if (!image.isNull()) kept_.insert(key, new QImage(image), kilobytesOf(image));
    return image;
  }
  pending_.insert(key);
  if (waiting) *waiting = true;
  PictureLoader::shared().request(path, request, this, [this, key, fileId](const PictureLoader::Loaded& loaded) {
    pending_.remove(key);
    if (loaded.image.isNull()) return;
    kept_.insert(key, new QImage(loaded.image), kilobytesOf(loaded.image));
    emit decoded(fileId);
  });
  return {};
}

}  // namespace pellumo::desktop
