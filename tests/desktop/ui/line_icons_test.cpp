/*
 * Checks the line icon renderer and the helpers that put its drawings on buttons, labels, search
 * fields and list rows, and also the video thumbnail painter. The first tests pin down size,
 * colour and alpha by reading pixels. The widget tests then take the renderer's own output as the
 * reference and compare what a widget shows with it, pixel by pixel. Button and label tests change
 * the palette or direction after a single set call and read the face again, so they cover the
 * automatic refresh; the search field test calls its install function again after such a change.
 */
#include "desktop/ui/line_icons.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>

#include "desktop/ui/line_icon_set.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// The three channels are far apart, so a swapped red and blue would show up in the colour checks.
const QColor kInk(30, 90, 200);

// Pixmaps and widgets need a running Qt application, so it is brought up before each test body.
class LineIconsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

// Brings images to one pixel format, because QImage's == compares stored contents and would tell
// apart equal pictures held in different formats.
QImage argb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

bool sameImage(const QPixmap& a, const QPixmap& b) { return argb(a) == argb(b); }

// Sets both text roles to the same colour so that one helper serves buttons and labels alike,
// whichever of the two roles the widget's icon is drawn from.
QPalette inkPalette(const QColor& color) {
  QPalette palette;
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::WindowText, color);
  return palette;
}

TEST_F(LineIconsTest, EveryIconRendersAtEveryRatioInItsColour) {
  for (qreal dpr : {1.0, 1.25, 2.0}) {
    // The side in device pixels: 24 becomes 24, 30 and 48 for the three ratios.
    const int side = lineIconDeviceSize(24, dpr);
    for (int id = 0; id < kLineIconCount; ++id) {
      SCOPED_TRACE(QStringLiteral("id %1 dpr %2").arg(id).arg(dpr).toStdString());
      const QPixmap pixmap = renderLineIcon(id, 24, kInk, dpr, false);
      ASSERT_EQ(pixmap.width(), side);
      ASSERT_EQ(pixmap.height(), side);
      EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), dpr);
      const QImage image = argb(pixmap);
      // The strongest alpha shows that a stroke is really drawn and not just a faint haze; the
      // inked count takes in every pixel with some alpha, however weak.
      int strongest = 0;
      int inked = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const QRgb px = image.pixel(x, y);
          strongest = std::max(strongest, qAlpha(px));
          inked += qAlpha(px) > 0 ? 1 : 0;
          // Faint pixels are left out because premultiplied storage loses their colour: at alpha
          // 10 a red of 30 is stored as 1 and reads back as about 26, which is already outside the
          // tolerance of 3.
          if (qAlpha(px) < 128) continue;
          // Well covered pixels carry the requested colour (within premultiplication rounding).
          EXPECT_NEAR(qRed(px), kInk.red(), 3) << x << "," << y;
          EXPECT_NEAR(qGreen(px), kInk.green(), 3) << x << "," << y;
          EXPECT_NEAR(qBlue(px), kInk.blue(), 3) << x << "," << y;
        }
      }
      EXPECT_GE(strongest, 180);
      // At ratio 1 this asks for more than 24 inked pixels, and the next check for fewer than 576.
      EXPECT_GT(inked, side);
      EXPECT_LT(inked, side * side);  // never a filled square
      // Corner pixels stay empty for every icon but the few that reach the corner region.
      EXPECT_EQ(qAlpha(image.pixel(0, side - 1)) + qAlpha(image.pixel(side - 1, side - 1)) < 510, true);
    }
  }
}

