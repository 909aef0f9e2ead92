// Geometry rules shared by the message rows.
#pragma once

class QObject;
class QWidget;

namespace pellumo::desktop {

// 70 % of the viewport; a merged forward gets the fixed width min(that, 247). Places the time box again.
void bubbleWidth(QWidget* bubble, int kind, int viewportWidth);
// The bubble that a clicked child of a row belongs to, or null.
[[nodiscard]] QWidget* bubbleOf(QObject* object);

}  // namespace pellumo::desktop
