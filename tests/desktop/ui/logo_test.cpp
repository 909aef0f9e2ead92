/*
 * Checks the logo from the inside out. logoPhases turns a time in milliseconds into the progress
 * of each part, paintLogo draws a set of phases, and LogoMark plays them once in a widget. The
 * painting tests sample single points given in a 120 x 120 design box, so the same points serve
 * any image size. The rest covers the tray icon, the logo in EmptyHint and the reduced motion
 * switch, which the widget tests set through the environment to choose between the finished logo
 * and the animation.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <cmath>

#include "desktop/ui/logo_mark.h"
#include "desktop/ui/logo_painting.h"
#include "desktop/ui/reduced_motion.h"
#include "desktop/ui/empty_hint.h"
#include "tests/desktop/app/app_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using test::ScopedEnv;

const QColor kBlue(0x2F, 0x6B, 0xFF);

// Default-built phases stand for the finished logo, with every part in place.
QImage paintFull(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintLogo(painter, QRectF(0, 0, side, side), LogoPhases{}, kLogoFull, QColor(), QRectF(0, 0, 120, 120));
  return image;
}

// The pixel under a point of the 120 x 120 design box.
QColor at(const QImage& image, double x, double y) {
  // Scales a design point to the image and cuts off the fraction: (76, 40) in an image 48 wide has
  // scale 0.4 and lands on pixel (30, 16).
  const double scale = image.width() / 120.0;
  return image.pixelColor(int(x * scale), int(y * scale));
}

// Compares each channel by itself, alpha included, so a half-transparent pixel does not pass for
// an opaque one of the same colour.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(LogoPhases, Timeline) {
  struct Case {
    int ms;
    double scale, fade, bubble, tail, stroke, pulse, text;
  };
  // Taken from the function itself, so the row for 450 ms does not pin this number; the check
  // after the loop and the peak test below bound the curve.
  const double o50 = logoPhases(450).bubble;  // the overshoot curve at one half
  // Times before the start read as 0 ms and times past the end as the finished logo. The text rows
  // fit a run from 1100 to 1600 ms: 1325 is (1325 - 1100) / 500 = 0.45 of the way, and 1350 is
  // half.
  const Case cases[] = {
      {-50, 0.6, 0, 0, 0, 0, 1, 0},
      {0, 0.6, 0, 0, 0, 0, 1, 0},
      {450, 1.0, 1, o50, 0, 0, 1, 0},
      {900, 1.0, 1, 1, 1, 0.5, 1, 0},
      {1325, 1.0, 1, 1, 1, 1, 1.04, 0.414},  // pulse at its top; text at ease-in-out(0.45)
      {1350, 1.0, 1, 1, 1, 1, 1.0345, 0.5},
      {1600, 1.0, 1, 1, 1, 1, 1, 1},
      {2400, 1, 1, 1, 1, 1, 1, 1},
      {99999, 1, 1, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const LogoPhases p = logoPhases(c.ms);
    EXPECT_NEAR(p.scale, c.scale, 1e-3) << c.ms;
    EXPECT_NEAR(p.fade, c.fade, 1e-3) << c.ms;
    EXPECT_NEAR(p.bubble, c.bubble, 1e-3) << c.ms;
    EXPECT_NEAR(p.tail, c.tail, 1e-3) << c.ms;
    EXPECT_NEAR(p.stroke, c.stroke, 1e-3) << c.ms;
    EXPECT_NEAR(p.pulse, c.pulse, 1e-3) << c.ms;
    EXPECT_NEAR(p.text, c.text, 1e-3) << c.ms;
  }
  EXPECT_GT(o50, 1.0);  // the bubble pops past its size on the way in
}

// Walks every millisecond, because the peaks need not fall on a time in the table above. Both
// curves go past 1 before they settle: the whole logo by about 4 percent, the bubble by about 10.
TEST(LogoPhases, OvershootPeaks) {
  double scalePeak = 0;
  double bubblePeak = 0;
  for (int ms = 0; ms <= 2400; ++ms) {
    scalePeak = std::max(scalePeak, logoPhases(ms).scale);
    bubblePeak = std::max(bubblePeak, logoPhases(ms).bubble);
  }
  EXPECT_NEAR(scalePeak, 1.039, 0.003);
  EXPECT_NEAR(bubblePeak, 1.098, 0.005);
}

TEST(LogoPainting, FullLogoSampledAtTwoSizes) {
  // The second size scales by 0.4, so a part drawn at fixed pixel positions would miss its sample
  // points.
  for (int side : {120, 48}) {
    const QImage image = paintFull(side);
    EXPECT_EQ(at(image, 1, 1).alpha(), 0) << side;                 // outside the rounded corner
    EXPECT_TRUE(near(at(image, 10, 60), kBlue)) << side;           // the square
    EXPECT_TRUE(near(at(image, 76, 40), Qt::white)) << side;       // the bubble
    EXPECT_TRUE(near(at(image, 38, 86), Qt::white)) << side;       // the tail
    EXPECT_TRUE(near(at(image, 50.5, 56), kBlue)) << side;         // the stroke's upright
    EXPECT_TRUE(near(at(image, 64, 69.5), kBlue)) << side;         // the stroke's foot
  }
}

TEST(LogoPainting, PartialPhasesDrawOnlyWhatHasAppeared) {
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintLogo(painter, QRectF(0, 0, 120, 120), logoPhases(700), kLogoFull, QColor(), QRectF(0, 0, 120, 120));
  painter.end();
  // At 700 ms the bubble is in, the stroke has barely started: its foot is still bubble-white.
  EXPECT_TRUE(near(image.pixelColor(76, 40), Qt::white));
  // This is the same pixel that the full logo test finds blue at side 120, so white here means the
  // stroke has not reached it yet.
  EXPECT_TRUE(near(image.pixelColor(64, 69), Qt::white));
}

TEST(LogoPainting, TrayIconIsTheOutlineWithTheStrokeCutOut) {
  // An icon's pixmaps need the application; the painting tests above draw on plain QImages and do
  // without it.
  test::qtApp();
  const QIcon icon = trayLogoIcon();
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {18, 18}, {32, 32}, {36, 36}, {64, 64}}));
  for (int side : {16, 64}) {
    const QImage image = icon.pixmap(side, side).toImage();
    ASSERT_EQ(image.width(), side);
    const double scale = side / 76.0;
    // The icon shows a 76 wide part of the design box that starts at (22, 22). For side 16 the
    // point (76, 38) becomes pixel (11, 3), for side 64 pixel (45, 13).
    const auto pixel = [&](double x, double y) { return image.pixelColor(int((x - 22) * scale), int((y - 22) * scale)); };
    EXPECT_TRUE(near(pixel(76, 38), kBlue, 10)) << side;  // the bubble in the brand colour
    // Less than half covered is enough, since at 16 pixels the edge of the bubble can blend into
    // the narrow cut.
    EXPECT_LT(pixel(50, 57).alpha(), 128) << side;        // the stroke is cut out of it
    EXPECT_EQ(pixel(23, 23).alpha(), 0) << side;          // no square behind
  }
}

TEST(LogoPainting, EmptyHintDrawsTheOutlineInItsLogoColour) {
  test::qtApp();
  // The painter belongs to the EmptyHint class and not to one hint, so it is installed before the
  // hint is built and taken out again at the end of the test.
  installEmptyHintLogo();
  EmptyHint hint;
  hint.setLogoColor(QColor(200, 30, 30));
  hint.setLogo(120);
  hint.resize(300, 300);
  hint.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(hint.hasIcon());
  QLabel* icon = nullptr;
  // The hint's labels are told apart by object name: the one called "placeholder" is skipped and
  // the other taken as the icon.
  for (QLabel* label : hint.findChildren<QLabel*>())
    if (label->objectName() != QLatin1String("placeholder")) icon = label;
  ASSERT_NE(icon, nullptr);
  const QImage image = icon->pixmap().toImage();
  // Worked out from the real pixmap width, because a screen with a higher pixel ratio may give
  // more than 120 pixels: at 240 the point (76, 40) is read at (152, 80).
  const double scale = image.width() / 120.0;
  EXPECT_TRUE(near(image.pixelColor(int(76 * scale), int(40 * scale)), QColor(200, 30, 30), 10));
  EXPECT_EQ(image.pixelColor(int(2 * scale), int(2 * scale)).alpha(), 0);
  EmptyHint::setLogoPainter({});
}

TEST(ReducedMotion, EnvironmentDecidesWhenSet) {
  struct Case {
    QByteArray value;
    bool expected;
  };
  // Only the exact text "1" turns reduced motion on. Words such as "yes", and even a 1 after a
  // space, mean off.
  const Case cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"true", false}, {" 1", false}};
  for (const Case& c : cases) {
    ScopedEnv env("PELLUMO_REDUCE_MOTION", c.value);
    EXPECT_EQ(reduceMotionEnabled(), c.expected) << c.value.toStdString();
  }
}

TEST(ReducedMotion, UnreadableDesktopSettingMeansAnimationsOn) {
  test::qtApp();
  ScopedEnv env("PELLUMO_REDUCE_MOTION", "");
  // Points the session bus at a socket path that does not exist, so a question to the desktop
  // cannot be answered; the result must then be false and not an error.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellumo-test-bus");
  EXPECT_FALSE(reduceMotionEnabled());
}

class LogoMarkTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

TEST_F(LogoMarkTest, ReducedMotionShowsTheFinishedLogoAtOnce) {
  ScopedEnv env("PELLUMO_REDUCE_MOTION", "1");
  LogoMark mark;
  EXPECT_EQ(mark.objectName(), "logoMark");
  EXPECT_EQ(mark.size(), QSize(180, 150));
  EXPECT_EQ(mark.sizeHint(), QSize(180, 150));
  // The spy has to be there before show(), because with reduced motion the signal comes during
  // that call, before any event loop runs.
  QSignalSpy finished(&mark, &LogoMark::finished);
  mark.show();
  EXPECT_EQ(mark.progress(), LogoMark::kDurationMs);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_NE(mark.animation()->state(), QAbstractAnimation::Running);
  // Showing the mark again must not report the end a second time.
  mark.hide();
  mark.show();
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(LogoMarkTest, PlaysOnceOnFirstShow) {
  ScopedEnv env("PELLUMO_REDUCE_MOTION", "0");
  LogoMark mark;
  QSignalSpy finished(&mark, &LogoMark::finished);
  EXPECT_FALSE(mark.hasPlayed());
  mark.show();
  // The flag is set when playing starts, not when it ends; that keeps a later show from starting
  // the animation anew.
  EXPECT_TRUE(mark.hasPlayed());
  EXPECT_EQ(mark.animation()->state(), QAbstractAnimation::Running);
  // The five seconds are only an upper limit; the wait ends as soon as the signal has come.
  EXPECT_TRUE(testing::TestPeer::waitFor([&] { return finished.count() == 1; }, 5000));
  EXPECT_EQ(mark.progress(), LogoMark::kDurationMs);
  mark.hide();
  mark.show();
  EXPECT_NE(mark.animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(finished.count(), 1);
}

// Whether some pixel of the band is close to `colour`.
bool bandHas(const QImage& image, int top, int bottom, const QColor& colour) {
  // The bottom row is left out, so the title band 100 to 130 and the subtitle band 130 to 150
  // share no row. One close pixel is enough, which keeps the check independent of the letter
  // shapes.
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (near(image.pixelColor(x, y), colour, 12)) return true;
  return false;
}

TEST_F(LogoMarkTest, TitleFollowsThePaletteSubtitleStaysGrey) {
  ScopedEnv env("PELLUMO_REDUCE_MOTION", "1");
  struct Case {
    QColor window;
    QColor text;
    QColor title;
  };
  // On the white window the title has its own dark blue and not the palette's 0x202020. On the
  // dark window it takes the palette's text colour, a yellow chosen so that it could hardly come
  // from anywhere else. The subtitle is the same grey in both.
  const Case cases[] = {
      {QColor(0xFF, 0xFF, 0xFF), QColor(0x20, 0x20, 0x20), QColor(0x10, 0x20, 0x3F)},
      {QColor(0x1B, 0x1D, 0x22), QColor(0xF0, 0xE0, 0x40), QColor(0xF0, 0xE0, 0x40)},
  };
  for (const Case& c : cases) {
    LogoMark mark;
    QPalette palette = mark.palette();
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    mark.setPalette(palette);
    mark.show();
    const QImage image = mark.grab().toImage();
    EXPECT_TRUE(bandHas(image, 100, 130, c.title)) << c.title.name().toStdString();
    EXPECT_TRUE(bandHas(image, 130, 150, QColor(0x6B, 0x7A, 0x99)));
    // The middle of the bubble, which stays white in both themes.
    EXPECT_TRUE(near(image.pixelColor(90, 44), Qt::white));
  }
}

}  // namespace
}  // namespace pellumo::desktop
