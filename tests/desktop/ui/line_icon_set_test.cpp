#include "desktop/ui/line_icon_set.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "desktop/ui/line_icons.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

const QColor kInk(30, 90, 200);

class LineIconSetTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

QImage icon(int id, int size, bool filled = false, qreal dpr = 1.0, const QColor& color = kInk) {
  return renderLineIcon(id, size, color, dpr, filled).toImage().convertToFormat(QImage::Format_ARGB32);
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

int opaquePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  return n;
}

// Largest alpha difference between two same-sized images.
int maxAlphaDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) worst = std::max(worst, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
  return worst;
}

// Share of pixels that are covered in both masks among those covered in either (intersection over union).
double overlap(const QImage& a, const QImage& b, int threshold = 128) {
  int both = 0, either = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const bool ia = qAlpha(a.pixel(x, y)) >= threshold;
      const bool ib = qAlpha(b.pixel(x, y)) >= threshold;
      both += (ia && ib) ? 1 : 0;
      either += (ia || ib) ? 1 : 0;
    }
  return either == 0 ? 1.0 : double(both) / either;
}

TEST_F(LineIconSetTest, MirroredPairsAreMirrorImagesAboutTheCentre) {
  for (auto [id, mirror] : {std::pair{45, 46}, std::pair{65, 66}}) {
    for (qreal dpr : {1.0, 2.0}) {
      SCOPED_TRACE(id);
      const QImage original = icon(id, 24, false, dpr);
      const QImage flipped = icon(mirror, 24, false, dpr).mirrored(true, false);
      EXPECT_LE(maxAlphaDifference(original, flipped), 2);
      EXPECT_GT(opaquePixels(original), 20);
      // And they really differ from each other unflipped.
      EXPECT_GT(maxAlphaDifference(original, icon(mirror, 24, false, dpr)), 200);
    }
  }
}

TEST_F(LineIconSetTest, RaisedCubeIsTheWideCubeMovedUpOneAndAHalfUnits) {
  // At 48 px a grid unit is 2 px, so 1.5 units are exactly 3 pixels.
  for (bool filled : {false, true}) {
    const QImage wide = icon(68, 48, filled);
    const QImage raised = icon(69, 48, filled);
    const QImage shifted = wide.copy(0, 3, 48, 48);
    EXPECT_LE(maxAlphaDifference(raised, shifted), 1) << filled;
  }
}

TEST_F(LineIconSetTest, HangUpIsTheHandsetRotatedBy135Degrees) {
  const int size = 96;
  const QImage handset = icon(55, size);
  QImage rotated(size, size, QImage::Format_ARGB32_Premultiplied);
  rotated.fill(Qt::transparent);
  QPainter p(&rotated);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.translate(size / 2.0, size / 2.0);
  p.rotate(135);
  p.translate(-size / 2.0, -size / 2.0);
  p.drawImage(0, 0, handset);
  p.end();
  const QImage hangUp = icon(57, size);
  EXPECT_GT(overlap(hangUp, rotated.convertToFormat(QImage::Format_ARGB32)), 0.85);
  EXPECT_LT(overlap(hangUp, handset), 0.5);
}

TEST_F(LineIconSetTest, FilledFormsWithTheirOwnShapes) {
  // Bubble 5: outline is hollow in the middle, filled is the solid round bubble without outline.
  const QImage outline5 = icon(5, 48);
  const QImage filled5 = icon(5, 48, true);
  EXPECT_EQ(alphaAt(outline5, 24, 20), 0);
  EXPECT_EQ(alphaAt(filled5, 24, 20), 255);
  // The round bubble reaches x = 2 units at mid-height, where the outline rectangle starts at 3.
  EXPECT_GT(alphaAt(filled5, 5, 23), 100);
  EXPECT_EQ(alphaAt(outline5, 3, 23), 0);

  // Cube 67 filled: solid hexagon with the three inner edges cut out.
  const QImage cube = icon(67, 48, true);
  EXPECT_EQ(alphaAt(cube, 16, 28), 255);          // left face
  EXPECT_EQ(alphaAt(cube, 32, 28), 255);          // right face
  EXPECT_EQ(alphaAt(cube, 24, 34), 0);            // the cut vertical edge (12, 17)
  EXPECT_EQ(alphaAt(cube, 24, 24), 0);            // the centre where the cuts meet
  EXPECT_EQ(alphaAt(icon(67, 48), 16, 28), 0);    // the outline form is hollow
  // The filled wide cube is not widened: it equals the filled cube.
  EXPECT_LE(maxAlphaDifference(icon(68, 48, true), cube), 0);
}

