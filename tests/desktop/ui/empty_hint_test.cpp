/*
 * Checks a widget that shows a line of text with an optional icon or logo, and a retry button that
 * has to wrap in a narrow pane. The logo painter is set on the class, not on an instance, so the
 * fixture installs one that notes the colour it is called with; the length of that list is the
 * number of logo renders so far. The tests change the widget through its setters, its palette or a
 * style sheet and then read the pixmap and state of its child labels.
 */
#include "desktop/ui/empty_hint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/load_retry_button.h"
#include "tests/support/painted_text.h"
#include "tests/support/qt_app.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop {
namespace {

class EmptyHintTest : public ::testing::Test {
 protected:
  // The painter captures this fixture and is shared by the whole class, so TearDown has to replace
  // it; a logo drawn later would otherwise call into a destroyed fixture.
  void SetUp() override {
    test::qtApp();
    EmptyHint::setLogoPainter([this](QPainter* p, const QRectF& target, const QColor& color) {
      logoColours.push_back(color);
      p->fillRect(target, color);
    });
  }
  void TearDown() override {
    EmptyHint::setLogoPainter({});
    // The style sheet belongs to the application, so one left behind would also style the widgets
    // of the following tests.
    qApp->setStyleSheet(QString());
  }

  // The text label is recognised by its object name, and the first label with another name is
  // taken for the picture. A further QLabel inside the widget could make this return the wrong
  // one.
  static QLabel* iconLabel(EmptyHint& hint) {
    for (QLabel* label : hint.findChildren<QLabel*>())
      if (label->objectName() != QLatin1String("placeholder")) return label;
    return nullptr;
  }
  static QLabel* textLabel(EmptyHint& hint) { return hint.findChild<QLabel*>("placeholder"); }

  std::vector<QColor> logoColours;
};

QPalette textPalette(const QColor& color) {
  QPalette palette;
  palette.setColor(QPalette::WindowText, color);
  return palette;
}

TEST_F(EmptyHintTest, StartsWithoutPictureAndShowsTextOnlyWhenSet) {
  EmptyHint hint;
  EXPECT_FALSE(hint.hasIcon());
  EXPECT_TRUE(iconLabel(hint)->isHidden());
  EXPECT_EQ(textLabel(hint)->textFormat(), Qt::PlainText);
  EXPECT_TRUE(textLabel(hint)->wordWrap());
  hint.setText(QString());
  EXPECT_TRUE(textLabel(hint)->isHidden());
  hint.setText(QStringLiteral("<b>nothing</b> here"));
  EXPECT_FALSE(textLabel(hint)->isHidden());
  EXPECT_EQ(hint.text(), "<b>nothing</b> here");
}

TEST_F(EmptyHintTest, IconTakesTheTextColourAtAlpha045) {
  EmptyHint hint;
  textLabel(hint)->setPalette(textPalette(QColor(200, 40, 40)));
  hint.setIcon(9, 64);
  ASSERT_TRUE(hint.hasIcon());
  const QPixmap shown = iconLabel(hint)->pixmap();
  EXPECT_EQ(shown.size(), QSize(64, 64));
  QColor expected(200, 40, 40);
  // 0.45 of 255 is 114.75, which gives the alpha of about 115 that the pixel check below expects.
  expected.setAlphaF(0.45f);
  const QImage want = renderLineIcon(9, 64, expected, 1.0, false).toImage().convertToFormat(QImage::Format_ARGB32);
  // Both images are brought to one format first, because QImage equality also compares the format.
  // The pixel read below follows from the scale: unit 3 lands on pixel 8 and unit 12 on pixel 32,
  // so 24 units span the 64 pixels.
  const QImage got = shown.toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(got, want);
  // The folder's outline at (3, 12) units is drawn at 45 % alpha.
  EXPECT_NEAR(qAlpha(got.pixel(8, 32)), 115, 2);
}

TEST_F(EmptyHintTest, LogoUsesDerivedColourUntilALogoColourIsSet) {
  EmptyHint hint;
  textLabel(hint)->setPalette(textPalette(QColor(10, 20, 30)));
  hint.setLogo(96);
  ASSERT_EQ(logoColours.size(), 1u);
  // The mask leaves out the alpha byte; alpha is compared on the next line with a tolerance, since
  // it is stored rounded.
  EXPECT_EQ(logoColours[0].rgb() & 0xFFFFFF, QColor(10, 20, 30).rgb() & 0xFFFFFF);
  EXPECT_NEAR(logoColours[0].alphaF(), 0.45, 0.01);
  const QColor own(1, 2, 3, 115);
  hint.setLogoColor(own);
  ASSERT_EQ(logoColours.size(), 2u);
  EXPECT_EQ(logoColours[1], own);
  hint.setLogoColor(own);  // unchanged: no render
  EXPECT_EQ(logoColours.size(), 2u);
  const QImage image = iconLabel(hint)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(image.pixel(48, 48)), 115);
}

