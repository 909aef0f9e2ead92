/*
 * Drives a 28 by 16 switch from outside: click() sends mouse events straight to the widget and
 * pixel() reads one colour from a grabbed picture of it. No test shows a window, so paint is
 * checked on a picture made on demand. The expected colours come from the same palette that the
 * test has just put on the switch.
 */
#include "desktop/ui/toggle_switch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class ToggleSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

// sendEvent() delivers at once, so the caller may read the new state as soon as this returns. The
// release carries NoButton as its held buttons, because the left one is already up by then.
void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

QColor pixel(ToggleSwitch& toggle, int x, int y) {
  return QColor::fromRgba(toggle.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

TEST_F(ToggleSwitchTest, FixedSizeAndKeyboardFocusOnly) {
  ToggleSwitch toggle;
  EXPECT_EQ(toggle.size(), QSize(28, 16));
  EXPECT_EQ(toggle.sizeHint(), QSize(28, 16));
  EXPECT_EQ(toggle.minimumSize(), toggle.maximumSize());
  EXPECT_EQ(toggle.focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(toggle.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ToggleSwitchTest, ClickAnywhereTogglesAnEnabledSwitch) {
  ToggleSwitch toggle;
  toggle.setText("label text is never painted");
  // The first and last pixels of the rectangle count as much as its middle. Three clicks from off
  // leave the switch on, so the disabled check below starts from a checked switch.
  for (QPoint at : {QPoint(0, 0), QPoint(27, 15), QPoint(14, 8)}) {
    const bool before = toggle.isChecked();
    click(&toggle, at);
    EXPECT_NE(toggle.isChecked(), before) << at.x() << "," << at.y();
  }
  toggle.setEnabled(false);
  const bool before = toggle.isChecked();
  click(&toggle, QPoint(14, 8));
  EXPECT_EQ(toggle.isChecked(), before);
}

TEST_F(ToggleSwitchTest, PaintsTrackAndKnobByStateAndTheme) {
  for (bool dark : {false, true}) {
    ToggleSwitch toggle;
    toggle.setPalette(applyThemePalette(themeColor(dark)));
    const QColor offTrack(dark ? "#4A4A4C" : "#E5E5E7");
    // Off: knob at the left (x 2..14), track colour at the right.
    EXPECT_EQ(pixel(toggle, 22, 8), offTrack) << dark;
    EXPECT_EQ(pixel(toggle, 8, 8), QColor(Qt::white)) << dark;
    toggle.setChecked(true);
    // Checked, the knob moves to the mirrored place, x 14..26 of 28, so x 20 is its middle and x 6
    // is now bare track.
    EXPECT_EQ(pixel(toggle, 6, 8), themeColor(dark).brand) << dark;
    EXPECT_EQ(pixel(toggle, 20, 8), QColor(Qt::white)) << dark;
  }
}

TEST_F(ToggleSwitchTest, DisabledSwitchIsPaintedAt45PercentOpacity) {
  ToggleSwitch toggle;
  const ThemePalette light = themeColor(false);
  toggle.setPalette(applyThemePalette(light));
  toggle.setChecked(true);
  toggle.setEnabled(false);
  const QColor seen = pixel(toggle, 6, 8);
  const QColor ground = light.bgPage;  // the window background behind the switch
  // A channel of 100 over a ground of 200 gives 45 + 110 = 155. The tolerance of 2 below leaves
  // room for rounding in the painting.
  auto mix = [](int fg, int bg) { return qRound(fg * 0.45 + bg * 0.55); };
  EXPECT_NEAR(seen.red(), mix(light.brand.red(), ground.red()), 2);
  EXPECT_NEAR(seen.green(), mix(light.brand.green(), ground.green()), 2);
  EXPECT_NEAR(seen.blue(), mix(light.brand.blue(), ground.blue()), 2);
}

}  // namespace
}  // namespace pellumo::desktop
