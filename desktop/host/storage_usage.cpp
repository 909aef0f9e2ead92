/*
 * Measures what the app's data and cache folders hold, frees the part that may be cleared, and
 * formats sizes for display. Measuring and clearing choose downloads by the same folder listing
 * and the same name test, so cacheBytes covers what clearing tries to remove; change them
 * together. The async versions run the same functions through runForReceiver with a copy of the
 * locations.
 */
#include "desktop/host/storage_usage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <utility>

#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

namespace {

// SQLite keeps its write-ahead log and shared-memory index beside the database, so their sizes
// count as database too.
const QStringList& databaseFileNames() {
  static const QStringList names = {QStringLiteral("pellumo.db"), QStringLiteral("pellumo.db-wal"),
                                    QStringLiteral("pellumo.db-shm")};
  return names;
}

// Files directly in "files", hidden ones not listed.
QFileInfoList filesFolderEntries(const QString& dataDir) {
  return QDir(dataDir + QStringLiteral("/files")).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
}

}  // namespace

// "12_a.pdf" is a download; "12_", "a.pdf" and "12_a.pdf.part" are not. Clearing leaves such other
// files alone, though they still count in totalBytes.
bool isDownloadFileName(const QString& name) {
  if (name.endsWith(QLatin1String(".part"))) return false;
  // Compiled here, once: later matches (also from pool threads) only read it.
  static const QRegularExpression pattern = [] {
    QRegularExpression compiled(QStringLiteral("^[0-9]+_.+"));
    compiled.optimize();
    return compiled;
  }();
  return pattern.match(name).hasMatch();
}

// Includes hidden files and all subfolders; a folder that does not exist gives 0.
qint64 directorySize(const QString& folder) {
  qint64 sum = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    sum += it.fileInfo().size();
  }
  return sum;
}

StorageUsage measureStorageUsage(const StorageLocations& locations) {
  const qint64 cacheSum = locations.cacheDir.isEmpty() ? 0 : directorySize(locations.cacheDir);
  StorageUsage usage;
  if (locations.dataDir.isEmpty()) {
    usage.totalBytes = cacheSum;
    usage.cacheBytes = cacheSum;
    return usage;
  }
  const qint64 dataSum = directorySize(locations.dataDir);
  for (const QString& name : databaseFileNames()) {
    const QFileInfo info(locations.dataDir + QLatin1Char('/') + name);
    if (info.exists()) usage.databaseBytes += info.size();
  }
  qint64 downloads = 0;
  for (const QFileInfo& info : filesFolderEntries(locations.dataDir)) {
    if (isDownloadFileName(info.fileName())) downloads += info.size();
  }
  // The data sum already holds the database and the downloads, so neither is added again. With 10
  // bytes of cache and 100 of data, 30 of them database and 20 downloads, the total is 110, the
  // cache 30 and the database 30.
  usage.totalBytes = cacheSum + dataSum;
  usage.cacheBytes = cacheSum + downloads;
  return usage;
}

qint64 clearDownloadedFiles(const StorageLocations& locations) {
  qint64 freed = 0;
  if (!locations.dataDir.isEmpty()) {
    for (const QFileInfo& info : filesFolderEntries(locations.dataDir)) {
      if (!isDownloadFileName(info.fileName())) continue;
      // The size is read before the removal and added only if that succeeds, so a file that cannot
      // be deleted does not count as freed.
      const qint64 size = info.size();
      if (QFile::remove(info.absoluteFilePath())) freed += size;
    }
  }
  if (!locations.cacheDir.isEmpty()) {
    const qint64 size = directorySize(locations.cacheDir);
    // Removes the folder itself as well. If anything in it resists, the result is false and
    // nothing is added, even for files that did go.
    if (QDir(locations.cacheDir).removeRecursively()) freed += size;
  }
  return freed;
}

QString formatStorageSize(qint64 bytes) {
  if (bytes <= 1023) return QString::number(bytes) + QStringLiteral(" B");
  const double x = double(bytes);
  // Whole KB, rounded half up: 1536 bytes give "2 KB", and 1048575 still give "1024 KB".
  if (x < 1048576.0) return QString::number(qint64(x / 1024.0 + 0.5)) + QStringLiteral(" KB");
  if (x < 1073741824.0) return QString::number(x / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(x / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

void measureStorageUsageAsync(const StorageLocations& locations, QObject* context,
                              std::function<void(const StorageUsage&)> done) {
  runForReceiver(
      context, [locations] { return measureStorageUsage(locations); },
      [done = std::move(done)](std::optional<StorageUsage> usage) {
        // An empty optional means the job brought no result; done is then not called at all.
        if (usage) done(*usage);
      },
      runInFileJobPool);
}

void clearDownloadedFilesAsync(const StorageLocations& locations, QObject* context,
                               std::function<void(qint64 freed)> done) {
  runForReceiver(
      context, [locations] { return clearDownloadedFiles(locations); },
      [done = std::move(done)](std::optional<qint64> freed) {
        if (freed) done(*freed);
      },
      runInFileJobPool);
}

}  // namespace pellumo::desktop
