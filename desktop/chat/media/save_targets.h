// Where saved files land. Names come from other people's messages, so each is reduced to one plain
// file name and the final path is checked to stay inside the folder the user chose. The dialogs
// are hooks so tests never open one.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace pellumo {
struct MediaView;
}

class QWidget;

namespace pellumo::desktop {

class I18n;

// The name to offer for a message's file: its sanitised name, else its sanitised file id.
[[nodiscard]] QString suggestedSaveName(const QString& name, const QString& fileId);

// True when `target` names an entry directly inside `folder`.
[[nodiscard]] bool isDirectlyInside(const QString& folder, const QString& target);

// The sanitised name inside the folder, with "name(1).ext", "name(2).ext", ... while a file of
// that name exists; empty when no such path stays inside the folder.
[[nodiscard]] QString freeTargetInFolder(const QString& folder, const QString& name);

// Copies each (local path, file name) into the folder under a free name, never overwriting;
// answers the number of copies made. As long as the files are large: run it on a worker.
[[nodiscard]] int copyIntoFolder(const QString& folder, const QList<QPair<QString, QString>>& files);

// The media of a selection, split into files on this device and files still to download.
struct SelectedMedia {
  QList<QPair<QString, QString>> toCopy;  // (local path, file name)
  QList<QPair<QString, QString>> toDownload;  // (file id, file name)
  [[nodiscard]] bool isEmpty() const { return toCopy.isEmpty() && toDownload.isEmpty(); }
};

// Adds one message's media: an existing local file is copied (under its name, else the path's
// file name); otherwise a file id is downloaded; a media without either adds nothing.
void addSelectedMedia(SelectedMedia& selection, const MediaView& media);

// The toast after saving a selection: the copies made, and the downloads that really started.
// Media that could not start downloading count as not saved.
[[nodiscard]] QString selectedSaveText(const I18n& i18n, bool askedFolder, int copied, int downloadsStarted);

struct SaveDialogs {
  // A target path for one file, pre-filled with `name`; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& name)> savePath;
  // A folder; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& caption)> folder;
};

// The platform's dialogs; the save dialog starts in the Downloads folder (home when missing).
[[nodiscard]] SaveDialogs platformSaveDialogs();

// Asks for a target for a message's file with the sanitised name filled in.
[[nodiscard]] QString chooseSaveTarget(const SaveDialogs& dialogs, QWidget* parent, const QString& caption,
                                       const QString& name, const QString& fileId);

}  // namespace pellumo::desktop