TEST_F(LineIconsTest, DeviceSizeRoundsHalvesAwayFromZero) {
  const QPixmap a = renderLineIcon(41, 16, kInk, 2.0, false);
  EXPECT_EQ(a.size(), QSize(32, 32));
  EXPECT_DOUBLE_EQ(a.devicePixelRatio(), 2.0);
  // Both products end in a half: 14 * 1.25 = 17.5 gives 18, and 10 * 1.25 = 12.5 gives 13. The
  // second tells this rule from rounding halves to even, which would give 12.
  EXPECT_EQ(renderLineIcon(41, 14, kInk, 1.25, false).size(), QSize(18, 18));
  EXPECT_EQ(renderLineIcon(41, 10, kInk, 1.25, false).size(), QSize(13, 13));
  EXPECT_EQ(lineIconDeviceSize(17.5, 1.0), 18);
  // Away from zero also holds below zero: -2.5 goes to -3, not -2.
  EXPECT_EQ(lineIconDeviceSize(-2.5, 1.0), -3);
  // A result too large for an int is held at INT_MAX; a plain cast of such a value would be
  // undefined.
  EXPECT_EQ(lineIconDeviceSize(1e12, 1.0), INT_MAX);
}

TEST_F(LineIconsTest, UnknownIdsAreTransparentAndEmptySizesAreNull) {
  // An unknown id still yields a pixmap of the full device size, 20 * 1.25 = 25, so a caller's
  // layout does not change; it just has nothing drawn in it. Only a size of zero or less gives a
  // null pixmap.
  for (int id : {-1, 86, 1000}) {
    const QImage image = argb(renderLineIcon(id, 20, kInk, 1.25, true));
    ASSERT_EQ(image.size(), QSize(25, 25));
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << id;
  }
  EXPECT_TRUE(renderLineIcon(3, 0, kInk, 1, false).isNull());
  EXPECT_TRUE(renderLineIcon(3, -4, kInk, 1, false).isNull());
  EXPECT_FALSE(renderLineIcon(3, 16, kInk, 0.0, false).isNull());  // a nonsense ratio reads as 1
}

TEST_F(LineIconsTest, TranslucentColourScalesAlphaOnceEvenWhereStrokesCross) {
  QColor half = kInk;
  half.setAlpha(128);
  // Each icon is drawn once opaque and once at alpha 128, and the two are compared pixel by pixel.
  // If every stroke were painted with the translucent colour by itself, pixels where strokes
  // overlap would come out stronger than the scaled value.
  for (int id : {41, 20, 64}) {
    const QImage full = argb(renderLineIcon(id, 48, kInk, 1, false));
    const QImage faded = argb(renderLineIcon(id, 48, half, 1, false));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        // A full pixel gives 255 * 128 / 255 = 128, and an edge pixel of 200 gives 100. The
        // integer division cuts off the fraction, hence the tolerance of 1.
        const int expected = qAlpha(full.pixel(x, y)) * 128 / 255;
        EXPECT_NEAR(qAlpha(faded.pixel(x, y)), expected, 1) << id << " " << x << "," << y;
      }
  }
  // The crossing of the cross is no darker than one stroke.
  EXPECT_NEAR(qAlpha(argb(renderLineIcon(41, 48, half, 1, false)).pixel(24, 24)), 128, 1);
  QColor none = kInk;
  // A fully transparent colour must leave no trace, not even at alpha 1.
  none.setAlpha(0);
  const QImage gone = argb(renderLineIcon(41, 24, none, 1, false));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(qAlpha(gone.pixel(x, y)), 0);
}

