/*
 * Exercises the scroll bar laid over a list: where it sits, how it mirrors the list's own vertical
 * bar, when it fades and what it paints. A test installs the bar on a list of fifty rows and,
 * where layout matters, shows the list and lets events run so that geometry and range are settled.
 * It then moves the native bar, whose changes reach the overlay, or acts on the overlay directly.
 * Fades are advanced by calling fadeStep() in a loop, so their length is counted in steps and not
 * measured in time.
 */
#include "desktop/ui/overlay_scroll_bar.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QListWidget>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class OverlayScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // Fifty rows are far taller than the 150 pixels given below, so there is a range to scroll.
    for (int i = 0; i < 50; ++i) list.addItem(QStringLiteral("row %1").arg(i));
    list.resize(200, 150);
  }
  void showList() {
    list.show();
    QCoreApplication::processEvents();
  }
  // Members are built in order and before SetUp(), whose own qtApp() call would come too late: a
  // QWidget needs the QApplication first.
  QApplication& app_ = test::qtApp();  // before any widget member
  QListWidget list;
};

// Format_ARGB32 is not premultiplied, so a white thumb at alpha 77 reads as 255, 255, 255 and not
// as white scaled down by its alpha.
QImage thumbImage(OverlayScrollBar* bar) { return bar->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

TEST_F(OverlayScrollBarTest, InstallingTwiceReturnsTheFirstBar) {
  OverlayScrollBar* first = installOverlayScrollBar(&list, 64);
  OverlayScrollBar* second = installOverlayScrollBar(&list, 77);
  EXPECT_EQ(first, second);
  // The second call's 77 is dropped: the bar keeps the alpha of its first installation.
  EXPECT_EQ(first->thumbAlpha(), 64);
  EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  showList();
  list.verticalScrollBar()->setValue(7);
  EXPECT_EQ(first->value(), 7);  // one connection: a second would not break this, but no double bar exists
  EXPECT_EQ(list.findChildren<OverlayScrollBar*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(OverlayScrollBarTest, SitsTwoPixelsInsideTheViewportEdgeAndFollowsResizes) {
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 77);
  showList();
  ASSERT_TRUE(bar->isVisible());
  // A wider list keeps its scroll range: only the viewport's new edge can move the bar.
  for (QSize size : {QSize(200, 150), QSize(320, 150), QSize(320, 260), QSize(240, 260)}) {
    list.resize(size);
    QCoreApplication::processEvents();
    const QRect viewport = list.viewport()->geometry();
    // QRect::right() is the last column inside the rectangle: with the viewport's at 199, the bar,
    // 8 wide, covers columns 190 to 197.
    EXPECT_EQ(bar->geometry().right(), viewport.right() - 2) << size.width() << " x " << size.height();
    EXPECT_EQ(bar->width(), 8);
    EXPECT_EQ(bar->geometry().top(), viewport.top());
    EXPECT_EQ(bar->height(), viewport.height());
  }
}

// In a right-to-left page the bar sits at the left edge, where Qt puts its own bars there.
TEST_F(OverlayScrollBarTest, SitsAtTheLeftEdgeOfARightToLeftArea) {
  list.setLayoutDirection(Qt::RightToLeft);
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 77);
  showList();
  ASSERT_TRUE(bar->isVisible());
  for (QSize size : {QSize(200, 150), QSize(320, 150)}) {
    list.resize(size);
    QCoreApplication::processEvents();
    const QRect viewport = list.viewport()->geometry();
    EXPECT_EQ(bar->geometry().left(), viewport.left() + 2) << size.width();
    EXPECT_EQ(bar->width(), 8);
    EXPECT_EQ(bar->height(), viewport.height());
  }
}

TEST_F(OverlayScrollBarTest, FollowsTheNativeBarBothWaysAndHidesWhenContentFits) {
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 77);
  showList();
  QScrollBar* native = list.verticalScrollBar();
  EXPECT_EQ(bar->maximum(), native->maximum());
  EXPECT_EQ(bar->pageStep(), native->pageStep());
  // Each direction is tested with a new value, 10 and then 20, since setting a value already held
  // would signal no change.
  native->setValue(10);
  EXPECT_EQ(bar->value(), 10);
  bar->setValue(20);
  EXPECT_EQ(native->value(), 20);
  while (list.count() > 2) delete list.takeItem(0);
  // The list lays out its remaining rows from the event loop, so its range shrinks and the bar
  // hides only once events have run.
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(OverlayScrollBarTest, AutoHideFadesInOnScrollAndOutAfterTheDelay) {
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 64);
  bar->setAutoHide(true);
  showList();
  EXPECT_DOUBLE_EQ(bar->opacity(), 0.0);
  // While faded out the bar must not take clicks meant for the rows beneath it.
  EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));

  list.verticalScrollBar()->setValue(5);  // the area scrolled: wake up
  EXPECT_FALSE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_DOUBLE_EQ(bar->targetOpacity(), 1.0);
  EXPECT_TRUE(bar->isFading());
  EXPECT_TRUE(bar->isHideDelayRunning());
  int steps = 0;
  // The cap of 100 ends the loop if a fade never finishes, and the step count below then fails.
  while (bar->isFading() && steps < 100) {
    bar->fadeStep();
    ++steps;
  }
  // 150 / 16 is 9.4, so the tenth tick is the one that completes the fade.
  EXPECT_EQ(steps, 10);  // 150 ms of 16 ms ticks
  EXPECT_DOUBLE_EQ(bar->opacity(), 1.0);

  bar->fadeOut();  // the 900 ms delay ran out
  steps = 0;
  while (bar->isFading() && steps < 100) {
    bar->fadeStep();
    ++steps;
  }
  EXPECT_EQ(steps, 10);
  EXPECT_DOUBLE_EQ(bar->opacity(), 0.0);
  EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));  // clicks pass through
}

