#include "desktop/ui/form_row_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>

#include <algorithm>

namespace pellumo::desktop {

FormRowLabel::FormRowLabel(const QString& text, QWidget* form) : QLabel(text, form) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  if (form != nullptr) form->installEventFilter(this);
}

QSize FormRowLabel::sizeHint() const {
  // The text on one line, as far as the row reaches, with the height of the lines it takes there.
  // It follows the row's width only through the maximum width, never through the label's own
  // geometry, so laying the form out does not change what the label asks for.
  const QSize hint = QLabel::sizeHint();
  if (!wordWrap()) return hint;
  const QMargins margins = contentsMargins();
  const int oneLine = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
  const int width = std::min(oneLine, maximumWidth());
  return width <= hint.width() ? hint : QSize(width, heightForWidth(width));
}

bool FormRowLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) fitRow();
  return QLabel::eventFilter(watched, event);
}

void FormRowLabel::fitRow() {
  const QWidget* form = parentWidget();
  if (form == nullptr || form->layout() == nullptr) return;
  const QMargins frame = form->layout()->contentsMargins();
  // Never below the widest piece the text cannot break (a script written without spaces).
  const int row = std::max(minimumSizeHint().width(), form->contentsRect().width() - frame.left() - frame.right());
  if (maximumWidth() != row) setMaximumWidth(row);
}

}  // namespace pellumo::desktop
