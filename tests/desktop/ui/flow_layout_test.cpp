/*
 * Checks a layout that places widgets in rows and starts a new row when the next one would not
 * fit. Fixed-size boxes go in, a width or rectangle is given, and the resulting geometries and
 * heights are compared with sums worked out by hand from box sizes, spacings and margins.
 * Measuring with heightForWidth and placing with setGeometry are checked against the same numbers,
 * because both have to break rows at the same points.
 */
#include "desktop/ui/flow_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// The minimum is half the hint, so a test can tell which of the two the layout used: a 50x20 box
// has a minimum of 25x10.
class Box : public QWidget {
 public:
  Box(QSize hint, QWidget* parent) : QWidget(parent), hint_(hint) {}
  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return hint_ / 2; }

 private:
  QSize hint_;
};

class FlowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }

  // The boxes are children of the parent widget, which deletes them, and come back in the order in
  // which they were added.
  std::vector<Box*> fill(FlowLayout* layout, QWidget* parent, int n, QSize hint) {
    std::vector<Box*> boxes;
    for (int i = 0; i < n; ++i) {
      boxes.push_back(new Box(hint, parent));
      layout->addWidget(boxes.back());
    }
    return boxes;
  }
};

TEST_F(FlowLayoutTest, EmptyLayoutMeasuresOnlyItsMargins) {
  QWidget host;
  FlowLayout layout(nullptr, 8, 8);
  EXPECT_EQ(layout.contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(layout.heightForWidth(100), 0);
  // With no items the minimum starts from an invalid QSize of (-1, -1) and the margins are added
  // to it. Margins of 3+5 and 4+6 therefore give (7, 9) below, while the size hint is (8, 10).
  EXPECT_EQ(layout.minimumSize(), QSize(-1, -1));
  layout.setContentsMargins(3, 4, 5, 6);
  EXPECT_EQ(layout.heightForWidth(100), 10);
  EXPECT_EQ(layout.minimumSize(), QSize(7, 9));
  EXPECT_EQ(layout.sizeHint(), QSize(8, 10));
  EXPECT_EQ(layout.itemAt(0), nullptr);
  EXPECT_EQ(layout.takeAt(-1), nullptr);
  EXPECT_TRUE(layout.hasHeightForWidth());
  EXPECT_EQ(layout.expandingDirections(), Qt::Orientations());
}

TEST_F(FlowLayoutTest, WrapsWhenTheNextItemWouldPassTheRightEdge) {
  // Three boxes in one row need 3 * 100 + 2 * 10 = 320, and two need 210. Each limit is tried
  // exactly and one pixel short, so an off-by-one in the fit test shows up.
  struct Case {
    int width;
    int rows;
    QPoint third;
  } cases[] = {{320, 1, QPoint(220, 0)}, {319, 2, QPoint(0, 40)}, {210, 2, QPoint(0, 40)}, {209, 3, QPoint(0, 80)}};
  for (const Case& c : cases) {
    QWidget host;
    auto* layout = new FlowLayout(&host, 10, 10);
    auto boxes = fill(layout, &host, 3, QSize(100, 30));
    EXPECT_EQ(layout->heightForWidth(c.width), c.rows * 30 + (c.rows - 1) * 10) << c.width;
    layout->setGeometry(QRect(0, 0, c.width, 200));
    EXPECT_EQ(boxes[0]->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(boxes[2]->geometry().topLeft(), c.third) << c.width;
  }
}

TEST_F(FlowLayoutTest, ItemWiderThanTheRowIsNarrowedAndKeepsItsRow) {
  QWidget host;
  auto* layout = new FlowLayout(&host, 8, 6);
  auto* small = new Box(QSize(40, 20), &host);
  auto* wide = new Box(QSize(500, 30), &host);
  auto* after = new Box(QSize(40, 20), &host);
  layout->addWidget(small);
  layout->addWidget(wide);
  layout->addWidget(after);
  layout->setGeometry(QRect(10, 5, 200, 300));
  EXPECT_EQ(small->geometry(), QRect(10, 5, 40, 20));
  // The rectangle starts at y = 5, so the second row is at 5 + 20 + 6 = 31 and the third at 31 +
  // 30 + 6 = 67. The 500 pixel box is cut to the row's 200.
  EXPECT_EQ(wide->geometry(), QRect(10, 31, 200, 30));
  EXPECT_EQ(after->geometry(), QRect(10, 67, 40, 20));
  EXPECT_EQ(layout->heightForWidth(200), 20 + 6 + 30 + 6 + 20);
}

TEST_F(FlowLayoutTest, HiddenWidgetsTakeNoPlaceAndNoSpacing) {
  QWidget host;
  auto* layout = new FlowLayout(&host, 10, 10);
  auto boxes = fill(layout, &host, 3, QSize(50, 20));
  boxes[1]->hide();
  layout->setGeometry(QRect(0, 0, 300, 100));
  // The third box follows the first after a single gap: 50 + 10 = 60. The hint is one row of the
  // two visible boxes, 50 + 10 + 50 = 110, while the minimum is that of a single box.
  EXPECT_EQ(boxes[2]->geometry().topLeft(), QPoint(60, 0));
  EXPECT_EQ(layout->sizeHint(), QSize(110, 20));
  EXPECT_EQ(layout->minimumSize(), QSize(25, 10));
}

TEST_F(FlowLayoutTest, RightToLeftParentStartsAtTheRightEdge) {
  QWidget host;
  host.setLayoutDirection(Qt::RightToLeft);
  auto* layout = new FlowLayout(&host, 10, 10);
  auto boxes = fill(layout, &host, 3, QSize(100, 30));
  layout->setGeometry(QRect(0, 0, 250, 100));
  // Boxes run leftwards from x = 250 - 100 = 150 to 150 - 10 - 100 = 40. A third would start below
  // 0, so it goes to the next row at y = 40.
  EXPECT_EQ(boxes[0]->geometry(), QRect(150, 0, 100, 30));
  EXPECT_EQ(boxes[1]->geometry(), QRect(40, 0, 100, 30));
  EXPECT_EQ(boxes[2]->geometry(), QRect(150, 40, 100, 30));
}

TEST_F(FlowLayoutTest, HeightForWidthMovesNothing) {
  QWidget host;
  auto* layout = new FlowLayout(&host, 10, 10);
  auto boxes = fill(layout, &host, 4, QSize(60, 20));
  layout->setGeometry(QRect(0, 0, 400, 100));
  std::vector<QRect> before;
  for (Box* b : boxes) before.push_back(b->geometry());
  // A width of 70 holds one 60 pixel box per row, unlike the single row just laid out, so any
  // geometry written while measuring would be noticed.
  EXPECT_EQ(layout->heightForWidth(70), 4 * 20 + 3 * 10);
  for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i]->geometry(), before[i]);
}

TEST_F(FlowLayoutTest, TakeAtHandsTheItemOverAndTheWidgetFollowsItsHeight) {
  QWidget host;
  auto* layout = new FlowLayout(&host, 8, 8);
  fill(layout, &host, 6, QSize(80, 24));
  host.resize(180, 10);
  host.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(layout->count(), 6);
  QLayoutItem* item = layout->takeAt(5);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(layout->count(), 5);
  // takeAt passes ownership of the item to the caller, and a layout item does not own its widget,
  // so both are deleted here. The widget is reached through the item and has to go first.
  delete item->widget();
  delete item;
  // Two boxes fit in 180 (80 + 8 + 80 = 168) and three do not, so the five left take three rows.
  EXPECT_EQ(layout->heightForWidth(180), 3 * 24 + 2 * 8);
}

}  // namespace
}  // namespace pellumo::desktop