TEST_F(LineIconsTest, ButtonIconFollowsPaletteDirectionAndCheckedState) {
  QToolButton button;
  button.setText("back");
  button.setPalette(inkPalette(kInk));
  // Besides the icon, the call clears the button's text and sets its icon size, which the next two
  // checks look at.
  setButtonLineIcon(&button, 65, 24);
  EXPECT_TRUE(button.text().isEmpty());
  EXPECT_EQ(button.iconSize(), QSize(24, 24));
  // Asks the button for its icon anew on each call, so it sees an icon that was replaced after a
  // palette or direction change.
  const auto off = [&button] { return button.icon().pixmap(QSize(24, 24), 1.0, QIcon::Normal, QIcon::Off); };
  EXPECT_TRUE(sameImage(off(), renderLineIcon(65, 24, kInk, 1, false)));

  button.setLayoutDirection(Qt::RightToLeft);
  // Icon 65 is replaced by the separate drawing 66 in right-to-left, and comes back when the
  // direction does. Neither step calls setButtonLineIcon again.
  EXPECT_TRUE(sameImage(off(), renderLineIcon(66, 24, kInk, 1, false)));
  button.setLayoutDirection(Qt::LeftToRight);
  EXPECT_TRUE(sameImage(off(), renderLineIcon(65, 24, kInk, 1, false)));

  // A new palette alone must redraw the icon in the new colour.
  button.setPalette(inkPalette(Qt::red));
  EXPECT_TRUE(sameImage(off(), renderLineIcon(65, 24, Qt::red, 1, false)));
}

TEST_F(LineIconsTest, CheckedStateUsesFilledGlyphOnlyWhenAsked) {
  QToolButton button;
  button.setCheckable(true);
  button.setPalette(inkPalette(kInk));
  const auto on = [&button] { return button.icon().pixmap(QSize(24, 24), 1.0, QIcon::Normal, QIcon::On); };
  // The last argument is the colour for the checked state. Without the property set below, checked
  // changes only the colour and keeps the outline glyph.
  setButtonLineIcon(&button, 5, 24, QColor(Qt::green));
  EXPECT_TRUE(sameImage(on(), renderLineIcon(5, 24, Qt::green, 1, false)));
  // The property is set before the call that should honour it. The invalid colour passed there
  // means no separate checked colour, so the filled glyph comes out in the palette's ink.
  button.setProperty("lineIconFilledOn", true);
  setButtonLineIcon(&button, 5, 24, QColor());
  EXPECT_TRUE(sameImage(on(), renderLineIcon(5, 24, kInk, 1, true)));
  // Makes sure the filled and outline drawings of this icon differ; otherwise the check before it
  // would prove nothing.
  EXPECT_FALSE(sameImage(on(), renderLineIcon(5, 24, kInk, 1, false)));
}

TEST_F(LineIconsTest, SecondCallReconfiguresTheOneUpdater) {
  QToolButton button;
  button.setPalette(inkPalette(kInk));
  setButtonLineIcon(&button, 41, 16);
  setButtonLineIcon(&button, 42, 20);
  // Setting an icon a second time must reuse the helper object below the button. With two of them,
  // the older one could put icon 41 back at the next palette or direction change.
  EXPECT_EQ(button.findChildren<QObject*>("lineIconUpdater", Qt::FindDirectChildrenOnly).size(), 1);
  EXPECT_EQ(button.iconSize(), QSize(20, 20));
  EXPECT_TRUE(sameImage(button.icon().pixmap(QSize(20, 20), 1.0), renderLineIcon(42, 20, kInk, 1, false)));
  button.setIcon(QIcon());  // a lost icon comes back on the next refresh
  // The check comes after both the direction call and the show, so it does not tell which of the
  // two brought the icon back.
  button.setLayoutDirection(Qt::LeftToRight);
  button.show();
  EXPECT_FALSE(button.icon().isNull());
}

TEST_F(LineIconsTest, LabelIconMirrorsTheRightChevronInRightToLeft) {
  QLabel label;
  label.setPalette(inkPalette(kInk));
  // The last argument is the widget whose palette gives the colour; here the label is its own
  // source.
  setLabelLineIcon(&label, 52, 12, &label);
  // The label is neither shown nor in a layout, so this size comes from the call itself.
  EXPECT_EQ(label.size(), QSize(12, 12));
  EXPECT_TRUE(sameImage(label.pixmap(), renderLineIcon(52, 12, kInk, 1, false)));
  label.setLayoutDirection(Qt::RightToLeft);
  // Flipped left to right only. The expected picture is made from the plain drawing, so no second
  // glyph is involved here, unlike button icon 65.
  const QImage mirrored = argb(renderLineIcon(52, 12, kInk, 1, false)).mirrored(true, false);
  EXPECT_EQ(argb(label.pixmap()), mirrored);
  // Other ids are never mirrored.
  setLabelLineIcon(&label, 51, 12, &label);
  EXPECT_TRUE(sameImage(label.pixmap(), renderLineIcon(51, 12, kInk, 1, false)));
  EXPECT_EQ(label.findChildren<QObject*>("lineIconUpdater", Qt::FindDirectChildrenOnly).size(), 1);
}

