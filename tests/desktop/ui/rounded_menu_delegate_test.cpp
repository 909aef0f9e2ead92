/*
 * Drives a list's item delegate through selection, hover and painting, and reads back its progress
 * values and pixels. The fixture shows a list of four rows, the last one disabled, and installs
 * the delegate on it. No events are processed after that, so the tests advance the fades
 * themselves with step(), and moveTo() hands mouse moves straight to the viewport. Tests that look
 * at an end state call settle() first.
 */
#include "desktop/ui/rounded_menu_delegate.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>

#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class RoundedMenuDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    for (const char* text : {"One", "Two", "Three", "Four"}) list.addItem(QString::fromLatin1(text));
    list.item(3)->setFlags(list.item(3)->flags() & ~Qt::ItemIsEnabled);
    list.setPalette(applyThemePalette(themeColor(false)));
    list.resize(200, 160);
    delegate = new RoundedMenuDelegate(&list);
    list.show();
    // Lets the list show and lay out its rows, whose rectangles moveTo() and the painting test
    // rely on.
    QCoreApplication::processEvents();
  }
  void settle() {
    // The limit of 50 steps turns an animation that never ends into a failed check instead of a
    // hang.
    for (int i = 0; i < 50 && delegate->isAnimating(); ++i) delegate->step();
  }
  void moveTo(int row) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
  }
  QModelIndex index(int row) { return list.model()->index(row, 0); }

  // Members are built in the order they are declared, and a QWidget built before the QApplication
  // aborts the program, so this must stay above the list.
  QApplication& app_ = test::qtApp();  // before any widget member
  QListWidget list;
  RoundedMenuDelegate* delegate = nullptr;
};

TEST_F(RoundedMenuDelegateTest, SetsItselfUpOnTheList) {
  EXPECT_EQ(list.itemDelegate(), delegate);
  EXPECT_TRUE(list.hasMouseTracking());
  EXPECT_TRUE(list.viewport()->hasMouseTracking());
}

TEST_F(RoundedMenuDelegateTest, SelectionFadesInOverEightTicks) {
  list.setCurrentRow(1);
  EXPECT_TRUE(delegate->isAnimating());
  int ticks = 0;
  while (delegate->isAnimating() && ticks < 50) {
    delegate->step();
    ++ticks;
  }
  // 120 / 16 is 7.5: seven ticks reach only 112 ms, so the eighth completes the fade.
  EXPECT_EQ(ticks, 8);  // 120 ms of 16 ms ticks
  EXPECT_DOUBLE_EQ(delegate->selectionProgress(index(1)), 1.0);
  EXPECT_DOUBLE_EQ(delegate->selectionProgress(index(0)), 0.0);
}

TEST_F(RoundedMenuDelegateTest, HoverMovesFromRowToRowAndLeavesDisabledRowsAlone) {
  moveTo(0);
  EXPECT_EQ(delegate->hoveredIndex().row(), 0);
  settle();
  EXPECT_DOUBLE_EQ(delegate->hoverProgress(index(0)), 1.0);
  moveTo(1);
  delegate->step();
  // One tick is 16 / 120 = 2/15 of the fade, so the row left behind drops to about 0.867 while the
  // new one rises to about 0.133.
  EXPECT_NEAR(delegate->hoverProgress(index(0)), 1.0 - 2.0 / 15.0, 1e-9);
  EXPECT_NEAR(delegate->hoverProgress(index(1)), 2.0 / 15.0, 1e-9);
  moveTo(3);  // disabled: no hover anywhere
  EXPECT_FALSE(delegate->hoveredIndex().isValid());
  settle();
  EXPECT_DOUBLE_EQ(delegate->hoverProgress(index(1)), 0.0);
  // An enabled row is hovered again first, so that the leave event has something to clear.
  moveTo(2);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(list.viewport(), &leave);
  EXPECT_FALSE(delegate->hoveredIndex().isValid());
}

TEST_F(RoundedMenuDelegateTest, PaintsTheRoundedFillInsteadOfTheStylesSelection) {
  list.setCurrentRow(1);
  settle();
  const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRect row = list.visualItemRect(list.item(1));
  const ThemePalette t = themeColor(false);
  EXPECT_EQ(QColor(image.pixel(row.right() - 20, row.center().y())), t.brandLight);
  // The 8 px margins keep the list's own background; the style draws no highlight there.
  EXPECT_EQ(QColor(image.pixel(row.left() + 3, row.center().y())), t.bgCard);
  EXPECT_EQ(QColor(image.pixel(row.right() - 20, list.visualItemRect(list.item(0)).center().y())), t.bgCard);
}

}  // namespace
}  // namespace pellumo::desktop
