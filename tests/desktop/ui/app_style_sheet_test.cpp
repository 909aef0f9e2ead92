/*
 * Checks the text of the style sheet that buildAppStyleSheet() makes from a ThemePalette, and in
 * two tests its effect on real widgets. The sheet holds one rule on each line, which lets the
 * helpers here find a rule by its selector text and compare its declarations literally. Most tests
 * build a light or dark palette, sometimes change a field or set an override, and look at the
 * rules that should follow. Fixed rule counts and positions also guard the order, because between
 * equally specific rules the later one wins.
 */
#include "desktop/ui/app_style_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <utility>

#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class AppStyleSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // Overrides are global and feed into themeColor(), so they are cleared before each test and
    // again after it.
    setThemeOverrides({}, {});
  }
  void TearDown() override { setThemeOverrides({}, {}); }
};

// The sheet ends with a line break; skipping empty parts keeps that from counting as one more
// rule.
QStringList rulesOf(const QString& sheet) { return sheet.split(u'\n', Qt::SkipEmptyParts); }

// The declarations of the first rule whose selector list is exactly `selector`.
QString rule(const QString& sheet, const QString& selector) {
  for (const QString& line : rulesOf(sheet)) {
    // The blank and brace after the selector make the match exact: QMenu does not find
    // QMenu::item:selected. Skipping three characters more than the selector passes the opening
    // brace and the blanks around it but keeps the closing one, so expected texts end in "; }".
    if (line.startsWith(selector + QStringLiteral(" {"))) return line.mid(selector.size() + 3);
  }
  // An unknown selector gives an empty string, which fails the comparisons with expected text
  // instead of stopping the test.
  return QString();
}

// Returns every rule with this selector in sheet order, for selectors written more than once,
// where rule() would give only the first.
QStringList rulesFor(const QString& sheet, const QString& selector) {
  QStringList found;
  for (const QString& line : rulesOf(sheet))
    if (line.startsWith(selector + QStringLiteral(" {"))) found << line.mid(selector.size() + 3);
  return found;
}

TEST_F(AppStyleSheetTest, HoldsAllRulesOnePerLine) {
  for (bool dark : {false, true}) {
    const QString sheet = buildAppStyleSheet(themeColor(dark));
    const QStringList rules = rulesOf(sheet);
    // Adding or removing a rule changes this number, and may also move the positions checked in
    // the next test.
    EXPECT_EQ(rules.size(), 374);
    EXPECT_TRUE(sheet.endsWith(u'\n'));
    EXPECT_GT(sheet.size(), 20000);
    for (const QString& r : rules) {
      EXPECT_TRUE(r.endsWith(QStringLiteral("; }"))) << r.toStdString();
      // A single opening brace means the line holds one whole rule, which the line-based helpers
      // rely on.
      EXPECT_EQ(r.count(u'{'), 1) << r.toStdString();
      EXPECT_FALSE(r.contains(u'%')) << r.toStdString();  // every placeholder filled
    }
  }
}

TEST_F(AppStyleSheetTest, GroupsComeInOrderFirstToLast) {
  const QStringList rules = rulesOf(buildAppStyleSheet(themeColor(false)));
  EXPECT_TRUE(rules.first().startsWith("QWidget {"));
  // Positions count from 0. Rule 91 closes one group and rule 92 opens the message list's, so a
  // rule added earlier shifts both, and 208 as well.
  EXPECT_TRUE(rules.at(92).startsWith("#messageList, #messageContent {"));
  EXPECT_TRUE(rules.at(91).startsWith("#voiceDot {"));
  EXPECT_TRUE(rules.at(208).startsWith("#pickerLeft {"));
  EXPECT_TRUE(rules.last().startsWith("#errorText {"));
}

TEST_F(AppStyleSheetTest, RebuildingGivesIdenticalText) {
  const ThemePalette light = themeColor(false);
  EXPECT_EQ(buildAppStyleSheet(light), buildAppStyleSheet(light));
  const ThemePalette dark = themeColor(true);
  EXPECT_EQ(buildAppStyleSheet(dark), buildAppStyleSheet(dark));
}

