#include "desktop/contacts/greeting_field.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace pellumo::desktop {

namespace {

constexpr int kShownLines = 3;

// The greeting is one paragraph: a pasted line break becomes a space.
QString oneParagraph(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u' ';
  }
  return text;
}

}  // namespace

GreetingField::GreetingField(int maxLength, QWidget* parent) : QPlainTextEdit(parent), maxLength_(maxLength) {
  setTabChangesFocus(true);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QPlainTextEdit::textChanged, this, &GreetingField::keepWithinBounds);
  connect(this, &QPlainTextEdit::textChanged, this, &GreetingField::fitHeight);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &GreetingField::fitHeight);
  fitHeight();
}

QString GreetingField::text() const { return toPlainText(); }

void GreetingField::setText(const QString& text) {
  setPlainText(oneParagraph(text).left(maxLength_));
  moveCursor(QTextCursor::End);
}

void GreetingField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit returnPressed();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void GreetingField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) fitHeight();
}

void GreetingField::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitHeight();
}

void GreetingField::keepWithinBounds() {
  const QString shown = toPlainText();
  const QString kept = oneParagraph(shown).left(maxLength_);
  if (kept == shown) return;
  const int position = std::min(textCursor().position(), int(kept.size()));
  const QSignalBlocker blocker(this);
  setPlainText(kept);
  QTextCursor cursor = textCursor();
  cursor.setPosition(position);
  setTextCursor(cursor);
}

void GreetingField::fitHeight() {
  const QMargins margins = contentsMargins();
  const QMargins viewport = viewportMargins();
  // A line of a script drawn in a fallback font (Thai) may stand taller than the field's own font.
  QTextLayout layout(toPlainText(), font());
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  const int lineHeight = std::max(QFontMetrics(font()).lineSpacing(), line.isValid() ? int(std::ceil(line.height())) : 0);
  // A greeting wrapped onto more lines than the box shows at first (a long word broken anywhere, a
  // narrow card) makes the box as high as it is laid out, so it never hides a line.
  double laidOut = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* shown = block.layout();
    for (int i = 0; shown != nullptr && i < shown->lineCount(); ++i) laidOut += shown->lineAt(i).height();
  }
  const int lines = std::max(lineHeight * kShownLines, int(std::ceil(laidOut)) + 1);
  const int documentMargin = int(std::ceil(document()->documentMargin())) * 2;
  setFixedHeight(lines + documentMargin + margins.top() + margins.bottom() + viewport.top() + viewport.bottom());
}

}  // namespace pellumo::desktop
