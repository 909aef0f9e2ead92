// What the painted rows of the item views share: the style's background of a row, and whether the
// row shows on a dark window.
#pragma once

class QPainter;
class QStyleOptionViewItem;

namespace pellumo::desktop {

// The style's background of the row (hover, selection), without its focus frame.
void paintItemBackground(QPainter* painter, const QStyleOptionViewItem& option);

// Whether the row shows on a dark window: the window's palette decides, as a list with a
// see-through background reads as dark in its own.
[[nodiscard]] bool isDarkItem(const QStyleOptionViewItem& option);

}  // namespace pellumo::desktop