TEST_F(AppStyleSheetTest, LightAndDarkDifferOnlyInColourValues) {
  const QStringList light = rulesOf(buildAppStyleSheet(themeColor(false)));
  const QStringList dark = rulesOf(buildAppStyleSheet(themeColor(true)));
  // The loop below reads both lists with one index, so it must not start when their lengths
  // differ.
  ASSERT_EQ(light.size(), dark.size());
  // Covers the notations to be masked: hex colours of six to eight digits, rgba() with its
  // arguments, and the words white and transparent. With each replaced by C, "background:
  // #F7F7F7;" and "background: #2c2c2d;" read the same, while a different width or margin still
  // shows.
  static const QRegularExpression colour(
      QStringLiteral("#[0-9A-Fa-f]{6,8}\\b|rgba\\([^)]*\\)|\\bwhite\\b|\\btransparent\\b"));
  int differing = 0;
  for (int i = 0; i < light.size(); ++i) {
    if (light[i] == dark[i]) continue;
    ++differing;
    // Selectors stay; once colours are masked, only the variant rules may still differ.
    const QString sel = light[i].left(light[i].indexOf(u'{'));
    EXPECT_TRUE(dark[i].startsWith(sel)) << light[i].toStdString();
    QString a = light[i], b = dark[i];
    a.replace(colour, QStringLiteral("C"));
    b.replace(colour, QStringLiteral("C"));
    EXPECT_EQ(a, b) << light[i].toStdString() << "\n" << dark[i].toStdString();
  }
  // Guards the loop itself: if both palettes gave the same sheet, every line would be passed over
  // and nothing compared.
  EXPECT_GT(differing, 150);
}

TEST_F(AppStyleSheetTest, MenuUsesFixedGreysInLightAndPaletteColoursInDark) {
  // The light menu's greys are written into the sheet in capitals and do not come from the
  // palette. QColor::name() gives lower case, so the spelling also tells the two sources apart.
  const QString light = rule(buildAppStyleSheet(themeColor(false)), "QMenu");
  EXPECT_TRUE(light.contains("background: #F7F7F7;"));
  EXPECT_TRUE(light.contains("border: 1px solid #DDDDDD;"));
  const ThemePalette d = themeColor(true);
  const QString dark = rule(buildAppStyleSheet(d), "QMenu");
  EXPECT_TRUE(dark.contains("background: " + d.bgCard.name() + ";"));
  EXPECT_TRUE(dark.contains("border: 1px solid " + d.divider.name() + ";"));
  EXPECT_TRUE(dark.contains("min-width: 162px"));
}

TEST_F(AppStyleSheetTest, LightCardOverrideReachesInputsButNotTheLightMenu) {
  // The first map acts on the light palette. Inputs, buttons and tooltips take the card colour
  // from it, while the light menu keeps its fixed grey.
  setThemeOverrides({{"bgCard", QColor("#ABCDEF")}}, {});
  const QString sheet = buildAppStyleSheet(themeColor(false));
  EXPECT_TRUE(rule(sheet, "QLineEdit").startsWith("background: #abcdef;"));
  EXPECT_TRUE(rule(sheet, "QPushButton:!flat").startsWith("background: #abcdef;"));
  EXPECT_TRUE(rule(sheet, "QToolTip").startsWith("background: #abcdef;"));
  EXPECT_TRUE(rule(sheet, "QMenu").startsWith("background: #F7F7F7;"));
}

// Pins the boundary between the two forms: a chat pane of lightness 127 still counts as dark, 128
// as light. Only that field of a light palette is changed, so it alone makes the choice, even for
// the menu.
TEST_F(AppStyleSheetTest, ChatPaneLightness127GivesDarkFormsAnd128LightForms) {
  ThemePalette p = themeColor(false);
  p.chatPaneBg = QColor::fromHsl(0, 0, 127);
  // Makes sure the colour conversion really gave the boundary value; one step off would test the
  // wrong side.
  ASSERT_EQ(p.chatPaneBg.lightness(), 127);
  EXPECT_EQ(rule(buildAppStyleSheet(p), "#messageRow[checked=\"true\"]"), "background: #2C2C2D; }");
  EXPECT_EQ(rule(buildAppStyleSheet(p), "QMenu::item:selected"), "background: " + p.bgInput.name() + "; }");
  p.chatPaneBg = QColor::fromHsl(0, 0, 128);
  ASSERT_EQ(p.chatPaneBg.lightness(), 128);
  EXPECT_EQ(rule(buildAppStyleSheet(p), "#messageRow[checked=\"true\"]"), "background: #E6E6E6; }");
  EXPECT_EQ(rule(buildAppStyleSheet(p), "QMenu::item:selected"), "background: #E9E9E9; }");
}

