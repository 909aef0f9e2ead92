// Where a popup or menu opens next to the button that opens it: on the side the page reads towards
// (the left in a right-to-left page) and within the screen of the button's window.
#pragma once

#include <QPoint>
#include <QSize>

class QMenu;
class QWidget;

namespace pellumo::desktop {

enum class PopupSide {
  // Under the button, starting at its leading edge; above it where the screen has no room below.
  Below,
  // The same from its trailing edge, for a button that ends its row: the popup opens back over it.
  BelowTrailing,
  // Next to the button on its reading side, from its top; on the other side where the screen has no
  // room on that one.
  Beside,
};

// The top left corner, in global coordinates, of a popup of `size` opened by `button`: over the
// button's window where the window is wide enough.
[[nodiscard]] QPoint popupPosition(const QWidget* button, const QSize& size, PopupSide side, int gap = 0);

// Opens the menu there, without a loop of its own.
void popupMenuAt(QMenu* menu, const QWidget* button, PopupSide side, int gap = 0);

}  // namespace pellumo::desktop