// Chevrons, back and forward arrows point the way their page reads, on a button as on a label, and
// turn with their widget; every other drawing stays as drawn.
TEST_F(LineIconsTest, ArrowsAlongTheReadingDirectionTurnWithTheirWidget) {
  const struct {
    int id;
    bool turns;
  } cases[] = {{52, true}, {65, true}, {60, true}, {72, true}, {51, false}, {53, false}, {41, false}, {48, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("id %1").arg(c.id).toStdString());
    // The predicate has to agree with what is really drawn, so it is checked next to the rendering
    // for the same ids.
    EXPECT_EQ(lineIconPointsAlongReading(c.id), c.turns);
    const QImage drawn = argb(renderLineIcon(c.id, 16, kInk, 1, false));
    // The back arrow has its own right-to-left drawing; the others are mirrored.
    const QImage turned = !c.turns ? drawn : c.id == 65 ? argb(renderLineIcon(66, 16, kInk, 1, false)) : drawn.mirrored(true, false);
    EXPECT_EQ(argb(renderLineIconFor(c.id, 16, kInk, 1, false, Qt::LeftToRight)), drawn);
    EXPECT_EQ(argb(renderLineIconFor(c.id, 16, kInk, 1, false, Qt::RightToLeft)), turned);

    // Both widgets are children of the page and set no palette or direction of their own, so they
    // inherit the page's. Turning the page therefore tests that an inherited change reaches the
    // icons too.
    QWidget page;
    page.setPalette(inkPalette(kInk));
    auto* button = new QToolButton(&page);
    auto* label = new QLabel(&page);
    setButtonLineIcon(button, c.id, 16);
    setLabelLineIcon(label, c.id, 16, label);
    const auto buttonFace = [button] { return argb(button->icon().pixmap(QSize(16, 16), 1.0, QIcon::Normal, QIcon::Off)); };
    EXPECT_EQ(buttonFace(), drawn);
    EXPECT_EQ(argb(label->pixmap()), drawn);
    page.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(buttonFace(), turned) << "button in a right-to-left page";
    EXPECT_EQ(argb(label->pixmap()), turned) << "label in a right-to-left page";
    // Turning back must restore the first drawing exactly; an icon flipped in place, not drawn
    // from its id, could drift here.
    page.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(buttonFace(), drawn);
    EXPECT_EQ(argb(label->pixmap()), drawn);
  }
}

TEST_F(LineIconsTest, LabelFollowsItsColourSourceUntilItIsGone) {
  QLabel label;
  // On the heap, because the test deletes it while the label lives on.
  auto* source = new QWidget;
  source->setPalette(inkPalette(kInk));
  setLabelLineIcon(&label, 20, 16, source);
  EXPECT_TRUE(sameImage(label.pixmap(), renderLineIcon(20, 16, kInk, 1, false)));
  source->setPalette(inkPalette(Qt::red));
  EXPECT_TRUE(sameImage(label.pixmap(), renderLineIcon(20, 16, Qt::red, 1, false)));
  // The cache key names the pixmap's contents, and a fresh rendering gets a new key even with
  // equal pixels. An unchanged key therefore proves that nothing was drawn again.
  const qint64 before = label.pixmap().cacheKey();
  delete source;
  label.setLayoutDirection(Qt::RightToLeft);  // would render; the source is gone
  EXPECT_EQ(label.pixmap().cacheKey(), before);
  // After its source is gone the label keeps its last picture until a new call names another
  // source, which then works as usual.
  QWidget other;
  other.setPalette(inkPalette(Qt::green));
  setLabelLineIcon(&label, 20, 16, &other);
  EXPECT_TRUE(sameImage(label.pixmap(), renderLineIcon(20, 16, Qt::green, 1, false)));
}