// A palette may mix dark and light panes. Each hover or checked rule must look at the pane it is
// drawn on: lighter() for a dark one, darker() for a light one.
TEST_F(AppStyleSheetTest, ListHoverAndNavButtonTestTheirOwnFields) {
  ThemePalette p = themeColor(false);
  p.listPaneBg = QColor("#202020");  // dark list pane in an otherwise light palette
  const QString sheet = buildAppStyleSheet(p);
  EXPECT_EQ(rule(sheet, "#createGroupButton:hover, #listSearchButton:hover"),
            "background: " + p.listPaneBg.lighter(128).name() + "; }");
  EXPECT_EQ(rule(sheet, "#conversationList[chatList=\"true\"]::item:hover"),
            "background: " + p.listPaneBg.lighter(122).name() + "; }");
  // The chat pane and the navigation bar are still light here, so their rules keep the darker form
  // despite the dark list pane.
  EXPECT_EQ(rule(sheet, "#attachButton:hover"), "background: " + p.chatPaneBg.darker(106).name() + "; }");
  EXPECT_EQ(rule(sheet, "#navButton:checked"), "background: " + p.navBarBg.darker(106).name() + "; }");
  // Only now does the navigation rule change over, although the chat pane is still light.
  p.navBarBg = QColor("#303030");
  EXPECT_EQ(rule(buildAppStyleSheet(p), "#navButton:checked"),
            "background: " + p.navBarBg.lighter(128).name() + "; }");
}

TEST_F(AppStyleSheetTest, ChatFontRulesComeInPairsForEverySize) {
  const QString sheet = buildAppStyleSheet(themeColor(false));
  const QStringList rules = rulesOf(sheet);
  // Finds where the font rules begin, so the test does not depend on how many rules come before
  // them.
  int first = -1;
  for (int i = 0; i < rules.size(); ++i)
    if (rules[i].startsWith("#messageList[chatFont=")) { first = i; break; }
  ASSERT_GE(first, 0);
  const QStringList& names = chatFontSizeNames();
  for (int k = 0; k < names.size(); ++k) {
    const QString px = QString::number(chatFontPixelSize(names[k]));
    // Size number k takes two neighbouring rules, the message text at first + 2k and the input at
    // first + 2k + 1; for k = 1 these are first + 2 and first + 3.
    EXPECT_EQ(rules[first + 2 * k],
              "#messageList[chatFont=\"" + names[k] + "\"] #msgText { font-size: " + px + "px; }");
    EXPECT_EQ(rules[first + 2 * k + 1], "#chatInput[chatFont=\"" + names[k] + "\"] { font-size: " + px + "px; }");
  }
  // Offset 8 allows for four sizes of two rules each; another size would move the quote rule by
  // two.
  EXPECT_TRUE(rules[first + 8].startsWith("#msgQuote {"));
  // The loop only compares the sheet with chatFontPixelSize(), so these lines fix the actual
  // sizes. The plain #msgText rule gives 16 pixels where no chatFont value matches, since a
  // selector with the attribute is more specific.
  EXPECT_EQ(rule(sheet, "#messageList[chatFont=\"large\"] #msgText"), "font-size: 18px; }");
  EXPECT_EQ(rule(sheet, "#messageList[chatFont=\"extra_large\"] #msgText"), "font-size: 20px; }");
  EXPECT_EQ(rule(sheet, "#messageList[chatFont=\"small\"] #msgText"), "font-size: 14px; }");
  EXPECT_EQ(rule(sheet, "#msgText"), "font-size: 16px; }");
  EXPECT_TRUE(rule(sheet, "QWidget").endsWith("font-size: 14px; }"));
}

