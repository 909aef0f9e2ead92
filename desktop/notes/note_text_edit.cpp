#include "desktop/notes/note_text_edit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include "desktop/notes/note_document.h"
#include "desktop/notes/note_document_layout.h"
#include "desktop/notes/note_editing.h"

namespace pellumo::desktop {

NoteTextEdit::NoteTextEdit(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setTabChangesFocus(false);
  // A keystroke in a long note then costs about what one in a short note costs.
  installNoteDocumentLayout(document(), viewport());
}

void NoteTextEdit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || (event->modifiers() & Qt::ShiftModifier)) {
    QTextEdit::keyPressEvent(event);
    return;
  }
  QTextCursor cursor = textCursor();
  const QTextBlock block = cursor.block();
  // Return on an empty list item ends the list there: the same block stays and loses its list,
  // indent and checkbox, with no new line.
  if (QTextList* list = block.textList(); list && block.text().isEmpty()) {
    cursor.beginEditBlock();
    list->remove(block);
    QTextBlockFormat format = cursor.blockFormat();
    format.setIndent(0);
    format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
    // ObjectIndex ties a block format to its list, so the format written back must not carry one.
    format.clearProperty(QTextFormat::ObjectIndex);
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
    event->accept();
    return;
  }
  // Only at the end of such a block does a body paragraph follow; elsewhere the base class handles
  // the key.
  if (isSpecialBlock(block) && cursor.atBlockEnd()) {
    cursor.beginEditBlock();
    cursor.insertBlock(plainBlockFormat(), bodyCharFormat(NoteDocStyle()));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void NoteTextEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QTextEdit::mousePressEvent(event);
    return;
  }
  // Event positions are relative to the viewport and the marker lookup gets the scroll offset
  // added: a click at y 30 with the bar at 200 asks for y 230.
  const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const QTextBlock block = todoMarkerAt(document(), point);
  if (!block.isValid()) {
    QTextEdit::mousePressEvent(event);
    return;
  }
  QTextBlockFormat format = block.blockFormat();
  format.setMarker(format.marker() == QTextBlockFormat::MarkerType::Checked ? QTextBlockFormat::MarkerType::Unchecked
                                                                             : QTextBlockFormat::MarkerType::Checked);
  QTextCursor cursor(document());
  cursor.setPosition(block.position());
  cursor.beginEditBlock();
  cursor.setBlockFormat(format);
  cursor.endEditBlock();
  emit todoToggled();
  event->accept();
}

void NoteTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  const QTextCursor cursor = cursorForPosition(event->position().toPoint());
  QJsonObject block;
  if (objectBlockAt(document(), cursor.position(), block)) {
    emit objectActivated(block);
    event->accept();
    return;
  }
  QTextEdit::mouseDoubleClickEvent(event);
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

void NoteTextEdit::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  QString text = source->text();
  // CRLF goes first, or each pair would turn into two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QTextCursor cursor = textCursor();
  // Pasted text takes the look of the text at the caret but does not continue its link.
  QTextCharFormat format = cursor.charFormat();
  format.setAnchor(false);
  format.clearProperty(QTextFormat::AnchorHref);
  if (format.isImageFormat()) format = QTextCharFormat();
  cursor.insertText(text, format);
  setTextCursor(cursor);
  ensureCursorVisible();
}

}  // namespace pellumo::desktop