TEST_F(OverlayScrollBarTest, HoverKeepsTheBarShown) {
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 64);
  bar->setAutoHide(true);
  showList();
  list.verticalScrollBar()->setValue(3);
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QCoreApplication::sendEvent(bar, &enter);
  EXPECT_FALSE(bar->isHideDelayRunning());
  // Marks the pointer as resting on the bar, so that the scroll below meets a hovered bar wherever
  // the real pointer is.
  bar->setAttribute(Qt::WA_UnderMouse, true);
  list.verticalScrollBar()->setValue(8);  // wheel while the pointer rests on the bar
  EXPECT_FALSE(bar->isHideDelayRunning());
  QEvent leave(QEvent::Leave);
  // Cleared before the event goes out, so the bar no longer counts as hovered when it handles the
  // leave and can start its delay.
  bar->setAttribute(Qt::WA_UnderMouse, false);
  QCoreApplication::sendEvent(bar, &leave);
  EXPECT_TRUE(bar->isHideDelayRunning());
}

TEST_F(OverlayScrollBarTest, ThumbIsBlackOnLightAndWhiteOnDarkWindows) {
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 77);
  showList();
  struct Case {
    // The two values sit on either side of the switch: 128 still counts as light, 127 is the first
    // dark one.
    int lightness;
    QRgb rgb;
  } cases[] = {{128, qRgb(0, 0, 0)}, {127, qRgb(255, 255, 255)}};
  for (const Case& c : cases) {
    QPalette palette = list.palette();
    palette.setColor(QPalette::Window, QColor::fromHsl(0, 0, c.lightness));
    list.setPalette(palette);
    const QImage image = thumbImage(bar);
    // Column 4 is in the middle of the 8-pixel bar.
    int top = 0;  // the thumb's first row (the style may keep room for arrows above it)
    while (top < image.height() && qAlpha(image.pixel(4, top)) == 0) ++top;
    // The list is at its top, so the thumb has to start in the upper half. This also stops the
    // test when the scan ran to the bottom without finding a thumb.
    ASSERT_LT(top + 6, image.height() / 2) << c.lightness;
    const QRgb px = image.pixel(4, top + 6);
    EXPECT_EQ(qAlpha(px), 77) << c.lightness;
    // The mask leaves the alpha out: qRgb() sets it to 255, while the thumb's own was checked
    // above.
    EXPECT_EQ(px & 0xFFFFFF, c.rgb & 0xFFFFFF) << c.lightness;
    EXPECT_EQ(qAlpha(image.pixel(4, image.height() - 3)), 0);  // below the thumb: nothing
  }
}

TEST_F(OverlayScrollBarTest, AutoHideOffKeepsFullOpacity) {
  OverlayScrollBar* bar = installOverlayScrollBar(&list, 77);
  bar->setAutoHide(true);
  // Auto-hide has just made the bar transparent to the mouse and to the eye. Switching it off has
  // to undo both at once, without a fade.
  bar->setAutoHide(false);
  EXPECT_DOUBLE_EQ(bar->opacity(), 1.0);
  EXPECT_FALSE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
  list.verticalScrollBar()->setValue(4);
  EXPECT_FALSE(bar->isFading());
  EXPECT_FALSE(bar->isHideDelayRunning());
}

}  // namespace
}  // namespace pellumo::desktop
