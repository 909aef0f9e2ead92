// New top-level windows first show over the window they belong to, inside the screen's work area.
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktop/ui/window_placement.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Centres may differ by the pixel that halving an odd size drops.
bool nearlySame(QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; }

TEST(WindowPlacement, AWindowFirstShowsCentredOnTheMainWindowAndLaterStaysWhereItIs) {
  qtApp();
  QMainWindow main;
  main.setGeometry(workArea().left() + 40, workArea().top() + 30, 500, 400);
  main.show();
  QWidget window;
  window.resize(200, 100);
  placeOnFirstShow(&window);
  window.show();
  EXPECT_TRUE(nearlySame(window.frameGeometry().center(), main.frameGeometry().center()));

  window.hide();
  window.move(workArea().topLeft() + QPoint(5, 5));
  window.show();
  EXPECT_EQ(window.pos(), workArea().topLeft() + QPoint(5, 5)) << "a placed window is not placed again";
}

TEST(WindowPlacement, AChildWindowCentresOnItsParentAndStaysOnTheScreen) {
  qtApp();
  QWidget owner;
  owner.setGeometry(workArea().right() - 300, workArea().top() + 200, 300, 200);
  owner.show();
  QWidget window(&owner, Qt::Window);
  window.resize(400, 300);
  placeOnFirstShow(&window);
  window.show();
  EXPECT_TRUE(workArea().contains(window.frameGeometry())) << "kept inside the work area";
  EXPECT_NEAR(window.frameGeometry().center().y(), owner.frameGeometry().center().y(), 1);
}

TEST(WindowPlacement, WithoutAMainWindowTheScreenCentreIsUsed) {
  qtApp();
  QWidget window;
  window.resize(300, 200);
  placeNewWindow(&window);
  EXPECT_TRUE(nearlySame(QRect(window.pos(), window.size()).center(), workArea().center()));
}

}  // namespace
}  // namespace pellumo::desktop::test