TEST_F(AppStyleSheetTest, SpecialColourForms) {
  const ThemePalette light = themeColor(false);
  const ThemePalette dark = themeColor(true);
  const QString ls = buildAppStyleSheet(light);
  const QString ds = buildAppStyleSheet(dark);
  const QString emoji = "#emojiSearchCategory, #emojiCurrentCategory, #emojiFavoriteCategory";
  // Eight hex digits start with the alpha: b2 is 178 of 255, black at about 70 per cent. The dark
  // form starts with ff and is opaque.
  EXPECT_TRUE(rule(ls, emoji).contains("color: #b2000000;"));
  EXPECT_TRUE(rule(ds, emoji).contains("color: #ffa4a4a4;"));
  EXPECT_EQ(rule(ls, "#contactEmptyHint"), "qproperty-logoColor: " + light.chatPaneBg.darker(111).name() + "; }");
  EXPECT_EQ(rule(ds, "#contactEmptyHint"), "qproperty-logoColor: rgba(165,165,166,115); }");
  // A settled coin card is opaque: the coin colour faded into the chat's background.
  EXPECT_EQ(rule(ls, "#bubble[media=\"coin_done\"], #bubble[mine=\"true\"][media=\"coin_done\"]"),
            "background: #f7bf64; }");
  EXPECT_EQ(rule(ls, "#bubbleTail[media=\"coin_done\"]"), "color: #f7bf64; }");
  EXPECT_EQ(rule(ls, "#bubble[media=\"coin\"], #bubble[mine=\"true\"][media=\"coin\"]"),
            "background: " + light.coin.name() + "; }");
  // The last number is the alpha on a scale to 255, so 36 is about 14 per cent. Blanks count in
  // these comparisons, and the logo colour above is written without them.
  EXPECT_EQ(rule(ls, "#remoteBanner"), "background: rgba(45, 106, 255, 36); border-radius: 8px; }");
  EXPECT_EQ(rule(ls, "#remoteBanner[level=\"critical\"]"), "background: rgba(203, 42, 42, 36); }");
  EXPECT_TRUE(rule(ls, "QComboBox::down-arrow").startsWith("image: url(:/app/combo_arrows.png);"));
}

// A drop-down in a right-to-left page is the mirror of one in a left-to-right page: the arrow on the
// left, the choice starting at the right edge as close to it as the choice starts at the left edge
// there.
TEST_F(AppStyleSheetTest, DropDownInARightToLeftPageIsMirrored) {
  // Indexed by the direction: 0 holds the left-to-right page, 1 the right-to-left one.
  QRect field[2];
  QRect arrow[2];
  for (const bool rtl : {false, true}) {
    QWidget page;
    page.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    page.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    auto* combo = new QComboBox(&page);
    combo->addItem(QStringLiteral("Follow system"));
    combo->setGeometry(0, 0, 200, 28);
    page.resize(220, 40);
    page.show();
    // The page must be shown and its events handled before the style is asked, so that the sheet
    // and the direction are in effect.
    QCoreApplication::processEvents();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = combo->rect();
    // Asks the style where it puts the text field and the arrow instead of comparing pixels, so
    // fonts and colours do not matter.
    field[rtl] = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    arrow[rtl] = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
  }
  // QRect::right() is the last column inside the rectangle, hence the 1. In the 200 wide box an
  // arrow from 176 to 199 is mirrored to begin at 200 - 1 - 199 = 0.
  const auto mirrored = [](const QRect& r) { return QRect(200 - 1 - r.right(), r.top(), r.width(), r.height()); };
  EXPECT_EQ(arrow[1], mirrored(arrow[0]));
  EXPECT_EQ(field[1], mirrored(field[0]));
}

// A desktop whose theme puts icons on a dialog's buttons.
class IconsOnDialogButtons : public QProxyStyle {
 public:
  // Changes the one hint that a dialog's button box asks about icons and leaves every other answer
  // to the base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* answer) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// A question's buttons carry their words only, as the system's own dialogs do, whatever the desktop's
// theme: an icon beside them covered the first letter of a short answer in a right-to-left dialog.
TEST_F(AppStyleSheetTest, AQuestionsButtonsCarryNoIconInEitherDirection) {
  // Kept as a name, not a pointer, because setStyle() deletes the style it replaces. The style
  // belongs to the whole application and is put back at the end for the tests that follow.
  const QString style = QApplication::style()->name();
  QApplication::setStyle(new IconsOnDialogButtons);
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl);
    QWidget page;
    page.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    page.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    // The page is the parent so that its style sheet applies to the box too. The buttons exist as
    // soon as the box is built, so it need not be shown.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tessavo"), QStringLiteral("Send?"), QMessageBox::Yes | QMessageBox::No,
                    &page);
    for (const QMessageBox::StandardButton which : {QMessageBox::Yes, QMessageBox::No}) {
      const QAbstractButton* button = box.button(which);
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->icon().isNull()) << int(which);
    }
  }
  QApplication::setStyle(style);
}

