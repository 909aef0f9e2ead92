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
  QSize hint = QLabel::sizeHint();
  if (!wordWrap()) return hint;
  const QMargins margins = contentsMargins();
  int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
  if (const QWidget* form = parentWidget(); form != nullptr && form->layout() != nullptr) {
    const QMargins frame = form->layout()->contentsMargins();
    width = std::min(width, form->contentsRect().width() - frame.left() - frame.right());
  }
  if (width <= hint.width()) return hint;
  return {width, heightForWidth(width)};
}

bool FormRowLabel::eventFilter(QObject* watched, QEvent* event) {
  // The row's width decides the hint: a new width asks the form for a new layout.
  if (watched == parentWidget() && event->type() == QEvent::Resize) updateGeometry();
  return QLabel::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