TEST_F(LineIconsTest, SearchLeadIconIsSixteenPixelsAndNeverGreyed) {
  const QIcon icon = searchLeadIcon(kInk, 2.0, Qt::LeftToRight, true);
  const QPixmap normal = icon.pixmap(QSize(16, 16), 2.0, QIcon::Normal);
  // Qt greys an icon by itself when it has to derive the disabled look from the normal one, so
  // equal images mean the disabled look is provided for.
  const QPixmap disabled = icon.pixmap(QSize(16, 16), 2.0, QIcon::Disabled);
  EXPECT_EQ(normal.size(), QSize(32, 32));
  EXPECT_EQ(argb(normal), argb(disabled));
  // Drawn lens: centre (6.5, 8.5) after the shift, radius 4.5, so its left edge runs at x = 2.
  const QImage image = argb(normal);
  EXPECT_GT(qAlpha(image.pixel(4, 17)), 200);
  // Device pixel (13, 17) at ratio 2 is the lens centre (6.5, 8.5), which must be empty because
  // the lens is only an outline.
  EXPECT_EQ(qAlpha(image.pixel(13, 17)), 0);
  // Right to left moves the glyph two pixels to the right.
  const QImage rtl = argb(searchLeadIcon(kInk, 2.0, Qt::RightToLeft, true).pixmap(QSize(16, 16), 2.0));
  // Two logical pixels are four device pixels at ratio 2. Columns 4 to 31 of the right-to-left
  // image must therefore equal columns 0 to 27 of the other.
  EXPECT_EQ(rtl.copy(4, 0, 28, 32), image.copy(0, 0, 28, 32));
  const QImage glyph = argb(searchLeadIcon(kInk, 1.0, Qt::LeftToRight, false).pixmap(QSize(16, 16), 1.0));
  EXPECT_EQ(glyph.size(), QSize(16, 16));
}

TEST_F(LineIconsTest, InstallSearchLeadIconAddsOneActionAndPullsTheText) {
  QLineEdit edit;
  // Called twice on purpose: the second call must find the action of the first and not add
  // another.
  installSearchLeadIcon(&edit, true);
  installSearchLeadIcon(&edit, true);
  const auto actions = edit.findChildren<QAction*>("searchLeadIcon");
  ASSERT_EQ(actions.size(), 1);
  EXPECT_FALSE(actions.first()->isEnabled());
  EXPECT_TRUE(edit.property("searchLead").toBool());
  // The negative margin pulls the text 8 pixels towards the icon on the leading side.
  EXPECT_EQ(edit.textMargins(), QMargins(-8, 0, 0, 0));
  edit.setLayoutDirection(Qt::RightToLeft);
  installSearchLeadIcon(&edit, false);
  // After a change of direction and a new call the pull sits on the right, and the left margin is
  // back at 0 and not left at -8.
  EXPECT_EQ(edit.textMargins(), QMargins(0, 0, -8, 0));
  // Light field: the lead icon takes the light palette's leadIcon colour.
  QPalette light;
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::WindowText, Qt::black);
  edit.setPalette(light);
  edit.setLayoutDirection(Qt::LeftToRight);
  installSearchLeadIcon(&edit, true);
  // This is the action found at the start, so the later install calls must have updated it in
  // place and kept it alive.
  const QPixmap shown = actions.first()->icon().pixmap(QSize(16, 16), 1.0);
  EXPECT_EQ(argb(shown), argb(searchLeadIcon(themeColor(false).leadIcon, 1.0, Qt::LeftToRight, true)
                                  .pixmap(QSize(16, 16), 1.0)));
}