TEST_F(LineIconSetTest, IconsThatNeverFillLookTheSameFilled) {
  for (int id : {2, 11, 70}) {
    EXPECT_EQ(icon(id, 48, true), icon(id, 48, false)) << id;
  }
}

TEST_F(LineIconSetTest, SpeakerBodyFillsButItsWaveStaysAnOutline) {
  const QImage outline = icon(80, 48);
  const QImage filled = icon(80, 48, true);
  EXPECT_EQ(alphaAt(outline, 20, 24), 0);
  EXPECT_EQ(alphaAt(filled, 20, 24), 255);
  // Inside the wave arc's ellipse, right of the speaker: empty in both.
  EXPECT_EQ(alphaAt(outline, 34, 24), 0);
  EXPECT_EQ(alphaAt(filled, 34, 24), 0);
  EXPECT_GT(alphaAt(filled, 39, 24), 100);  // the arc itself at (19.5, 12)
}

TEST_F(LineIconSetTest, MutedBellClapperUsesTheCallersPenWidth) {
  // At 240 px a unit is 10 px: the clapper dot at (12, 22.7) has radius 9 px with pen 1.8, 8 px with 1.6.
  const QImage bell = icon(0, 240);
  EXPECT_GT(alphaAt(bell, 120, 235), 150);
  EXPECT_EQ(alphaAt(bell, 120, 239), 0);
}

TEST_F(LineIconSetTest, FitIconHasItsFourCornerMarks) {
  const QImage fit = icon(43, 240);
  for (auto [x, y] : {std::pair{40, 40}, std::pair{200, 40}, std::pair{200, 200}, std::pair{40, 200}}) {
    EXPECT_EQ(alphaAt(fit, x, y), 255) << x << "," << y;
  }
  EXPECT_EQ(alphaAt(fit, 120, 40), 0);
  EXPECT_EQ(alphaAt(fit, 120, 120), 0);
}

TEST_F(LineIconSetTest, StarAndSunKeepTheirComputedPoints) {
  const QImage star = icon(8, 240);
  EXPECT_GT(alphaAt(star, 120, 40), 100);   // top point (12, 3.8)
  EXPECT_EQ(alphaAt(star, 120, 128), 0);    // hollow centre
  const QImage sun = icon(75, 240);
  EXPECT_GT(alphaAt(sun, 192, 120), 200);   // first ray at 3 o'clock
  EXPECT_GT(alphaAt(sun, 120, 192), 200);   // the ray at 6 o'clock
  EXPECT_EQ(alphaAt(sun, 120, 80), 0);      // between the two circles
}

TEST_F(LineIconSetTest, PaintLineIconLeavesThePainterAsItWas) {
  QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QPen pen(Qt::red, 1.8);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  for (int id = 0; id < kLineIconCount; ++id) {
    paintLineIcon(p, id);
    EXPECT_EQ(p.pen(), pen) << id;
    EXPECT_EQ(p.brush().style(), Qt::NoBrush) << id;
    EXPECT_TRUE(p.transform().isIdentity()) << id;
    EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_SourceOver) << id;
  }
}

}  // namespace
}  // namespace pellumo::desktop
