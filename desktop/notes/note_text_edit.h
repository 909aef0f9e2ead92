// The text area of a note: Return ends lists and leaves headings and cards, a click on a checklist
// box toggles it, a double click on a card opens its object. Paste and drop take plain text only.
#pragma once

#include <QJsonObject>
#include <QTextEdit>

namespace pellumo::desktop {

class NoteTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit NoteTextEdit(QWidget* parent = nullptr);

  // Markdown and HTML carry links, images and colours: only their text enters the note.
  [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 signals:
  void objectActivated(const QJsonObject& block);
  void todoToggled();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace pellumo::desktop
