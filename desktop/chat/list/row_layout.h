// Geometry rules shared by the message rows.
#pragma once

class QObject;
class QWidget;

namespace pellumo::desktop {

// 70 % of the viewport; a merged forward gets the fixed width min(that, 247). Places the time box again.
void bubbleWidth(QWidget* bubble, int kind, int viewportWidth);
// The same without placing the time box: for a row being built, whose fill places it once its
// properties are set (placing it polishes it).
void setBubbleWidth(QWidget* bubble, int kind, int viewportWidth);
// The width below which the bubble's content (a file or link card, a voice message's length) does
// not go, unless the row would then be wider than the list: the rest of the row stays in view.
[[nodiscard]] int bubbleMinimumWidth(const QWidget* bubble);
// Lays a built row out at once, its bubble first (a layout that changes asks its parent's again):
// what a refill changed, such as a card's new status line, is placed before anything paints the
// row rather than a few posted layout requests later.
void layOutRowNow(QWidget* row);
// The bubble that a clicked child of a row belongs to, or null.
[[nodiscard]] QWidget* bubbleOf(QObject* object);

}  // namespace pellumo::desktop
