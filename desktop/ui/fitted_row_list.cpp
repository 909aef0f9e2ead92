/*
 * Keeps item heights in step with the widgets placed on the items. Each resize refits the rows to
 * the new viewport width through fitRow, and the item hints stored there are what sizeHint adds up
 * when the list hugs its rows.
 */
#include "desktop/ui/fitted_row_list.h"

#include <QStyle>
#include <QStyleOptionViewItem>

namespace pellumo::desktop {

int listItemChromeHeight(const QListWidget* list) {
  constexpr int kProbe = 100;
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = QRect(0, 0, kProbe, kProbe);
  // What the style leaves for the text of a 100 high item gives the chrome: 92 left means 8.
  return kProbe - list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list).height();
}

void FittedRowList::fitRow(QListWidgetItem* item) {
  QWidget* row = itemWidget(item);
  if (row == nullptr) return;
  const int width = viewport()->width();
  const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
  // A row that answers 0 or less for this width falls back to the height of its size hint.
  const QSize hint(0, (height > 0 ? height : row->sizeHint().height()) + listItemChromeHeight(this));
  if (item->sizeHint() != hint) item->setSizeHint(hint);
  if (hugsRows_) updateGeometry();
}

QSize FittedRowList::sizeHint() const {
  if (!hugsRows_) return QListWidget::sizeHint();
  int height = 2 * frameWidth();
  for (int index = 0; index < count(); ++index) height += item(index)->sizeHint().height();
  return {QListWidget::sizeHint().width(), qMin(height, maximumHeight())};
}

void FittedRowList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  for (int index = 0; index < count(); ++index) fitRow(item(index));
  updateEditorGeometries();
}

}  // namespace pellumo::desktop
