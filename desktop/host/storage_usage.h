// How much disk the signed-in account uses, clearing what can be fetched again, and size texts.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

namespace pellumo::desktop {

struct StorageLocations {
  QString dataDir;   // the account's folder: "pellumo.db", JSON caches and the "files" folder
  QString cacheDir;  // the video thumbnail cache
};

struct StorageUsage {
  qint64 totalBytes = 0;     // everything in both folders
  qint64 cacheBytes = 0;     // what clearing would delete
  qint64 databaseBytes = 0;  // "pellumo.db" with its "-wal" and "-shm" companions
};

// A finished download directly in "files": "<digits>_<something>", never a ".part" file.
[[nodiscard]] bool isDownloadFileName(const QString& name);
// Every file below `folder`, hidden ones included.
[[nodiscard]] qint64 directorySize(const QString& folder);
// These two walk the disk and may take long on a big folder: the GUI uses the Async forms.
[[nodiscard]] StorageUsage measureStorageUsage(const StorageLocations& locations);
qint64 clearDownloadedFiles(const StorageLocations& locations);
// "512 B", "2 KB", "1.5 MB", "1.00 GB"; always a decimal point.
[[nodiscard]] QString formatStorageSize(qint64 bytes);

// Run on a thread of the file jobs' pool; `done` is called on `context`'s thread, and not at all once
// it is gone.
void measureStorageUsageAsync(const StorageLocations& locations, QObject* context,
                              std::function<void(const StorageUsage&)> done);
void clearDownloadedFilesAsync(const StorageLocations& locations, QObject* context,
                               std::function<void(qint64 freed)> done);

}  // namespace pellumo::desktop
