// Where a menu opens beside the button that opens it: towards the page's reading direction, back
// over the page for a button that ends its row, and within the screen.
#include "desktop/ui/popup_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

struct Case {
  const char* name;
  Qt::LayoutDirection direction;
  PopupSide side;
  QPoint buttonAt;  // in the window
  QPoint expected;  // the popup's top left, in the window
};

TEST(PopupPlacement, OpensTowardsTheReadingDirectionWithinTheScreen) {
  test::qtApp();
  const QSize popup(120, 80);
  // A 40 x 20 button in a window at the screen's top left corner.
  const Case cases[] = {
      {"below, left to right", Qt::LeftToRight, PopupSide::Below, {200, 100}, {200, 120}},
      {"below, right to left", Qt::RightToLeft, PopupSide::Below, {200, 100}, {120, 120}},
      {"below from the row's end, left to right", Qt::LeftToRight, PopupSide::BelowTrailing, {200, 100}, {120, 120}},
      {"below from the row's end, right to left", Qt::RightToLeft, PopupSide::BelowTrailing, {200, 100}, {200, 120}},
      {"beside, left to right", Qt::LeftToRight, PopupSide::Beside, {200, 100}, {240, 100}},
      {"beside, right to left", Qt::RightToLeft, PopupSide::Beside, {200, 100}, {80, 100}},
      // No room on the reading side: the other one.
      {"beside at the screen's left, right to left", Qt::RightToLeft, PopupSide::Beside, {10, 100}, {50, 100}},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.setLayoutDirection(c.direction);
    auto* button = new QPushButton(&window);
    button->setGeometry(QRect(c.buttonAt, QSize(40, 20)));
    window.setGeometry(QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), QSize(400, 400)));
    window.show();
    QCoreApplication::processEvents();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popupPosition(button, popup, c.side) - origin, c.expected) << c.name;
  }
}

TEST(PopupPlacement, StaysOnTheScreenOfTheButtonsWindow) {
  test::qtApp();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget window;
  window.setLayoutDirection(Qt::LeftToRight);
  auto* button = new QPushButton(&window);
  button->setGeometry(360, 370, 40, 30);
  window.setGeometry(QRect(area.bottomRight() - QPoint(399, 399), QSize(400, 400)));
  window.show();
  QCoreApplication::processEvents();
  for (PopupSide side : {PopupSide::Below, PopupSide::BelowTrailing, PopupSide::Beside}) {
    const QRect shown(popupPosition(button, QSize(160, 120), side), QSize(160, 120));
    EXPECT_TRUE(area.contains(shown)) << int(side);
  }
}

}  // namespace
}  // namespace pellumo::desktop
