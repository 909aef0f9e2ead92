#include "desktop/ui/form_row_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLayout>

#include <algorithm>

namespace pellumo::desktop {
namespace {

// The form layout that holds `label`, somewhere under `layout`.
QFormLayout* formHolding(QLayout* layout, const QWidget* label) {
  if (layout == nullptr) return nullptr;
  auto* form = qobject_cast<QFormLayout*>(layout);
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (form != nullptr && item->widget() == label) return form;
    if (QFormLayout* inner = formHolding(item->layout(), label)) return inner;
  }
  return nullptr;
}

// What the widest field of the form asks for beside its label, with the gap between them: given
// less, the form narrows the labels below what they asked for, and a label that wrapped to fit
// was given the height of fewer lines.
int fieldColumn(const QFormLayout& form) {
  int widest = 0;
  for (int row = 0; row < form.rowCount(); ++row) {
    QLayoutItem* field = form.itemAt(row, QFormLayout::FieldRole);
    if (field == nullptr || field->isEmpty()) continue;
    widest = std::max({widest, field->minimumSize().width(), field->sizeHint().width()});
  }
  return widest == 0 ? 0 : widest + std::max(0, form.horizontalSpacing());
}

}  // namespace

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
  // A layout request follows the form standing its labels above or beside their fields.
  if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) fitRow();
  return QLabel::eventFilter(watched, event);
}

void FormRowLabel::fitRow() {
  const QWidget* form = parentWidget();
  if (form == nullptr || form->layout() == nullptr) return;
  const QMargins frame = form->layout()->contentsMargins();
  int row = form->contentsRect().width() - frame.left() - frame.right();
  // Beside its field the label leaves the row room for the widest field of its form: a form gives
  // its labels the width they ask for first, and a long label asking for the whole row pushed the
  // fields past the row's end.
  const QFormLayout* holder = formHolding(form->layout(), this);
  if (holder != nullptr && holder->rowWrapPolicy() != QFormLayout::WrapAllRows) row -= fieldColumn(*holder);
  // Never below the widest piece the text cannot break (a script written without spaces).
  row = std::max(minimumSizeHint().width(), row);
  if (maximumWidth() != row) setMaximumWidth(row);
}

}  // namespace pellumo::desktop
