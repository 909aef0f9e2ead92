/*
 * Checks that an outline drawn through EdgePicture looks like the same outline painted directly,
 * that it is painted again only when an input changes, and that it keeps the screen's resolution.
 * Each test gives prepare() a region, a pixel ratio, a key rectangle, a variant and a painting
 * callback, and then lets draw() put the result on a QImage. Reading pixels back, or counting
 * callbacks, tells the outcome.
 */
#include "desktop/ui/edge_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cstdlib>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// A soft outline of five faint layers round a rounded panel, as the main window paints it.
void paintOutline(QPainter& painter, const QRect& panel) {
  painter.setRenderHint(QPainter::Antialiasing);
  // The radius grows by the same margin as the rectangle, so the curves of all layers share their
  // centres. With alpha 1 of 255 each layer is barely visible, which makes rounding matter in the
  // comparison.
  for (const qreal m : {2.0, 1.0, 1.0, 0.5}) {
    QPainterPath path;
    path.addRoundedRect(QRectF(panel).adjusted(-m, -m, m, m), 13 + m, 13 + m);
    painter.fillPath(path, QColor(0, 0, 0, 1));
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(panel).adjusted(-6, -6, 6, 6), 19, 19);
  painter.fillPath(path, QColor(40, 90, 200, 60));
}

QImage background() {
  QImage image(QSize(320, 240), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xE4, 0xE3, 0xE2));
  return image;
}

// The largest gap in red, green or blue over the pixels of `where`; alpha is not compared, and an
// empty region gives 0.
int largestDifference(const QImage& a, const QImage& b, const QRegion& where) {
  int largest = 0;
  for (const QRect& piece : where) {
    for (int y = piece.top(); y <= piece.bottom(); ++y) {
      for (int x = piece.left(); x <= piece.right(); ++x) {
        const QRgb p = a.pixel(x, y);
        const QRgb q = b.pixel(x, y);
        largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                            std::abs(qBlue(p) - qBlue(q))});
      }
    }
  }
  return largest;
}

TEST(EdgePicture, DrawsAroundTheCoveredWidgetWhatDirectFillsWouldShow) {
  test::qtApp();
  const QRect panel(40, 30, 220, 170);
  QImage direct = background();
  {
    QPainter painter(&direct);
    paintOutline(painter, panel);
  }
  QImage drawn = background();
  // The outline's fills also tint the panel's inside in `direct`, so the two images are compared
  // only within this region.
  const QRegion shown = EdgePicture::around(drawn.rect(), panel, 16);
  EdgePicture picture;
  picture.prepare(shown, 1.0, panel, 0, [&](QPainter& painter) { paintOutline(painter, panel); });
  {
    QPainter painter(&drawn);
    picture.draw(painter, QRegion(drawn.rect()));
  }
  // The rounded corners and the panel's edge line are drawn, its inside is left alone.
  EXPECT_TRUE(shown.contains(QPoint(panel.left() + 3, panel.top() + 3)));
  EXPECT_TRUE(shown.contains(QPoint(panel.left(), panel.center().y())));
  EXPECT_FALSE(shown.contains(QPoint(panel.left() + 1, panel.center().y())));
  EXPECT_FALSE(shown.contains(panel.center()));
  EXPECT_EQ(drawn.pixel(panel.center()), background().pixel(0, 0));
  // Three pixels outside the panel only the widest layer reaches: red goes from 228 to about 184.
  // This shows that the comparison below is not between two blank backgrounds.
  EXPECT_NE(direct.pixel(panel.left() - 3, panel.center().y()), background().pixel(0, 0));
  // One step per channel is allowed for rounding in the blending.
  EXPECT_LE(largestDifference(direct, drawn, shown), 1);
}

TEST(EdgePicture, PaintsAgainOnlyWhenItsAreaRatioOrKeyChange) {
  test::qtApp();
  int paints = 0;
  EdgePicture picture;
  const auto prepare = [&](const QRect& area, qreal ratio, const QRect& key, int variant) {
    picture.prepare(QRegion(area), ratio, key, variant, [&](QPainter&) { ++paints; });
  };
  const QRect area(0, 0, 100, 80);
  const QRect key(10, 10, 60, 40);
  prepare(area, 1.0, key, 0);
  prepare(area, 1.0, key, 0);
  EXPECT_EQ(paints, 1);
  prepare(area, 1.0, key, 1);  // another theme
  prepare(area, 1.0, key.adjusted(0, 0, 0, 1), 1);
  // Each call keeps the changes made before it, so it differs from the previous call in one
  // argument only.
  prepare(area.adjusted(0, 0, 10, 0), 1.0, key.adjusted(0, 0, 0, 1), 1);
  prepare(area.adjusted(0, 0, 10, 0), 2.0, key.adjusted(0, 0, 0, 1), 1);
  // One paint for the first call, none for its repeat, and one each for the new variant, key, area
  // and ratio.
  EXPECT_EQ(paints, 5);
  // Nothing shows: no paint, and drawing does nothing.
  prepare(QRect(), 1.0, key, 1);
  EXPECT_EQ(paints, 5);
  QImage target = background();
  QPainter painter(&target);
  picture.draw(painter, QRegion(target.rect()));
  painter.end();
  EXPECT_EQ(target, background());
}

TEST(EdgePicture, KeepsThePixelRatioOfTheScreen) {
  test::qtApp();
  const QRect panel(20, 20, 100, 60);
  QImage target(QSize(280, 200), QImage::Format_ARGB32_Premultiplied);
  // From here on painter coordinates are logical: the 280 × 200 pixels span 140 × 100 units, while
  // pixel() still counts device pixels.
  target.setDevicePixelRatio(2.0);
  target.fill(Qt::white);
  EdgePicture picture;
  picture.prepare(EdgePicture::around(QRect(0, 0, 140, 100), panel, 4), 2.0, panel, 0, [&](QPainter& painter) {
    // The left edge lies at 20 − 0.5 = 19.5 logical, which is device column 39 at ratio 2; a
    // picture kept at ratio 1 could not end exactly there.
    painter.fillRect(QRectF(panel).adjusted(-0.5, -0.5, 0.5, 0.5), Qt::black);
  });
  QPainter painter(&target);
  picture.draw(painter, QRegion(0, 0, 140, 100));
  painter.end();
  // Half a logical pixel outside the panel is one device pixel, drawn at full resolution.
  EXPECT_EQ(target.pixel(39, 60), qRgb(0, 0, 0));
  EXPECT_EQ(target.pixel(38, 60), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(120, 80), qRgb(255, 255, 255));  // inside, left alone
}

}  // namespace
}  // namespace pellumo::desktop
