// Carries the settings and the data folder of the application's earlier name ("Pellumo") over to
// the current one. Runs at every start without a data-folder override; each step is idempotent.
#pragma once

#include <QString>

class QSettings;

namespace pellumo::desktop {

// Outcome of moveFolder.
enum FolderMove : int {
  kFolderMoveNothing = 0,      // the old folder does not exist or is empty
  kFolderMoveTargetInUse = 1,  // the new folder already has content
  kFolderMoved = 2,
  kFolderMoveFailed = 3,
};

// The data folder to use, or empty when the caller should use the platform's location.
[[nodiscard]] QString runRebrandMigration(bool moveData);
// Copies every old key into settings that hold none; returns the number of old keys.
int copyOldSettings(QSettings& oldSettings, QSettings& newSettings);
// Moves "<parent>/<oldName>" to `newFolder`; returns the folder to use for this run.
[[nodiscard]] QString migrateDataFolder(const QString& newFolder, const QString& oldName);
[[nodiscard]] int moveFolder(const QString& source, const QString& target);
// The folder exists and lists at least one entry, hidden and system entries included.
[[nodiscard]] bool folderHasEntries(const QString& path);

}  // namespace pellumo::desktop
