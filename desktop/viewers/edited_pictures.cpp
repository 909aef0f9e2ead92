/*
 * Keeps PNG copies of edited pictures in one subfolder of the cache and clears them out by age. A
 * write goes through the folder function first, so a missing folder and its permissions are
 * restored each time. The clearing pass builds the same path itself and so never creates the
 * folder; the name "edits" must stay the same in both places.
 */
#include "desktop/viewers/edited_pictures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace pellumo::desktop {

QString editedPicturesFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) return {};
  const QString folder = QDir(cache).filePath(QStringLiteral("edits"));
  if (!QDir().mkpath(folder)) return {};
  // Copies of private chat pictures: nobody else may list or read them.
  if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    return {};
  return folder;
}

QString writeEditedPicture(const QImage& image) {
  const QString folder = editedPicturesFolder();
  if (folder.isEmpty() || image.isNull()) return {};
  QTemporaryFile file(QDir(folder).filePath(
      QStringLiteral("Tessavo_edit_%1_XXXXXX.png").arg(QDateTime::currentMSecsSinceEpoch())));
  if (!file.open()) return {};
  // The temporary file deletes itself on destruction until auto-remove is turned off below, so a
  // failed encode or flush leaves no partial PNG behind.
  QImageWriter writer(&file, "PNG");
  if (!writer.write(image) || !file.flush()) return {};
  file.setAutoRemove(false);
  return file.fileName();
}

int removeOldEditedPictures(qint64 maxAgeSeconds) {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) return 0;
  const QDir folder(QDir(cache).filePath(QStringLiteral("edits")));
  if (!folder.exists()) return 0;
  const QDateTime limit = QDateTime::currentDateTime().addSecs(-maxAgeSeconds);
  int removed = 0;
  for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
    // A file exactly at the limit stays, and one that cannot be deleted is not counted.
    if (entry.lastModified() < limit && QFile::remove(entry.filePath())) ++removed;
  }
  return removed;
}

}  // namespace pellumo::desktop
