/*
 * Restricts file access to the owner in two ways: a process-wide mask for new files, and a walk
 * that changes the modes of existing ones.
 */
#include "desktop/host/owner_only_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace pellumo::desktop {
namespace {

bool setMode(const QFileInfo& info) {
#ifdef Q_OS_UNIX
  // A folder also needs the execute bit, or its owner could not enter it.
  const mode_t mode = info.isDir() ? S_IRWXU : (S_IRUSR | S_IWUSR);
  return ::chmod(QFile::encodeName(info.absoluteFilePath()).constData(), mode) == 0;
#else
  Q_UNUSED(info);
  return true;
#endif
}

}  // namespace

void makeNewFilesOwnerOnly() {
#ifdef Q_OS_UNIX
  ::umask(S_IRWXG | S_IRWXO);
#endif
}

bool tightenToOwner(const QString& folder) {
  const QFileInfo root(folder);
  if (folder.isEmpty() || !root.exists()) return true;
  // A link given as the folder itself is an error, while links below it are skipped; chmod would
  // change their targets.
  if (root.isSymLink() || !root.isDir()) return false;
  bool ok = setMode(root);
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink()) continue;
    // A failure is remembered but the walk goes on, so the remaining entries are still tightened.
    if (!setMode(info)) ok = false;
  }
  return ok;
}

}  // namespace pellumo::desktop
