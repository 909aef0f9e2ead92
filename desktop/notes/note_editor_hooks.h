// What the note editor window asks of its owner: dialogs, uploads and the local paths of files.
// Each hook may be empty; the action that needs it then does nothing (or, for confirm, asks nothing).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellumo::desktop {

enum class NoteInsertKind : int { Photo = 0, Video = 1, File = 2 };

// The answer of one note file upload: code 0, or -1 without a connection or account, or the
// uploader's code; a failure carries only the code.
struct NoteUploadResult {
  int code = 0;
  QString fileId;
  int width = 0;
  int height = 0;
  qint64 size = 0;
  qint64 durationMs = 0;
};

struct NoteEditorHooks {
  std::function<QString(const QString& fileId)> mediaPath;
  std::function<void(const QString& localPath, std::function<void(const NoteUploadResult&)> done)> upload;
  std::function<QStringList(NoteInsertKind kind)> pickFiles;
  std::function<QString(const QString& suggestedFileName)> askImagePath;
  std::function<bool(const QString& question)> confirm;
  std::function<std::optional<QString>(const QString& label, const QString& currentText)> askTags;
};

}  // namespace pellumo::desktop
