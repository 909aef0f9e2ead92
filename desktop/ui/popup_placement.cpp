/*
 * Computes where a popup opens from the button's global rectangle, the reading direction and the
 * screen's work area. A preferred side is chosen first and swapped for the opposite one if only
 * that has room. The result is then pulled over the window and last into the work area, so the
 * screen limit wins.
 */
#include "desktop/ui/popup_placement.h"

#include <QGuiApplication>
#include <QMenu>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pellumo::desktop {
namespace {

// The work area of the screen the button's window is on: a popup never opens on another screen.
QRect screenArea(const QWidget* button) {
  QScreen* screen = button->window()->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// std::clamp is undefined when high is below low; a popup larger than the area keeps its left or
// top edge visible instead.
int clamped(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }

}  // namespace

QPoint popupPosition(const QWidget* button, const QSize& size, PopupSide side, int gap) {
  if (button == nullptr) return {};
  const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
  const bool rightToLeft = button->layoutDirection() == Qt::RightToLeft;
  const QRect area = screenArea(button);
  QPoint at;
  if (side != PopupSide::Beside) {
    // True for Below in a right-to-left layout and for BelowTrailing in a left-to-right one.
    const bool fromRight = rightToLeft == (side == PopupSide::Below);
    // QRect::right() is the last pixel inside, hence the + 1: a button at 500, 40 wide, and a
    // popup 200 wide give 539 + 1 - 200 = 340.
    at.setX(fromRight ? anchor.right() + 1 - size.width() : anchor.left());
    at.setY(anchor.bottom() + 1 + gap);
    if (area.isValid() && at.y() + size.height() > area.bottom() + 1 && anchor.top() - gap - size.height() >= area.top())
      at.setY(anchor.top() - gap - size.height());
  } else {
    const int forward = rightToLeft ? anchor.left() - gap - size.width() : anchor.right() + 1 + gap;
    const int backward = rightToLeft ? anchor.right() + 1 + gap : anchor.left() - gap - size.width();
    at = QPoint(forward, anchor.top());
    if (area.isValid() && (forward < area.left() || forward + size.width() > area.right() + 1) &&
        backward >= area.left() && backward + size.width() <= area.right() + 1)
      at.setX(backward);
  }
  // Over the button's window where it is wide enough, rather than past its edge.
  const QRect frame = button->window()->frameGeometry();
  if (size.width() <= frame.width()) at.setX(clamped(at.x(), frame.left(), frame.right() + 1 - size.width()));
  if (!area.isValid()) return at;
  return QPoint(clamped(at.x(), area.left(), area.right() + 1 - size.width()),
                clamped(at.y(), area.top(), area.bottom() + 1 - size.height()));
}

void popupMenuAt(QMenu* menu, const QWidget* button, PopupSide side, int gap) {
  if (menu == nullptr) return;
  // Polishing applies the style first, so that sizeHint measures the menu as it will be shown.
  menu->ensurePolished();
  menu->popup(popupPosition(button, menu->sizeHint(), side, gap));
}

}  // namespace pellumo::desktop
