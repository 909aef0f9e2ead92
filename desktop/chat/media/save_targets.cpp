/*
 * Works out where saved files go, by two routes. For one file, chooseSaveTarget passes a suggested
 * name to the save-path hook and returns the hook's answer unaltered. For a selection,
 * addSelectedMedia sorts media into copies and downloads, copyIntoFolder writes the copies under
 * names found by freeTargetInFolder, and selectedSaveText words the outcome from counts its caller
 * supplies. These functions keep no state between calls.
 */
#include "desktop/chat/media/save_targets.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/engine/media_view.h"
#include "desktop/host/file_names.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Numbered candidates are tried up to this count; a folder holding them all gets no copy.
constexpr int kMaxNumbered = 9999;

// Makes the path absolute and collapses "." and "..", so that two spellings of one folder compare
// equal as strings: "/a/b/../c/" becomes "/a/c".
QString normalFolder(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

}  // namespace

QString suggestedSaveName(const QString& name, const QString& fileId) {
  // A name of only spaces counts as missing. The trimmed copy serves this test alone; the
  // sanitiser gets the name as it came.
  if (!name.trimmed().isEmpty()) return sanitizeFileName(name);
  if (!fileId.isEmpty()) return sanitizeFileName(fileId);
  return sanitizeFileName(QString());
}

// Compares the target's parent with the folder after cleaning both. For the folder "/d", "/d/x"
// passes, while "/d/sub/x" (parent "/d/sub") and "/d/../x" (cleaned to "/x") do not.
bool isDirectlyInside(const QString& folder, const QString& target) {
  if (folder.isEmpty() || target.isEmpty()) return false;
  const QFileInfo info(QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
  // Cleaning removes a trailing slash, so an empty file name here means a root such as "/", which
  // is no entry of a folder.
  if (info.fileName().isEmpty()) return false;
  return QDir::cleanPath(info.absolutePath()) == normalFolder(folder);
}

QString freeTargetInFolder(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return {};
  const QString safe = sanitizeFileName(name);
  const QDir dir(normalFolder(folder));
  QString target = dir.filePath(safe);
  // The joined path is checked although the name was sanitised, because QDir::filePath returns an
  // absolute name as it stands, without the folder.
  if (!isDirectlyInside(folder, target)) return {};
  if (!QFileInfo::exists(target)) return target;
  const QFileInfo info(safe);
  const QString suffix = info.suffix();
  // Only the part after the last dot moves behind the number: "a.tar.gz" becomes "a.tar(1).gz" and
  // "notes" becomes "notes(1)". A name ending in a dot has no suffix and keeps its dot in the
  // base.
  const QString base = suffix.isEmpty() ? safe : info.completeBaseName();
  const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
  for (int n = 1; n <= kMaxNumbered; ++n) {
    target = dir.filePath(QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(ext));
    if (!isDirectlyInside(folder, target)) return {};
    if (!QFileInfo::exists(target)) return target;
  }
  return {};
}

int copyIntoFolder(const QString& folder, const QList<QPair<QString, QString>>& files) {
  int copied = 0;
  for (const auto& [path, name] : files) {
    // The free name is looked up after the previous copy has landed, so two entries called "a.jpg"
    // end up as "a.jpg" and "a(1).jpg".
    const QString target = freeTargetInFolder(folder, name.isEmpty() ? QFileInfo(path).fileName() : name);
    if (target.isEmpty()) continue;
    // QFile::copy refuses an existing target, so a file that appears after the lookup makes this
    // copy fail and go uncounted; the loop goes on.
    if (QFile::copy(path, target)) ++copied;
  }
  return copied;
}

void addSelectedMedia(SelectedMedia& selection, const MediaView& media) {
  const QString path = QString::fromStdString(media.localPath);
  const QString name = QString::fromStdString(media.name);
  // A stale path, or one that names a directory, fails this test and falls through to the
  // download.
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    selection.toCopy.append({path, name.isEmpty() ? QFileInfo(path).fileName() : name});
    return;
  }
  if (!media.fileId.empty()) selection.toDownload.append({QString::fromStdString(media.fileId), name});
}

QString selectedSaveText(const I18n& i18n, bool askedFolder, int copied, int downloadsStarted) {
  const QString pending =
      i18n.trCount(QStringLiteral("chat.save_selected_pending"), downloadsStarted,
                   {{QStringLiteral("count"), QString::number(downloadsStarted)}});
  if (!askedFolder) {
    if (downloadsStarted > 0) return pending;
    return i18n.tr(QStringLiteral("chat.save_selected_none"));
  }
  QString text = i18n.trCount(QStringLiteral("chat.save_selected_done"), copied,
                              {{QStringLiteral("count"), QString::number(copied)}});
  // With a folder asked, the copy count comes first even when it is 0: 3 copies and 2 downloads
  // give two lines, 3 copies alone give one.
  if (downloadsStarted > 0) text += QLatin1Char('\n') + pending;
  return text;
}

SaveDialogs platformSaveDialogs() {
  SaveDialogs dialogs;
  dialogs.savePath = [](QWidget* parent, const QString& caption, const QString& name) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    return QFileDialog::getSaveFileName(parent, caption, QDir(start).filePath(name));
  };
  dialogs.folder = [](QWidget* parent, const QString& caption) {
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
  };
  return dialogs;
}

QString chooseSaveTarget(const SaveDialogs& dialogs, QWidget* parent, const QString& caption, const QString& name,
                         const QString& fileId) {
  // An unset hook answers like a cancelled dialog, so callers have one empty case to handle.
  if (!dialogs.savePath) return {};
  return dialogs.savePath(parent, caption, suggestedSaveName(name, fileId));
}

}  // namespace pellumo::desktop
