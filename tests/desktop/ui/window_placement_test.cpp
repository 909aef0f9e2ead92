// New top-level windows first show over the window they belong to, inside the screen's work area,
// offscreen and on an X server whose window manager frames them with a title bar.
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/ui/window_placement.h"
#include "tests/support/gallery.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"
#include "tests/support/virtual_display.h"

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

// The window system gets the window where it will show from the start: a native window made at
// the screen's corner and moved there afterwards can be put back in the corner by the window manager.
TEST(WindowPlacement, TheNativeWindowIsMadeWhereTheWindowShows) {
  qtApp();
  QMainWindow main;
  main.setGeometry(workArea().left() + 60, workArea().top() + 50, 600, 500);
  main.show();
  QDialog dialog(&main);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Allow the application to read your profile?")));
  struct MadeAt : QObject {
    QWidget* window = nullptr;
    QRect place;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == window && event->type() == QEvent::PlatformSurface && place.isNull())
        place = window->windowHandle()->geometry();
      return false;
    }
  } made;
  made.window = &dialog;
  dialog.installEventFilter(&made);
  placeOnFirstShow(&dialog);
  dialog.show();
  ASSERT_FALSE(made.place.isNull());
  EXPECT_TRUE(nearlySame(dialog.frameGeometry().center(), main.frameGeometry().center()));
  EXPECT_EQ(made.place.topLeft(), dialog.geometry().topLeft()) << "made at " << made.place.x() << "," << made.place.y();
}

const char* const kFramedChild = "PELLUMO_PLACEMENT_X11_CHILD";

// Until the window manager has framed `window`; a loaded machine may take its time.
bool framed(QWidget& window) {
  return pellumo::testing::TestPeer::waitFor([&window] { return !window.windowHandle()->frameMargins().isNull(); }, 20000);
}

// The window with its frame, as the window system has it.
QRect frameOf(QWidget& window) { return window.windowHandle()->frameGeometry(); }

// Runs the named child test on an X server of its own under openbox, which frames its windows.
void expectFramedChildPasses(const QString& child) {
  expectChildPassesOnDisplay(child, kFramedChild, "openbox",
                             " (install-deps.sh installs it): no window manager frames the windows");
}

// A window manager puts its frame around a window only once the window shows: the program does
// not know the title bar's height when it first places a window. A tall window (the document
// viewer takes 85 % of the screen's height) over a main window at the screen's top still shows its
// title bar on the screen, the whole frame in the work area.
TEST(WindowPlacementOnX11, TheTitleBarOfATallWindowStaysOnTheScreen) {
  expectFramedChildPasses(QStringLiteral("WindowPlacementOnX11.ChildPlacesUnderAFramingManager"));
}

// A dialog whose content arrives as it shows (an authorisation request's application) grows while
// the window manager frames it: it stays over the window it opened from, not in the screen's corner.
TEST(WindowPlacementOnX11, AWindowThatGrowsAsItShowsStaysOverItsOwner) {
  expectFramedChildPasses(QStringLiteral("WindowPlacementOnX11.ChildGrowsAWindowUnderAFramingManager"));
}

TEST(WindowPlacementOnX11, ChildGrowsAWindowUnderAFramingManager) {
  if (!qEnvironmentVariableIsSet(kFramedChild)) GTEST_SKIP() << "runs on the parent's X server only";
  qtApp();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QThread::msleep(500);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QMainWindow main;
  main.resize(678, 640);
  main.move(area.left() + 300, area.top() + 100);
  main.show();
  ASSERT_TRUE(framed(main));

  QDialog dialog(&main);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Allow the application to read your profile?")));
  placeOnFirstShow(&dialog);
  // Its content comes in pieces while the window manager takes it in: a size change every few
  // milliseconds from the moment it shows.
  constexpr int kChanges = 150;
  int changes = 0;
  QTimer grow;
  grow.setInterval(2);
  QObject::connect(&grow, &QTimer::timeout, &dialog, [&] {
    dialog.resize(dialog.width(), dialog.height() + (changes % 2 == 0 ? 1 : -1));
    if (++changes == kChanges) grow.stop();
  });
  dialog.open();
  grow.start();
  ASSERT_TRUE(framed(dialog));
  // Done growing, and the window system reports the last size: its place then is where it stays.
  const bool done = pellumo::testing::TestPeer::waitFor([&] {
    return changes == kChanges && dialog.windowHandle()->geometry().size() == dialog.size();
  }, 20000);
  ASSERT_TRUE(done);
  // Within a title bar's height: where the frame goes before the window manager made one is a guess.
  const bool over = pellumo::testing::TestPeer::waitFor(
      [&] { return (frameOf(dialog).center() - frameOf(main).center()).manhattanLength() <= 40; }, 3000);
  EXPECT_TRUE(over) << "dialog at " << frameOf(dialog).x() << "," << frameOf(dialog).y() << ", main window at "
                    << frameOf(main).x() << "," << frameOf(main).y();
}

TEST(WindowPlacementOnX11, ChildPlacesUnderAFramingManager) {
  if (!qEnvironmentVariableIsSet(kFramedChild)) GTEST_SKIP() << "runs on the parent's X server only";
  qtApp();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  // The window manager may take a moment to announce itself and its work area.
  QThread::msleep(500);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QMainWindow main;
  main.resize(678, 640);
  main.move(area.left() + 300, area.top());
  main.show();
  ASSERT_TRUE(framed(main)) << "the window manager put no frame around the main window";
  ASSERT_GT(main.windowHandle()->frameMargins().top(), 0) << "a title bar above the main window";

  QWidget viewer;
  viewer.resize(900, area.height() * 85 / 100);
  placeOnFirstShow(&viewer);
  viewer.show();
  ASSERT_TRUE(framed(viewer));
  // The window manager may still move the frame it made: its last place counts, however long a
  // loaded machine takes to get there.
  const auto settled = [&] {
    const QRect now = frameOf(viewer);
    return area.contains(now) && now.top() == area.top() && std::abs(now.center().x() - frameOf(main).center().x()) <= 1;
  };
  (void)pellumo::testing::TestPeer::waitFor(settled, 20000);
  QGuiApplication::primaryScreen()->grabWindow(0).save(galleryDir() + QStringLiteral("/window_placement_x11_tall_window.png"));
  const QRect frame = frameOf(viewer);
  EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                    << frame.height() << " outside the work area " << area.width() << "x" << area.height();
  EXPECT_EQ(frame.top(), area.top()) << "as high as it can stand: centred on the main window it would reach above";
  EXPECT_NEAR(frame.center().x(), frameOf(main).center().x(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
