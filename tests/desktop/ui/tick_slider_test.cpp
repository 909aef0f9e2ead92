/*
 * Paints a slider with a dot at each value and checks single pixels of the grabbed picture to see
 * where the accent colour ends. The sample points come from valueCentre, so they follow the
 * slider's own geometry, inverted or in a right-to-left layout. Size, range and value are
 * therefore set before a position is asked for. One test adds the program's style sheet, under
 * which the accent must still stop at the chosen value.
 */
#include "desktop/ui/tick_slider.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class TickSliderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

TEST_F(TickSliderTest, DotsUpToThePositionAreFilledAndTheRestUseTheBeyondColour) {
  for (bool dark : {false, true}) {
    TickSlider slider;
    slider.setPalette(applyThemePalette(themeColor(dark)));
    slider.setRange(0, 3);
    slider.setValue(1);
    slider.resize(240, 30);
    const QImage image = slider.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const ThemePalette t = themeColor(dark);
    // The colour past the value is derived from the chat pane. In the light theme that is #FAFAFA
    // darkened by 1.25: 250 / 1.25 = 200, so #C8C8C8.
    const QColor beyond = dark ? t.chatPaneBg.lighter(185) : t.chatPaneBg.darker(125);
    const int cy = slider.height() / 2;
    // The dot at the current value 1 is not sampled, because the handle is drawn there.
    EXPECT_EQ(image.pixel(slider.valueCentre(0), cy), t.brand.rgba()) << dark;
    EXPECT_EQ(image.pixel(slider.valueCentre(2), cy), beyond.rgba()) << dark;
    EXPECT_EQ(image.pixel(slider.valueCentre(3), cy), beyond.rgba()) << dark;
    // The filled bar runs from the left edge to the current value.
    const int between = (slider.valueCentre(0) + slider.valueCentre(1)) / 2;
    EXPECT_EQ(image.pixel(between, cy), t.brand.rgba()) << dark;
    // x = 1 lies left of the first dot, so the fill has to start at the widget's edge and not at
    // value 0.
    EXPECT_EQ(image.pixel(1, cy), t.brand.rgba()) << dark;
    const int after = (slider.valueCentre(2) + slider.valueCentre(3)) / 2;
    EXPECT_NE(image.pixel(after, cy), t.brand.rgba()) << dark;
  }
}

TEST_F(TickSliderTest, ValueCentresAreEvenlySpacedInsideTheHandleSpan) {
  TickSlider slider;
  slider.setRange(0, 3);
  slider.resize(240, 30);
  const int c0 = slider.valueCentre(0);
  const int c3 = slider.valueCentre(3);
  EXPECT_GT(c0, 0);
  EXPECT_LT(c3, 240);
  EXPECT_NEAR(c0 + c3, 240, 1);  // symmetric about the middle
  // Three equal steps lie between the four values. Centres are whole pixels, so each may be off by
  // a rounding.
  EXPECT_NEAR(slider.valueCentre(1) - c0, (c3 - c0) / 3.0, 1.0);
}

TEST_F(TickSliderTest, InvertedSliderFillsFromTheRightEdge) {
  TickSlider slider;
  slider.setPalette(applyThemePalette(themeColor(false)));
  slider.setRange(0, 3);
  slider.setInvertedAppearance(true);
  slider.setValue(1);
  slider.resize(240, 30);
  ASSERT_GT(slider.valueCentre(0), slider.valueCentre(3));
  const QImage image = slider.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const int cy = slider.height() / 2;
  // The mirror of x = 1 in a picture 240 wide: 239 - 1 = 238.
  EXPECT_EQ(image.pixel(238, cy), themeColor(false).brand.rgba());
}

// Under the program's style sheet, in either reading direction, the accent stops at the chosen
// value: the track beyond it keeps the track colour.
TEST_F(TickSliderTest, TheAccentEndsAtTheChosenValueInBothDirections) {
  // The light theme applied as the program applies it, not whatever palette an earlier test left.
  const test::ThemeScope light(false);
  const ThemePalette t = themeColor(false);
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QWidget page;
    page.setStyleSheet(buildAppStyleSheet(t));
    page.setLayoutDirection(direction);
    auto* layout = new QHBoxLayout(&page);
    auto* slider = new TickSlider(&page);
    slider->setObjectName(QStringLiteral("chatFontSlider"));
    slider->setRange(0, 3);
    slider->setValue(1);
    layout->addWidget(slider);
    page.resize(260, 40);
    page.show();
    // Lets the layout give the slider its final size. Centres read before that would not match the
    // grabbed picture.
    QCoreApplication::processEvents();
    const QImage image = slider->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int cy = slider->height() / 2;
    const char* name = direction == Qt::LeftToRight ? "left to right" : "right to left";
    // Midpoints between centres stay clear of both the dots and the handle. The one between 0 and
    // 1 lies on the chosen side, those between 1 and 2 and between 2 and 3 lie beyond it.
    const int chosen = (slider->valueCentre(0) + slider->valueCentre(1)) / 2;
    EXPECT_EQ(QColor(image.pixel(chosen, cy)).name(), t.brand.name()) << name;
    for (int beyond : {(slider->valueCentre(1) + slider->valueCentre(2)) / 2, (slider->valueCentre(2) + slider->valueCentre(3)) / 2})
      EXPECT_NE(QColor(image.pixel(beyond, cy)).name(), t.brand.name()) << name << " at x " << beyond;
  }
}

}  // namespace
}  // namespace pellumo::desktop
