// What the controller needs of the window that shows a note shared in a chat: a media resolver,
// re-rendering when files arrive, and the outcome of a save. The window asks to save through
// `saveRequested` with the content made from the share.
#pragma once

#include <QString>

#include <functional>

#include "desktop/notes/note_records.h"

class QWidget;

namespace pellumo::desktop {

class NoteShareView {
 public:
  virtual ~NoteShareView() = default;

  // The widget that shows the share; it is deleted when closed.
  [[nodiscard]] virtual QWidget* widget() = 0;
  virtual void setMediaResolver(std::function<QString(const QString& fileId)> resolver) = 0;
  virtual void refreshMedia() = 0;
  virtual void showSaved() = 0;
  virtual void showError(const QString& text) = 0;

  std::function<void(const NoteContent& content)> saveRequested;
};

}  // namespace pellumo::desktop
