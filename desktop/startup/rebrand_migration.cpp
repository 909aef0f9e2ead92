/*
 * Copies the old settings first, then settles which data folder this run uses by trying to rename
 * the old one into place. moveFolder reports a FolderMove code, migrateDataFolder turns it into a
 * path, and runRebrandMigration passes that path on. The old settings stay behind as a copy,
 * whereas the folder is really moved.
 */
#include "desktop/startup/rebrand_migration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace pellumo::desktop {
namespace {

const QString kOldApplicationName = QStringLiteral("Pellumo");

}  // namespace

QString runRebrandMigration(bool moveData) {
  // Under the old name, source and destination would be the same, so there is nothing to carry
  // over.
  if (QCoreApplication::applicationName() == kOldApplicationName) return QString();
  QSettings oldSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                        kOldApplicationName);
  QSettings newSettings;
  const int copied = copyOldSettings(oldSettings, newSettings);
  if (copied > 0) qInfo("改名迁移：已从旧设置复制 %d 项", copied);
  if (!moveData) return QString();
  const QString newFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // The old folder is sought beside the new one. If the path does not end in the application's
  // name, that sibling would be some unrelated folder, so no move is tried.
  if (newFolder.isEmpty() || QFileInfo(newFolder).fileName() != QCoreApplication::applicationName()) {
    return QString();
  }
  return migrateDataFolder(newFolder, kOldApplicationName);
}

int copyOldSettings(QSettings& oldSettings, QSettings& newSettings) {
  // A single key is enough to stop the copy; otherwise every start would put old values over newer
  // ones.
  if (!newSettings.allKeys().isEmpty()) return 0;
  const QStringList keys = oldSettings.allKeys();
  for (const QString& key : keys) newSettings.setValue(key, oldSettings.value(key));
  newSettings.sync();
  return int(keys.size());
}

QString migrateDataFolder(const QString& newFolder, const QString& oldName) {
  const QString oldFolder = QFileInfo(newFolder).dir().filePath(oldName);
  switch (moveFolder(oldFolder, newFolder)) {
    case kFolderMoved:
      qInfo("改名迁移：旧数据目录已搬到新位置");
      return newFolder;
    case kFolderMoveFailed:
      qWarning("改名迁移：旧数据目录搬不过去，本次继续用旧目录，下次启动再试");
      // Working in the old folder also keeps this run's files out of the new one, where they would
      // make the next attempt end in kFolderMoveTargetInUse.
      return oldFolder;
    default:
      return newFolder;
  }
}

int moveFolder(const QString& source, const QString& target) {
  if (!folderHasEntries(source)) return kFolderMoveNothing;
  if (folderHasEntries(target)) return kFolderMoveTargetInUse;
  const QFileInfo targetInfo(target);
  QDir parent = targetInfo.dir();
  // An empty folder at the target gives way; anything else there makes the move fail.
  if (targetInfo.exists() || targetInfo.isSymLink()) {
    if (!parent.rmdir(targetInfo.fileName())) return kFolderMoveFailed;
  }
  if (!parent.exists() && !QDir().mkpath(parent.path())) return kFolderMoveFailed;
  return QDir().rename(source, target) ? kFolderMoved : kFolderMoveFailed;
}

bool folderHasEntries(const QString& path) {
  const QDir dir(path);
  if (!dir.exists()) return false;
  return !dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)
              .isEmpty();
}

}  // namespace pellumo::desktop
