#include "desktop/ui/combo_width.h"

#include <QComboBox>

namespace pellumo::desktop {

int comboWidthForItems(QComboBox* box) {
  box->ensurePolished();
  int widest = 0;
  for (int i = 0; i < box->count(); ++i) widest = qMax(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
  // Left padding 11, right padding 31, the arrow box 18 at 4 from the edge, the border, a little air.
  return widest + 72;
}

}  // namespace pellumo::desktop
