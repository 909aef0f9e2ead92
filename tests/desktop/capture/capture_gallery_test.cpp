// Pictures of the capture overlay, a pinned capture and the QR card in its six styles, in both themes.
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QSettings>

#include <gtest/gtest.h>

#include "desktop/capture/my_qr_card.h"
#include "desktop/capture/pinned_image.h"
#include "desktop/capture/screen_capture.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::saveGalleryPicture;

// Something that looks like a desktop: a gradient with a window and some text on it.
QPixmap desktopShot(QSize size) {
  // A new QImage has undefined pixels, so the gradient fill over its whole rectangle must come
  // before anything else is drawn.
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, size.width(), size.height());
  sky.setColorAt(0, QColor(0x35, 0x5c, 0x7d));
  sky.setColorAt(1, QColor(0xc0, 0x6c, 0x84));
  painter.fillRect(image.rect(), sky);
  // The window spans x 120 to 640 and y 90 to 450, so the shot has to be larger than that; callers
  // here use 900 by 620. The blue strip drawn next is its title bar.
  painter.fillRect(QRect(120, 90, 520, 360), QColor(0xf4, 0xf4, 0xf4));
  painter.fillRect(QRect(120, 90, 520, 32), QColor(0x2f, 0x6b, 0xff));
  painter.setPen(Qt::black);
  // Baselines run from 150 to 150 + 8 * 30 = 390, inside the window that ends at 450.
  for (int i = 0; i < 9; ++i)
    painter.drawText(QPoint(140, 150 + i * 30), QStringLiteral("Meeting notes line %1: agenda, owners, dates").arg(i + 1));
  painter.end();
  return QPixmap::fromImage(image);
}

// The parameter is true for the dark theme and false for the light one.
class CaptureGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { theme.apply(GetParam()); }
  void TearDown() override {
    test::GalleryTheme::restore();
    // The palette belongs to the whole application, so it goes back to the default for tests that
    // run later in this process.
    QApplication::setPalette(QPalette());
  }
  test::GalleryTheme theme;
};

TEST_P(CaptureGallery, OverlayWithEveryMark) {
  ScreenCapture capture(desktopShot(QSize(900, 620)), englishTexts());
  // Leaves a 20 px margin around the drawn window: 100 to 660 across and 70 to 470 down.
  capture.setSelection(QRect(100, 70, 560, 400));
  const QList<QColor>& colours = capturePalette();
  // The points mean different things by kind: two ends for the shapes and the arrow, a whole path
  // for the pen, one position for the text. All of them fall inside the selection rectangle above.
  capture.addAnnotation({AnnotationKind::Rect, colours.at(0), {{130, 130}, {330, 190}}, {}, {}});
  capture.addAnnotation({AnnotationKind::Ellipse, colours.at(1), {{360, 130}, {520, 200}}, {}, {}});
  capture.addAnnotation({AnnotationKind::Arrow, colours.at(2), {{620, 440}, {560, 240}}, {}, {}});
  capture.addAnnotation({AnnotationKind::Pen, colours.at(3), {{140, 300}, {170, 280}, {200, 320}, {240, 290}}, {}, {}});
  capture.addAnnotation({AnnotationKind::Text, colours.at(0), {{140, 410}}, QStringLiteral("Check this"), {}});
  // Apart from the other marks: a mosaic covers what lies under it.
  capture.addAnnotation({AnnotationKind::Mosaic, colours.at(0), {{360, 300}, {520, 360}}, {}, {}});
  capture.setTool(AnnotationKind::Arrow);
  const QImage image = saveGalleryPicture(&capture, QStringLiteral("capture_overlay"), GetParam(), QSize(900, 620));
  EXPECT_FALSE(image.isNull());
  EXPECT_TRUE(capture.isToolbarShown());
}

TEST_P(CaptureGallery, OverlayBeforeSelecting) {
  ScreenCapture capture(desktopShot(QSize(900, 620)), englishTexts());
  EXPECT_FALSE(saveGalleryPicture(&capture, QStringLiteral("capture_overlay_hint"), GetParam(), QSize(900, 620)).isNull());
}

TEST_P(CaptureGallery, PinnedCapture) {
  // Cuts out the rectangle that the overlay test selects, so the two pictures show the same area.
  PinnedImage pinned(desktopShot(QSize(900, 620)).copy(100, 70, 560, 400), QPoint(0, 0), englishTexts());
  EXPECT_FALSE(saveGalleryPicture(&pinned, QStringLiteral("capture_pinned"), GetParam(), pinned.size()).isNull());
}

TEST_P(CaptureGallery, QrCardInEveryStyle) {
  for (const QrCardStyle& style : qrCardStyles()) {
    QWidget frame;
    // Takes the colour from the palette, so the frame around the card follows the theme.
    frame.setStyleSheet(QStringLiteral("background: palette(window);"));
    MyQrCard card(englishTexts(), &frame);
    card.setStyle(style.key);
    card.setProfile(QStringLiteral("Ann Lee"), QImage(), QStringLiteral("Lisbon, Portugal"));
    card.setQrText(QStringLiteral("https://pellumo.invalid/u/10001"));
    card.move(20, 20);
    // The size must be settled before it is read below: the picture is the card plus 40 px each
    // way, which with the move to (20, 20) leaves 20 px on every side.
    card.adjustSize();
    const QImage image = saveGalleryPicture(&frame, QStringLiteral("qr_card_") + style.key, GetParam(),
                                            card.size() + QSize(40, 40));
    EXPECT_FALSE(image.isNull());
    // This file name carries no theme, so a dark run would overwrite the same file; only the light
    // run writes it.
    if (!GetParam()) card.renderCardImage().save(test::galleryDir() + QStringLiteral("/qr_card_image_") + style.key + QStringLiteral(".png"));
  }
  // A new card starts from the stored style, so none may be left behind for later tests.
  QSettings().remove(QStringLiteral("qr/style"));
}

// The suffix comes from the parameter, giving names such as
// Themes/CaptureGallery.PinnedCapture/Dark.
INSTANTIATE_TEST_SUITE_P(Themes, CaptureGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