TEST_F(EmptyHintTest, LogoColourWhileAnIconIsShownIsOnlyStored) {
  EmptyHint hint;
  hint.setIcon(26, 32);
  // A pixmap's cache key changes when its contents are replaced or repainted, so an equal key
  // afterwards shows that the icon was not drawn again.
  const qint64 before = iconLabel(hint)->pixmap().cacheKey();
  hint.setLogoColor(Qt::red);
  EXPECT_EQ(hint.logoColor(), QColor(Qt::red));
  EXPECT_EQ(iconLabel(hint)->pixmap().cacheKey(), before);
  EXPECT_TRUE(logoColours.empty());
}

TEST_F(EmptyHintTest, PaletteChangeBeforeAnyPictureRendersNothing) {
  EmptyHint hint;
  hint.setPalette(textPalette(Qt::blue));
  EXPECT_FALSE(hint.hasIcon());
  EXPECT_TRUE(logoColours.empty());
  hint.setLogo(48);
  hint.setPalette(textPalette(Qt::green));  // now it re-renders
  // One render comes from setLogo and one from the second palette change; the first palette change
  // added none.
  EXPECT_EQ(logoColours.size(), 2u);
}

TEST_F(EmptyHintTest, StyleSheetSetsTheLogoColourProperty) {
  qApp->setStyleSheet(QStringLiteral("#contactEmptyHint { qproperty-logoColor: rgba(98,98,99,115); }"));
  EmptyHint hint;
  hint.setObjectName(QStringLiteral("contactEmptyHint"));
  hint.setLogo(96);
  // The widget is not shown, so polishing is forced here to have the qproperty value applied. The
  // last recorded colour is the one checked, because setLogo may already have drawn with the
  // derived colour.
  hint.ensurePolished();
  EXPECT_EQ(hint.logoColor(), QColor(98, 98, 99, 115));
  ASSERT_FALSE(logoColours.empty());
  EXPECT_EQ(logoColours.back(), QColor(98, 98, 99, 115));
}

TEST_F(EmptyHintTest, NonPositiveSizeGivesAnEmptyPictureAndStopsRerendering) {
  EmptyHint hint;
  hint.setIcon(9, 0);
  EXPECT_FALSE(hint.hasIcon());
  // With size 0 the label is unhidden although there is no picture, so hasIcon() and the label's
  // visibility are separate facts.
  EXPECT_FALSE(iconLabel(hint)->isHidden());
  hint.setIcon(500, 24);  // unknown id: transparent picture
  EXPECT_TRUE(hint.hasIcon());
  const QImage image = iconLabel(hint)->pixmap().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

// A list's failure line in a long-worded language and in a right-to-left one, in a pane narrower
// than the line: it wraps within the pane, every word whole, and the pane asks for no more width.
TEST(LoadRetryButton, WrapsWithinANarrowPaneInsteadOfWideningIt) {
  test::qtApp();
  for (const char* language : {"de", "ar"}) {
    SCOPED_TRACE(language);
    I18n i18n;
    ASSERT_TRUE(i18n.load(QLatin1String(language), QStringLiteral(":/i18n")));
    QWidget pane;
    if (QLatin1String(language) == QLatin1String("ar")) pane.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&pane);
    QPushButton* retry = makeLoadRetryButton(i18n, &pane);
    layout->addWidget(retry);
    layout->addStretch();
    const int oneLine = retry->sizeHint().width();
    const int narrow = oneLine / 2;
    // Half of the one-line width must still exceed the button's own minimum, or the checks below
    // could not tell wrapping from a button that is unable to shrink.
    ASSERT_GT(narrow, retry->minimumSizeHint().width());
    EXPECT_LE(pane.minimumSizeHint().width(), narrow);
    pane.resize(narrow, 400);
    pane.show();
    layout->activate();
    EXPECT_LE(retry->width(), narrow);
    // Being taller than its size hint shows that the text took more lines, not that it was
    // squeezed into one.
    EXPECT_GT(retry->height(), retry->sizeHint().height());
    EXPECT_TRUE(test::unfitTexts(pane).isEmpty()) << test::unfitTexts(pane).join(u'\n').toStdString();
    EXPECT_TRUE(test::cutPaintedTexts(test::paintedTexts(pane)).isEmpty())
        << test::cutPaintedTexts(test::paintedTexts(pane)).join(u'\n').toStdString();
  }
}

}  // namespace
}  // namespace pellumo::desktop
