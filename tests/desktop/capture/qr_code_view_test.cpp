/*
 * Checks the widget that shows a text as a QR code, by comparing the pixels of a grabbed picture
 * with the matrix the widget reports. A text is set first, then the view is resized and painted,
 * and the expected places are worked out from the whole-pixel module size. Other tests cover the
 * edges: empty and overlong text, modules outside the symbol, a very small view and the
 * placeholder drawn over the code.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "desktop/capture/qr_code_view.h"
#include "tests/support/gallery.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class QrCodeViewTest : public ::testing::Test {
 protected:
  // A widget cannot be made before the application object exists.
  void SetUp() override { test::qtApp(); }
  // Drawn without showing a window. The size is set first because it decides the module size and
  // the offset.
  static QImage paint(QrCodeView& view, QSize size) {
    view.resize(size);
    return view.grab().toImage();
  }
};

TEST_F(QrCodeViewTest, VersionOneSymbolIsPlacedOnWholePixels) {
  QrCodeView view;
  ASSERT_TRUE(view.setText(QStringLiteral("HELLO")));
  // Five capitals fit the smallest symbol, 21 modules wide; with 4 quiet modules on each side that
  // makes the 29 used below.
  ASSERT_EQ(view.symbolSize(), 21);
  const QImage image = paint(view, {200, 200});
  // s = 200 / 29 = 6: the square is 174 px from (13, 13); modules start at 13 + 24 = 37.
  EXPECT_EQ(image.pixelColor(13, 13), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(13 + 173, 13 + 173), QColor(Qt::white));
  // The finder pattern's corner module (0, 0) is dark, the quiet zone before it white.
  ASSERT_TRUE(view.isDark(0, 0));
  EXPECT_EQ(image.pixelColor(37, 37), QColor(Qt::black));
  // Module (0, 0) covers pixels 37 to 42, so this is its last dark pixel, and 36 belongs to the
  // quiet zone.
  EXPECT_EQ(image.pixelColor(42, 42), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(36, 37), QColor(Qt::white));
  // Every module's centre matches the matrix.
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) {
      const QColor expected = view.isDark(x, y) ? QColor(Qt::black) : QColor(Qt::white);
      ASSERT_EQ(image.pixelColor(37 + x * 6 + 3, 37 + y * 6 + 3), expected) << x << "," << y;
    }
  }
}

TEST_F(QrCodeViewTest, OutOfRangeModulesAreLight) {
  QrCodeView view;
  ASSERT_TRUE(view.setText(QStringLiteral("pellumo://join/abc")));
  const int n = view.symbolSize();
  EXPECT_FALSE(view.isDark(-1, 0));
  EXPECT_FALSE(view.isDark(0, -1));
  // n is one past the last valid index, n - 1.
  EXPECT_FALSE(view.isDark(n, 0));
  EXPECT_FALSE(view.isDark(0, n));
}

TEST_F(QrCodeViewTest, EmptyTextGivesAnEmptyWhiteSquare) {
  QrCodeView view;
  ASSERT_TRUE(view.setText(QStringLiteral("x")));
  // Empty text is accepted, not an error, and it drops the symbol set before.
  EXPECT_TRUE(view.setText(QString()));
  EXPECT_EQ(view.symbolSize(), 0);
  const QImage image = paint(view, {200, 200});
  EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::white));
}

TEST_F(QrCodeViewTest, TextTooLongForAnySymbolFails) {
  QrCodeView view;
  ASSERT_TRUE(view.setText(QStringLiteral("short")));
  // More than any symbol holds. The call fails and the earlier code goes too, so no outdated code
  // stays visible.
  EXPECT_FALSE(view.setText(QString(5000, QLatin1Char('a'))));
  EXPECT_EQ(view.symbolSize(), 0);
  EXPECT_FALSE(view.isDark(0, 0));
}

TEST_F(QrCodeViewTest, TinyViewStillDrawsOnePixelModules) {
  QrCodeView view;
  // A widget's minimum size would otherwise keep the resize to 20 by 20 from taking effect.
  view.setMinimumSize(0, 0);
  ASSERT_TRUE(view.setText(QStringLiteral("HELLO")));
  // 20 / 29 is 0 in whole pixels, so the module size is held at 1. The square is then wider than
  // the view, and its quiet zone falls outside.
  const QImage image = paint(view, {20, 20});
  // s = 1, the 29 px square starts at (-4, -4): module (0, 0) lands at pixel (0, 0).
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(QrCodeViewTest, PlaceholderVeilsTheCode) {
  QrCodeView view;
  ASSERT_TRUE(view.setText(QStringLiteral("HELLO")));
  view.setPlaceholder(QStringLiteral("Expired"));
  const QImage image = paint(view, {200, 200});
  // The dark corner module shows through the veil as light grey, not black.
  const QColor veiled = image.pixelColor(40, 40);
  // Bare black would read 0 here, so a value above 180 can come only from the veil.
  EXPECT_GT(veiled.red(), 180);
  EXPECT_EQ(view.placeholder(), QStringLiteral("Expired"));
  // An empty placeholder lifts the veil; the code beneath was kept and need not be set again.
  view.setPlaceholder(QString());
  EXPECT_EQ(paint(view, {200, 200}).pixelColor(40, 40), QColor(Qt::black));
}

TEST_F(QrCodeViewTest, GalleryPictures) {
  // Both states are drawn for each theme, with new widgets each time, so nothing carries over from
  // one picture to the next.
  for (bool dark : {false, true}) {
    QrCodeView code;
    code.setText(QStringLiteral("https://example.test/login?code=7f3a9c"));
    test::saveGalleryPicture(&code, QStringLiteral("qr_code_view"), dark, {200, 200});
    QrCodeView veiled;
    veiled.setText(QStringLiteral("https://example.test/login?code=7f3a9c"));
    veiled.setPlaceholder(QStringLiteral("QR code expired, click to refresh"));
    test::saveGalleryPicture(&veiled, QStringLiteral("qr_code_view_placeholder"), dark, {200, 200});
  }
}

}  // namespace
}  // namespace pellumo::desktop