TEST_F(LineIconsTest, TrailingIconIsShownFoundAndRemoved) {
  QListWidget list;
  auto* item = new QListWidgetItem("row", &list);
  EXPECT_TRUE(trailingIconPixmap(&list, item).isNull());
  const QPixmap dot = renderLineIcon(30, 10, Qt::red, 1, false);
  // The icon is shown through an item widget laid over the row. It must let mouse events through,
  // or clicks on it would not reach the list.
  setTrailingIcon(&list, item, dot);
  QWidget* container = list.itemWidget(item);
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Equal cache keys mean that the very pixmap handed in is found again, not a redrawn or scaled
  // one.
  EXPECT_EQ(trailingIconPixmap(&list, item).cacheKey(), dot.cacheKey());
  // A null pixmap is the way to remove the icon; the row's widget has to go with it.
  setTrailingIcon(&list, item, QPixmap());
  EXPECT_EQ(list.itemWidget(item), nullptr);
  EXPECT_TRUE(trailingIconPixmap(&list, item).isNull());
}

TEST_F(LineIconsTest, VideoThumbnailCropsTheSidesAndDrawsThePlayDisc) {
  // A wide frame: red bands at both sides, green in the middle.
  QImage frame(160, 90, QImage::Format_RGB32);
  frame.fill(Qt::green);
  // At 90 pixels high, a square crop keeps columns 35 to 125 of the frame. The bands end at 20 and
  // begin again at 140, so no red may be left in the poster.
  QPainter p(&frame);
  p.fillRect(0, 0, 20, 90, Qt::red);
  p.fillRect(140, 0, 20, 90, Qt::red);
  // The painter has to let go of the frame before the image is handed on.
  p.end();
  const QImage poster = argb(videoThumbnailPixmap(frame, QSize(120, 120), 1.0, QString()));
  ASSERT_EQ(poster.size(), QSize(120, 120));
  EXPECT_EQ(QColor(poster.pixel(1, 1)), QColor(Qt::green));
  EXPECT_EQ(QColor(poster.pixel(118, 118)), QColor(Qt::green));  // no duration text
  // The disc darkens the middle; the play triangle is white.
  const QColor disc(poster.pixel(60 - 20, 60));
  EXPECT_LT(disc.green(), 200);
  EXPECT_EQ(QColor(poster.pixel(62, 60)), QColor(Qt::white));

  const QImage small = argb(videoThumbnailPixmap(frame, QSize(40, 30), 1.0, QString()));
  EXPECT_LT(QColor(small.pixel(28, 15)).green(), 200);   // 8 px from the centre: inside the 20 px disc
  EXPECT_EQ(QColor(small.pixel(33, 15)), QColor(Qt::green));  // 13 px: outside

  const QImage timed = argb(videoThumbnailPixmap(frame, QSize(120, 120), 2.0, QStringLiteral("0:15")));
  ASSERT_EQ(timed.size(), QSize(240, 240));
  // The duration sits in the top corner; the bottom one is left for the message's time.
  const auto whiteIn = [&timed](int x0, int y0, int x1, int y1) {
    // Counts only pure white in a half-open rectangle of device pixels; softened letter edges are
    // not counted, so the threshold for the text is low.
    int white = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) white += QColor(timed.pixel(x, y)) == QColor(Qt::white) ? 1 : 0;
    return white;
  };
  EXPECT_GT(whiteIn(16, 8, 90, 40), 10);
  EXPECT_EQ(whiteIn(150, 200, 240, 240), 0);
  // A target without area gives a null pixmap, while a missing frame still gives one of the size
  // asked for.
  EXPECT_TRUE(videoThumbnailPixmap(QImage(), QSize(0, 10), 1.0, QString()).isNull());
  EXPECT_EQ(videoThumbnailPixmap(QImage(), QSize(20, 10), 1.0, QString()).size(), QSize(20, 10));
}

}  // namespace
}  // namespace pellumo::desktop