TEST_F(AppStyleSheetTest, SettingsActionButtonsUseShadesOfTheChatPane) {
  // The list must repeat the sheet's selector exactly, with the same order and commas, because
  // rule() compares text.
  const QString buttons =
      "#settingsLogout, #shortcutsReset, #storageManage, #storageClearChats, #aboutCheckUpdate, "
      "#aboutAnnouncements, #aboutHelpCenter";
  const QString hover =
      "#settingsLogout:hover, #shortcutsReset:hover, #storageManage:hover, #storageClearChats:hover, "
      "#aboutCheckUpdate:hover, #aboutAnnouncements:hover, #aboutHelpCenter:hover";
  const ThemePalette l = themeColor(false);
  const ThemePalette d = themeColor(true);
  // Hovering goes one step further in the same direction: from darker(106) to darker(112) on a
  // light pane, from lighter(128) to lighter(146) on a dark one.
  EXPECT_TRUE(rule(buildAppStyleSheet(l), buttons).startsWith("background: " + l.chatPaneBg.darker(106).name()));
  EXPECT_EQ(rule(buildAppStyleSheet(l), hover), "background: " + l.chatPaneBg.darker(112).name() + "; }");
  EXPECT_TRUE(rule(buildAppStyleSheet(d), buttons).startsWith("background: " + d.chatPaneBg.lighter(128).name()));
  EXPECT_EQ(rule(buildAppStyleSheet(d), hover), "background: " + d.chatPaneBg.lighter(146).name() + "; }");
}

TEST_F(AppStyleSheetTest, FolderTabHasTwoConsecutiveRulesAndBubblesFollowTheirKind) {
  const ThemePalette l = themeColor(false);
  const QString sheet = buildAppStyleSheet(l);
  const QStringList tab = rulesFor(sheet, "#folderBar::tab");
  // Asserted before the second rule is read by index. That later rule is the one that sets the
  // text colour.
  ASSERT_EQ(tab.size(), 2);
  EXPECT_TRUE(tab[1].startsWith("color: " + l.textSecondary.name()));
  EXPECT_EQ(rule(sheet, "#bubble[mine=\"true\"]"), "background: " + l.bubbleMine.name() + "; }");
  // Link and file bubbles have a more specific selector than the plain own bubble, so they keep
  // their own background even when the message is mine.
  EXPECT_EQ(rule(sheet, "#bubble[mine=\"true\"][media=\"link\"]"), "background: " + l.bubbleOther.name() + "; }");
  EXPECT_EQ(rule(sheet, "#bubble[mine=\"true\"][media=\"file\"]"), "background: " + l.listPaneBg.name() + "; }");
  EXPECT_EQ(rule(sheet, "#bubble[mine=\"true\"] #msgQuote"),
            "background: rgba(255, 255, 255, 46); border-left-color: white; }");
  // The gender marks keep their blue and red, as light or dark as the card needs to read them.
  for (const bool dark : {false, true}) {
    const ThemePalette t = themeColor(dark);
    const QString themed = buildAppStyleSheet(t);
    for (const auto& [gender, hue] : {std::pair{"1", QColor(0x3D, 0x8B, 0xFF)}, std::pair{"2", QColor(0xFA, 0x51, 0x51)}}) {
      // The declarations begin with "color: ", which is seven characters long; the next seven are
      // the colour itself, a # and six digits.
      const QString colour = rule(themed, QStringLiteral("#genderMark[gender=\"%1\"]").arg(QLatin1String(gender))).mid(7, 7);
      // Lightness may be moved until the mark reads well on the card, but the hue must stay within
      // 2 degrees of the original, which leaves room for rounding to whole colour steps.
      EXPECT_GE(textContrast(QColor(colour), t.bgCard), 4.5) << gender << " " << colour.toStdString() << (dark ? " dark" : " light");
      EXPECT_NEAR(QColor(colour).toHsl().hslHue(), hue.toHsl().hslHue(), 2) << gender << " " << colour.toStdString();
    }
  }
}

TEST_F(AppStyleSheetTest, PageOverrideReachesTheChatLockGateOnly) {
  // The page colour shows up at the chat lock gate, in lower case as QColor::name() writes it. The
  // chat panel must keep its own colour.
  setThemeOverrides({{"bgPage", QColor("#0A0B0C")}}, {});
  const QString sheet = buildAppStyleSheet(themeColor(false));
  EXPECT_EQ(rule(sheet, "#chatLockGate"), "background: #0a0b0c; }");
  EXPECT_EQ(rule(sheet, "#chatPanel"), "background: #fafafa; }");
}

}  // namespace
}  // namespace pellumo::desktop
