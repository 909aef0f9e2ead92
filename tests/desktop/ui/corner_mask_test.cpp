/*
 * Lays a CornerMask over a host widget and checks where it sits, what it paints and when it hides.
 * The fixture builds window, host, companion and mask afresh for each test. The tests then move,
 * hide or delete those widgets, or switch the mask's palette, and read back geometry or the pixels
 * from maskImage(). Mask and host share position and size, so a pixel in the grabbed image has the
 * same coordinates as in the host.
 */
#include "desktop/ui/corner_mask.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QCoreApplication>

#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class CornerMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    window.resize(300, 200);
    host = new QWidget(&window);
    host->setGeometry(20, 10, 260, 160);
    companion = new QWidget(host);
    companion->setGeometry(100, 0, 160, 160);
    mask = new CornerMask(host, companion);
    window.show();
    QCoreApplication::processEvents();
  }
  // Straight alpha keeps colour and opacity apart: a white pixel of alpha 4 reads as 0xFFFFFF,
  // where premultiplied it would read as 0x040404.
  QImage maskImage() { return mask->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

  QApplication& app_ = test::qtApp();  // before any widget member
  QWidget window;
  QWidget* host = nullptr;
  QWidget* companion = nullptr;
  CornerMask* mask = nullptr;
};

TEST_F(CornerMaskTest, CoversTheHostAndStaysOnTop) {
  EXPECT_EQ(mask->parentWidget(), &window);
  EXPECT_EQ(mask->objectName(), "cornerMask");
  EXPECT_TRUE(mask->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(mask->geometry(), host->geometry());
  host->setGeometry(30, 20, 200, 100);
  EXPECT_EQ(mask->geometry(), QRect(30, 20, 200, 100));
  host->hide();
  EXPECT_TRUE(mask->isHidden());
  // A new child goes to the end of the window's list, above the mask, so showing the host again
  // has to raise the mask.
  auto* sibling = new QWidget(&window);
  sibling->show();
  host->show();
  EXPECT_FALSE(mask->isHidden());
  EXPECT_EQ(window.children().last(), mask);
}

TEST_F(CornerMaskTest, PaintsTheCornersInTheNavigationColourAndLeavesTheMiddleClear) {
  for (bool dark : {false, true}) {
    mask->setPalette(applyThemePalette(themeColor(dark)));
    const QImage image = maskImage();
    EXPECT_EQ(QColor::fromRgba(image.pixel(0, 0)), themeColor(dark).navBarBg) << dark;
    EXPECT_EQ(QColor::fromRgba(image.pixel(259, 0)), themeColor(dark).navBarBg) << dark;
    EXPECT_EQ(qAlpha(image.pixel(130, 80)), 0) << dark;
    EXPECT_EQ(qAlpha(image.pixel(16, 0)), 0) << dark;  // past the 12 / 13 px radius on the top edge
  }
}

TEST_F(CornerMaskTest, LightMaskTrimsTheBottomRightCornerMore) {
  mask->setPalette(applyThemePalette(themeColor(false)));
  const QImage light = maskImage();
  mask->setPalette(applyThemePalette(themeColor(true)));
  const QImage dark = maskImage();
  // Pixel (2, 2) from the bottom-right: inside the dark 12 px rounding, covered by the light circle.
  EXPECT_GT(qAlpha(dark.pixel(257, 157)), 200);
  EXPECT_GE(qAlpha(light.pixel(257, 157)), qAlpha(dark.pixel(257, 157)));
}

TEST_F(CornerMaskTest, DrawsAHairlineAtTheCompanionsLeftEdge) {
  mask->setPalette(applyThemePalette(themeColor(false)));
  QImage image = maskImage();
  // The companion starts at x = 100 in the host; row 80 is far from the rounded corners, so only
  // the hairline can colour this pixel.
  EXPECT_EQ(image.pixel(100, 80), qRgba(0, 0, 0, 3));
  EXPECT_EQ(qAlpha(image.pixel(99, 80)), 0);
  mask->setPalette(applyThemePalette(themeColor(true)));
  image = maskImage();
  EXPECT_EQ(qAlpha(image.pixel(100, 80)), 4);
  EXPECT_EQ(image.pixel(100, 80) & 0xFFFFFF, 0xFFFFFFu);
  companion->hide();
  image = maskImage();
  EXPECT_EQ(qAlpha(image.pixel(100, 80)), 0);
}

TEST_F(CornerMaskTest, HidesWhenTheHostIsGone) {
  // The companion goes with its parent, the host, while the mask is the window's child and lives
  // on.
  delete host;
  host = nullptr;
  mask->synchronise();
  EXPECT_TRUE(mask->isHidden());
}

}  // namespace
}  // namespace pellumo::desktop
