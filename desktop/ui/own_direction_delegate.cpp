/*
 * Gives each row the direction of its own text.
 */
#include "desktop/ui/own_direction_delegate.h"

#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

void OwnDirectionDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Needs the base call first, which fills in the text; the direction set so far is the fallback.
  option->direction = ownDirection(option->text, option->direction);
}

}  // namespace pellumo::desktop
