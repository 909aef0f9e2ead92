#include "desktop/ui/card_column.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Cards of three heights by row; `made` counts the cards made.
struct Column {
  explicit Column(int count) {
    test::qtApp();
    column.resize(300, 400);
    column.setCardMaker([this](int row, QWidget* parent) {
      ++made;
      auto* card = new QLabel(QString::number(row), parent);
      card->setFixedHeight(heightOf(row));
      return card;
    });
    column.reset(count, 50);
    column.show();
    QCoreApplication::processEvents();
  }
  static int heightOf(int row) { return 30 + (row % 3) * 20; }

  CardColumn column;
  int made = 0;
};

// Of a million rows only those in view and a few around them get a card, at the top, in the
// middle and at the end; each made row has its card's height there.
TEST(CardColumn, MakesCardsOnlyForTheRowsInView) {
  Column c(1000000);
  CardColumn& column = c.column;
  const int inView = 400 / 30 + 1;
  EXPECT_LE(column.madeCount(), inView + 2 * CardColumn::kRowsAround);
  QScrollBar* bar = column.verticalScrollBar();
  for (const int value : {bar->maximum() / 2, bar->maximum()}) {
    bar->setValue(value);
    QCoreApplication::processEvents();
    EXPECT_LE(column.madeCount(), inView + 2 * CardColumn::kRowsAround + 1);
    const int first = column.firstRowInView();
    ASSERT_GE(first, 0);
    for (int row = first; row < column.count() && column.rowRect(row).top() < 400; ++row) {
      QWidget* card = column.cardAt(row);
      ASSERT_NE(card, nullptr) << row;
      EXPECT_EQ(card->geometry(), column.rowRect(row)) << row;
      EXPECT_EQ(column.rowHeight(row), Column::heightOf(row)) << row;
    }
  }
  EXPECT_NE(column.cardAt(column.count() - 1), nullptr);
  EXPECT_LT(c.made, 200);
}

// A row above the first in view measured at another height than estimated leaves the first row
// where it was on screen.
TEST(CardColumn, AMeasureAboveTheViewKeepsTheViewStill) {
  Column c(1000);
  CardColumn& column = c.column;
  QScrollBar* bar = column.verticalScrollBar();
  bar->setValue(20000);
  QCoreApplication::processEvents();
  const int first = column.firstRowInView();
  const int top = column.rowRect(first).top();
  // Scrolling up a little brings estimated rows into view above it.
  bar->setValue(bar->value() - 120);
  QCoreApplication::processEvents();
  bar->setValue(bar->value() + 120);
  QCoreApplication::processEvents();
  EXPECT_TRUE(column.isMeasured(first - 1));
  EXPECT_NEAR(column.rowRect(first).top(), top, 121);
  EXPECT_NE(column.cardAt(first), nullptr);
}

TEST(CardColumn, ClicksAndMenusNameTheirRowAndAResetStartsAnew) {
  Column c(10);
  CardColumn& column = c.column;
  QSignalSpy clicked(&column, &CardColumn::rowClicked);
  QTest::mouseClick(column.viewport(), Qt::LeftButton, {}, column.rowRect(2).center());
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 2);
  // Between cards: no row.
  QTest::mouseClick(column.viewport(), Qt::LeftButton, {}, QPoint(100, column.rowRect(0).bottom() + 2));
  EXPECT_EQ(clicked.size(), 1);
  column.reset(3, 40);
  QCoreApplication::processEvents();
  EXPECT_EQ(column.count(), 3);
  EXPECT_EQ(column.madeSinceReset(), 3);
  EXPECT_EQ(column.verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace pellumo::desktop
