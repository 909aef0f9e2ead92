// Saving captures and viewed files: the save dialog (a hook, so tests open none), the capture file
// name and the two save functions. Every write goes through a temporary file, so a failure keeps
// whatever the user chose to replace.
#pragma once

#include <QStandardPaths>
#include <QString>

#include <functional>

class QDateTime;
class QImage;
class QPixmap;
class QWidget;

namespace pellumo::desktop {

class I18n;

// Asks for a target path; `start` is the proposed path, `filter` may be empty. Empty when cancelled.
using SavePathDialog =
    std::function<QString(QWidget* parent, const QString& caption, const QString& start, const QString& filter)>;

// Replaces the dialog (an empty function restores the platform's).
void setSavePathDialog(SavePathDialog dialog);
[[nodiscard]] QString askSavePath(QWidget* parent, const QString& caption, const QString& start,
                                  const QString& filter);

// The standard folder when it exists, else the home folder.
[[nodiscard]] QString existingStandardFolder(QStandardPaths::StandardLocation location);

// The dialog started in Downloads with the sanitised name; empty when cancelled.
[[nodiscard]] QString chooseSavePath(QWidget* parent, const QString& caption, const QString& fileName);
// Asks for a target (the dialog started as above) and copies the file there on a worker, as a viewed
// file may be gigabytes. The chosen path, or empty when cancelled or `parent` (not null) closed while
// the dialog ran; `done` is told whether the copy was made, later, and only while `parent` lives.
[[nodiscard]] QString saveFileCopyAs(QWidget* parent, const QString& caption, const QString& sourcePath,
                                     const QString& fileName, std::function<void(bool saved)> done);
[[nodiscard]] QString captureFileName(const QDateTime& time);
// Asks for a PNG target in Downloads and writes the picture; empty when cancelled or failed.
QString savePixmapAs(QWidget* parent, const QString& caption, const QPixmap& pixmap, bool* failed = nullptr);
// Writes the picture as PNG through a temporary file; false when anything failed.
[[nodiscard]] bool writePngReplacing(const QImage& image, const QString& path);

// A short non-modal notice that a save failed, over `parent` (or alone).
void showSaveFailedNotice(QWidget* parent, const I18n& i18n);

}  // namespace pellumo::desktop
