/*
 * Picks a target path and writes to it. Both save functions go through askSavePath, which prefers
 * the installed dialog hook to the platform's dialog, and both take an empty path as a cancel.
 * Pictures are encoded here while the caller waits, whereas file copies are handed on and report
 * through a callback.
 */
#include "desktop/capture/capture_save.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>

#include "desktop/host/file_copy.h"
#include "desktop/host/file_names.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

SavePathDialog& installedDialog() {
  static SavePathDialog dialog;
  return dialog;
}

}  // namespace

void setSavePathDialog(SavePathDialog dialog) { installedDialog() = std::move(dialog); }

QString askSavePath(QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
  // An empty std::function tests false, which leads to the platform's dialog.
  if (const SavePathDialog& dialog = installedDialog()) return dialog(parent, caption, start, filter);
  return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

QString existingStandardFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  // Qt can name a standard folder that is empty or does not exist on disk, so both are checked.
  if (!folder.isEmpty() && QDir(folder).exists()) return folder;
  return QDir::homePath();
}

QString chooseSavePath(QWidget* parent, const QString& caption, const QString& fileName) {
  const QString start = QDir(existingStandardFolder(QStandardPaths::DownloadLocation)).filePath(sanitizeFileName(fileName));
  return askSavePath(parent, caption, start, QString());
}

QString saveFileCopyAs(QWidget* parent, const QString& caption, const QString& sourcePath, const QString& fileName,
                       std::function<void(bool saved)> done) {
  // The dialog runs its own event loop: the window may close meanwhile.
  const QPointer<QWidget> owner(parent);
  const QString path = chooseSavePath(parent, caption, fileName);
  // On this way out `done` is dropped without being called; the empty result is the caller's only
  // answer.
  if (path.isEmpty() || !owner) return {};
  copyFileReplacingLater(owner.data(), sourcePath, path, std::move(done));
  return path;
}

// Year first and a 24-hour clock make the names sort by time. Two captures within one second get
// the same proposal.
QString captureFileName(const QDateTime& time) {
  return QStringLiteral("Tessavo_capture_%1.png").arg(time.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

bool writePngReplacing(const QImage& image, const QString& path) {
  if (image.isNull() || path.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, "PNG");
  if (!writer.write(image)) {
    file.cancelWriting();
    return false;
  }
  // The target is replaced here and not before; until then the data sits in a temporary file, and
  // a failed commit leaves the old file in place.
  return file.commit();
}

// Cancel and failure both return an empty path; `failed` tells them apart and is reset first. The
// pixmap is read after the dialog closes, so the reference must stay valid while it runs.
QString savePixmapAs(QWidget* parent, const QString& caption, const QPixmap& pixmap, bool* failed) {
  if (failed != nullptr) *failed = false;
  const QString start = QDir(existingStandardFolder(QStandardPaths::DownloadLocation))
                            .filePath(captureFileName(QDateTime::currentDateTime()));
  const QString path = askSavePath(parent, caption, start, QStringLiteral("PNG (*.png)"));
  if (path.isEmpty()) return {};
  if (writePngReplacing(pixmap.toImage(), path)) return path;
  if (failed != nullptr) *failed = true;
  return {};
}

void showSaveFailedNotice(QWidget* parent, const I18n& i18n) {
  auto* box = new QMessageBox(QMessageBox::Warning, i18n.tr(QStringLiteral("files.save_as")),
                              i18n.tr(QStringLiteral("files.save_failed")), QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("saveFailedNotice"));
  box->setTextFormat(Qt::PlainText);
  // The box is shown without blocking and deletes itself when closed, so nobody has to keep the
  // pointer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

}  // namespace pellumo::desktop
