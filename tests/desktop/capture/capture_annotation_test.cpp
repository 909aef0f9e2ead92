#include "desktop/capture/capture_annotation.h"

#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

CaptureAnnotation mark(int kind, QList<QPointF> points, const QString& text = QString()) {
  return CaptureAnnotation{kind, Qt::red, std::move(points), text, QImage()};
}

TEST(CaptureAnnotation, DrawableRules) {
  struct Case {
    const char* what;
    CaptureAnnotation a;
    bool drawable;
  };
  const Case cases[] = {
      {"none", mark(AnnotationKind::None, {{0, 0}, {9, 9}}), false},
      {"unknown kind", mark(7, {{0, 0}, {9, 9}}), false},
      {"rect click", mark(AnnotationKind::Rect, {{5, 5}, {5, 5}}), false},
      {"rect 1x1 drag", mark(AnnotationKind::Rect, {{5, 5}, {6, 6}}), true},
      {"ellipse flat", mark(AnnotationKind::Ellipse, {{5, 5}, {30, 5}}), false},
      {"mosaic one point", mark(AnnotationKind::Mosaic, {{5, 5}}), false},
      {"mosaic backwards", mark(AnnotationKind::Mosaic, {{20, 20}, {5, 5}}), true},
      {"arrow tip on tail", mark(AnnotationKind::Arrow, {{5, 5}, {5, 5}}), false},
      {"arrow 1 px", mark(AnnotationKind::Arrow, {{5, 5}, {6, 5}}), true},
      {"pen click", mark(AnnotationKind::Pen, {{5, 5}, {5, 5}}), true},
      {"pen one point", mark(AnnotationKind::Pen, {{5, 5}}), false},
      {"text spaces", mark(AnnotationKind::Text, {{5, 5}}, QStringLiteral("   ")), false},
      {"text", mark(AnnotationKind::Text, {{5, 5}}, QStringLiteral(" hi ")), true},
      {"text no point", mark(AnnotationKind::Text, {}, QStringLiteral("hi")), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDrawable(c.a), c.drawable) << c.what;
}

TEST(CaptureAnnotation, ArrowHeadWingsSitAtTheHeadLengthBehindTheTip) {
  const QPolygonF head = arrowHead(QPointF(0, 0), QPointF(100, 0), 14);
  ASSERT_EQ(head.size(), 3);
  EXPECT_EQ(head.at(0), QPointF(100, 0));
  const double spread = M_PI / 7.0;
  EXPECT_NEAR(head.at(1).x(), 100 - 14 * std::cos(spread), 1e-9);
  EXPECT_NEAR(head.at(1).y(), 14 * std::sin(spread), 1e-9);
  EXPECT_NEAR(head.at(2).y(), -14 * std::sin(spread), 1e-9);
  // A one-pixel arrow still gets its full head.
  const QPolygonF tiny = arrowHead(QPointF(5, 5), QPointF(6, 5), 14);
  EXPECT_NEAR(QLineF(tiny.at(0), tiny.at(1)).length(), 14, 1e-9);
}

TEST(CaptureAnnotation, ScaleRectRoundsEveryEdgeHalfAwayFromZero) {
  struct Case {
    QRect in;
    double dpr;
    QRect out;
  };
  const Case cases[] = {
      {{10, 10, 100, 50}, 2.0, {20, 20, 200, 100}},
      {{1, 1, 3, 3}, 1.5, {2, 2, 5, 5}},    // 1.5 -> 2, 4.5 -> 5
      {{-1, 0, 1, 1}, 1.5, {-2, 0, 2, 2}},  // -1.5 -> -2
      {{3, 3, 7, 7}, 1.25, {4, 4, 9, 9}},   // 3.75 -> 4, 8.75 -> 9
      {{0, 0, 0, 0}, 2.0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(scaleRect(c.in, c.dpr), c.out) << c.dpr;
}

// A picture whose every pixel differs, so flat blocks can be counted.
QPixmap gradientPixmap(QSize size, double dpr) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 3) % 256));
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

int distinctRuns(const QImage& image, bool across) {
  int runs = 1;
  const int n = across ? image.width() : image.height();
  for (int i = 1; i < n; ++i) {
    const QRgb a = across ? image.pixel(i - 1, 0) : image.pixel(0, i - 1);
    const QRgb b = across ? image.pixel(i, 0) : image.pixel(0, i);
    if (a != b) ++runs;
  }
  return runs;
}

TEST(CaptureAnnotation, MosaicBlocksTenByForty) {
  test::qtApp();
  const QPixmap source = gradientPixmap(QSize(100, 100), 1.0);
  const QImage blocks = mosaicImage(mark(AnnotationKind::Mosaic, {{10, 10}, {20, 50}}), source);
  ASSERT_EQ(blocks.size(), QSize(10, 40));
  EXPECT_EQ(distinctRuns(blocks, true), 1);
  EXPECT_EQ(distinctRuns(blocks, false), 5);
}

TEST(CaptureAnnotation, MosaicAtRatioTwoCopiesDevicePixelsWithLogicalBlocks) {
  test::qtApp();
  const QPixmap source = gradientPixmap(QSize(200, 200), 2.0);
  const QImage blocks = mosaicImage(mark(AnnotationKind::Mosaic, {{10, 10}, {50, 50}}), source);
  ASSERT_EQ(blocks.size(), QSize(80, 80));
  EXPECT_EQ(distinctRuns(blocks, true), 5);  // 40 logical px / 8
  EXPECT_EQ(distinctRuns(blocks, false), 5);
}

TEST(CaptureAnnotation, MosaicCoversAnEarlierRectangleAndCachedBlocksPaintTheSame) {
  test::qtApp();
  const QPixmap source = gradientPixmap(QSize(120, 120), 1.0);
  CaptureAnnotation red = mark(AnnotationKind::Rect, {{20, 20}, {80, 80}});
  CaptureAnnotation mosaic = mark(AnnotationKind::Mosaic, {{10, 10}, {90, 90}});
  QImage live(120, 120, QImage::Format_RGB32);
  {
    QPainter painter(&live);
    painter.drawPixmap(0, 0, source);
    paintAnnotation(painter, red, source);
    paintAnnotation(painter, mosaic, source);
  }
  EXPECT_NE(live.pixelColor(20, 50), QColor(Qt::red));
  prepareMosaic(mosaic, source);
  ASSERT_FALSE(mosaic.mosaicBlocks.isNull());
  QImage cached(120, 120, QImage::Format_RGB32);
  {
    QPainter painter(&cached);
    painter.drawPixmap(0, 0, source);
    paintAnnotation(painter, red, source);
    paintAnnotation(painter, mosaic, source);
  }
  EXPECT_EQ(live, cached);
}

TEST(CaptureAnnotation, PaletteOrder) {
  const QList<QColor>& palette = capturePalette();
  ASSERT_EQ(palette.size(), 6);
  EXPECT_EQ(palette.first().name(), QStringLiteral("#fa5151"));
  EXPECT_EQ(palette.last().name(), QStringLiteral("#000000"));
}

}  // namespace
}  // namespace pellumo::desktop
