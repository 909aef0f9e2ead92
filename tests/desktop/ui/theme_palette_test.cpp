/*
 * Pins the built-in light and dark palettes to a table and checks how overrides, the application
 * palette and readable text colours are derived from them. The table's rows follow the index order
 * of themePaletteField, so the bare numbers in the tests are row numbers counted from zero.
 * Overrides are program-wide and reach a palette only when themeColor builds it, so each test sets
 * them first and fetches the palette afterwards. The contrast tests hold text colours to a ratio
 * of 4.5 on the backgrounds they name.
 */
#include "desktop/ui/theme_palette.h"

#include <gtest/gtest.h>

#include "tests/support/contrast_check.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Colours are kept as text and parsed in the test. Qt reads eight digits as alpha first,
// #AARRGGBB, so #B2000000 is black at alpha B2.
struct FieldRow {
  const char* name;
  const char* light;
  const char* dark;
};

// The built-in columns, field by field in record order.
const FieldRow kTable[kThemePaletteFieldCount] = {
    {"brand", "#2D6AFF", "#2D6AFF"},          {"brandPressed", "#1D4ED8", "#1D4ED8"},
    {"brandLight", "#E8EFFF", "#1A2540"},     {"bgPage", "#EDEDED", "#1E1E1F"},
    {"bgCard", "#FFFFFF", "#2A2A2B"},         {"bgInput", "#F7F7F7", "#353536"},
    {"textPrimary", "#1F2328", "#E6E6E6"},    {"textSecondary", "#5F646D", "#ABABAC"},
    {"textTertiary", "#61656D", "#A5A5A6"},   {"divider", "#EBEDF0", "#353536"},
    {"bubbleMine", "#2D6AFF", "#3A6FE8"},     {"bubbleOther", "#FFFFFF", "#2C2C2D"},
    {"danger", "#CB2A2A", "#FF6F6F"},         {"success", "#047B3D", "#2BD47D"},
    {"warning", "#FFA940", "#FFB75E"},        {"coin", "#F5A623", "#FFC04D"},
    {"navBarBg", "#E4E3E2", "#494847"},       {"navIcon", "#686767", "#A4A3A3"},
    {"listPaneBg", "#EEEEF0", "#2F2F30"},     {"chatPaneBg", "#FAFAFA", "#1E1E1F"},
    {"emojiPanelBg", "#FAFAFA", "#2A2A2B"},   {"emojiCategoryIcon", "#B2000000", "#A4A4A4"},
    {"emojiPanelBorder", "#DDDDDD", "#353536"}, {"emojiPanelFg", "#F7F7F7", "#353536"},
    {"placeholderText", "#9F9FA5", "#626263"}, {"headerDivider", "#F2F2F2", "#252526"},
    {"titleText", "#1A1A1B", "#E0E0E4"},      {"composerBorder", "#DFDFDF", "#353536"},
    {"sendDisabledBg", "#EDEDED", "#29292A"}, {"sendDisabledText", "#A5A5A5", "#6A6A6A"},
    {"badge", "#D63A3A", "#D63A3A"},          {"mutedMark", "#A6A6A8", "#6E6E6F"},
    {"listRowHighlight", "#E4E4E6", "#3A3A3B"}, {"endMark", "#E6E6E6", "#363636"},
    {"groupLine", "#E7E7E8", "#363636"},      {"favNewText", "#1A1A1A", "#E6E6E6"},
    {"leadIcon", "#AFAFAF", "#8E8E8F"},       {"listToolIcon", "#494949", "#ABABAB"},
    {"chatToolIcon", "#4C4C4C", "#A4A4A4"},
};

class ThemePaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    setThemeOverrides({}, {});
  }
  // Cleared afterwards too, because other tests in the same program build their expected colours
  // with themeColor.
  void TearDown() override { setThemeOverrides({}, {}); }
};

TEST_F(ThemePaletteTest, BuiltInPalettesMatchTheTableFieldByField) {
  const ThemePalette light = themeColor(false);
  const ThemePalette dark = themeColor(true);
  for (int i = 0; i < kThemePaletteFieldCount; ++i) {
    // Names the field in a failure message, where the loop index alone would have to be counted
    // out in the table.
    SCOPED_TRACE(kTable[i].name);
    EXPECT_EQ(themePaletteField(light, i), QColor(QString::fromLatin1(kTable[i].light)));
    EXPECT_EQ(themePaletteField(dark, i), QColor(QString::fromLatin1(kTable[i].dark)));
  }
  // The alpha byte B2 is 11 * 16 + 2 = 178.
  EXPECT_EQ(light.emojiCategoryIcon.alpha(), 178);
  // rgb() fills the alpha byte with ff, so the mask keeps just the three colour bytes.
  EXPECT_EQ(light.emojiCategoryIcon.rgb() & 0xFFFFFF, 0u);
}

TEST_F(ThemePaletteTest, EveryBuiltInFieldIsSetAndOpaqueExceptTheLightEmojiCategory) {
  for (bool dark : {false, true}) {
    const ThemePalette p = themeColor(dark);
    for (int i = 0; i < kThemePaletteFieldCount; ++i) {
      SCOPED_TRACE(kTable[i].name);
      EXPECT_TRUE(themePaletteField(p, i).isValid());
      // Row 21 is emojiCategoryIcon, whose light value has alpha 178. In the dark palette the same
      // field is opaque, so the exception holds for light only.
      if (dark || i != 21) {
        EXPECT_EQ(themePaletteField(p, i).alpha(), 255);
      }
    }
  }
}

TEST_F(ThemePaletteTest, TokenNamesAreTheTwentyOnePackKeysInOrder) {
  const QStringList& names = themeTokenNames();
  ASSERT_EQ(names.size(), 21);
  EXPECT_EQ(names.first(), "brand");
  EXPECT_EQ(names.at(kTokenCoin), "coin");
  EXPECT_EQ(names.at(kTokenSectionHeader), "sectionHeader");
  // The names up to coin equal the first rows of the table: coin is row 15, so sixteen names. The
  // remaining five go their own way; sectionHeader, for one, is not a palette field.
  for (int i = 0; i <= kTokenCoin; ++i) EXPECT_EQ(names.at(i), QLatin1String(kTable[i].name));
  // Both calls must give the same object, so a reference to the list stays usable and the list is
  // not built anew each time.
  EXPECT_EQ(&themeTokenNames(), &names);
}

TEST_F(ThemePaletteTest, DarkDividerOverrideCarriesIntoEmojiPanelBorderAndForeground) {
  // The second map is the dark one. In the dark built-ins these three fields share #353536, and
  // the two emoji panel colours follow the divider when it is overridden.
  setThemeOverrides({}, {{"divider", QColor("#123456")}});
  const ThemePalette dark = themeColor(true);
  EXPECT_EQ(dark.divider, QColor("#123456"));
  EXPECT_EQ(dark.emojiPanelBorder, QColor("#123456"));
  EXPECT_EQ(dark.emojiPanelFg, QColor("#123456"));
  // The light palette is untouched by a dark override, and there the built-in border has a colour
  // of its own.
  EXPECT_EQ(themeColor(false).divider, QColor("#EBEDF0"));
  EXPECT_EQ(themeColor(false).emojiPanelBorder, QColor("#DDDDDD"));
}

// titleText and favNewText have built-in values of their own, #1A1A1B and #1A1A1A, yet an override
// of textPrimary replaces both. The colour then travels on into four roles of the application
// palette.
TEST_F(ThemePaletteTest, LightTextPrimaryOverrideReachesTitlesAndApplicationPalette) {
  setThemeOverrides({{"textPrimary", QColor("#101010")}}, {});
  const ThemePalette light = themeColor(false);
  EXPECT_EQ(light.textPrimary, QColor("#101010"));
  EXPECT_EQ(light.titleText, QColor("#101010"));
  EXPECT_EQ(light.favNewText, QColor("#101010"));
  const QPalette pal = applyThemePalette(light);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
    EXPECT_EQ(pal.color(QPalette::Active, role), QColor("#101010"));
}

// Rows 4 and 20 are bgCard and emojiPanelBg, rows 8 and 24 textTertiary and placeholderText.
// Following is a matter of the token and not of equal values: bubbleMine starts as the same
// #2D6AFF as brand and sendDisabledBg as the same #EDEDED as bgPage, but neither moves.
TEST_F(ThemePaletteTest, CarriedFieldsFollowOnlyTheirOwnToken) {
  struct Case {
    const char* token;
    std::vector<int> carried;  // fields that follow
  } cases[] = {
      {"bgCard", {4, 20}},
      {"textTertiary", {8, 24}},
      {"bgPage", {3}},
      {"brand", {0}},
  };
  // Fetched before the loop sets an override, so it stays the untouched reference for the fields
  // that must not move.
  const ThemePalette base = themeColor(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    setThemeOverrides({{c.token, QColor("#010203")}}, {});
    const ThemePalette p = themeColor(false);
    for (int i = 0; i < kThemePaletteFieldCount; ++i) {
      const bool follows = std::find(c.carried.begin(), c.carried.end(), i) != c.carried.end();
      EXPECT_EQ(themePaletteField(p, i), follows ? QColor("#010203") : themePaletteField(base, i)) << kTable[i].name;
    }
  }
}

// chatPaneBg is a real palette field and still cannot be overridden by its own name. The divider
// entry has a valid key but an invalid colour, so the built-in one stays.
TEST_F(ThemePaletteTest, UnknownKeysInvalidColoursAndUnboundTokensChangeNothing) {
  const ThemePalette base = themeColor(false);
  setThemeOverrides({{"tabBar", QColor("#010203")},
                     {"chatPaneBg", QColor("#010203")},
                     {"nonsense", QColor("#010203")},
                     {"divider", QColor()}},
                    {});
  const ThemePalette p = themeColor(false);
  for (int i = 0; i < kThemePaletteFieldCount; ++i)
    EXPECT_EQ(themePaletteField(p, i), themePaletteField(base, i)) << kTable[i].name;
}

TEST_F(ThemePaletteTest, OverridesAreReplacedWholeNotMerged) {
  setThemeOverrides({{"brand", QColor("#111111")}}, {});
  // This call drops the brand override of the call before, so a caller has to pass its complete
  // set every time.
  setThemeOverrides({{"danger", QColor("#222222")}}, {});
  const ThemePalette p = themeColor(false);
  EXPECT_EQ(p.brand, QColor("#2D6AFF"));
  EXPECT_EQ(p.danger, QColor("#222222"));
}

TEST_F(ThemePaletteTest, ApplicationPaletteRolesForBothVariants) {
  for (bool dark : {false, true}) {
    const ThemePalette t = themeColor(dark);
    const QPalette pal = applyThemePalette(t);
    // Placeholder text takes textTertiary and not the placeholderText field, and links take
    // brandText, because the plain brand colour falls short of 4.5 on dark cards.
    struct Role {
      QPalette::ColorRole role;
      QColor color;
    } roles[] = {
        {QPalette::Window, t.bgPage},          {QPalette::WindowText, t.textPrimary},
        {QPalette::Base, t.bgCard},            {QPalette::AlternateBase, t.bgInput},
        {QPalette::Text, t.textPrimary},       {QPalette::PlaceholderText, t.textTertiary},
        {QPalette::Button, t.bgInput},         {QPalette::ButtonText, t.textPrimary},
        {QPalette::ToolTipBase, t.bgCard},     {QPalette::ToolTipText, t.textPrimary},
        {QPalette::Highlight, t.brand},        {QPalette::HighlightedText, QColor(Qt::white)},
        {QPalette::Link, brandText(t)},        {QPalette::Mid, t.divider},
    };
    for (const Role& r : roles) {
      EXPECT_EQ(pal.color(QPalette::Active, r.role), r.color) << r.role;
      // Inactive must equal Active, or a window would change colour on losing the focus.
      EXPECT_EQ(pal.color(QPalette::Inactive, r.role), r.color) << r.role;
    }
    // Disabled text drops to the tertiary colour in three roles, and the Active group is read
    // again to show that the two were set apart.
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      EXPECT_EQ(pal.color(QPalette::Disabled, role), t.textTertiary);
      EXPECT_EQ(pal.color(QPalette::Active, role), t.textPrimary);
    }
  }
}

// Every text colour reads at 4.5:1 on the backgrounds it is drawn on, in both themes: secondary and
// tertiary texts on cards, pages, inputs and the list pane; white on the brand, danger and badge fills.
TEST_F(ThemePaletteTest, TextColoursReadOnTheirBackgrounds) {
  using Colour = QColor ThemePalette::*;
  // Holds pointers to members instead of colours, so one list of pairs serves both palettes.
  struct Pair {
    const char* what;
    Colour text;
    Colour background;
  };
  const Pair pairs[] = {
      {"secondary on card", &ThemePalette::textSecondary, &ThemePalette::bgCard},
      {"secondary on page", &ThemePalette::textSecondary, &ThemePalette::bgPage},
      {"secondary on input", &ThemePalette::textSecondary, &ThemePalette::bgInput},
      {"secondary on list pane", &ThemePalette::textSecondary, &ThemePalette::listPaneBg},
      {"tertiary on card", &ThemePalette::textTertiary, &ThemePalette::bgCard},
      {"tertiary on page", &ThemePalette::textTertiary, &ThemePalette::bgPage},
      {"tertiary on list pane", &ThemePalette::textTertiary, &ThemePalette::listPaneBg},
      {"secondary on a pinned row", &ThemePalette::textSecondary, &ThemePalette::listRowHighlight},
      {"tertiary on a pinned row", &ThemePalette::textTertiary, &ThemePalette::listRowHighlight},
      {"primary on card", &ThemePalette::textPrimary, &ThemePalette::bgCard},
  };
  for (bool dark : {false, true}) {
    const ThemePalette t = themeColor(dark);
    for (const Pair& pair : pairs) {
      EXPECT_GE(test::contrastRatio(t.*pair.text, t.*pair.background), 4.5) << pair.what << (dark ? " dark" : " light");
    }
    // White is drawn on these fills, which limits how light they may get: by the WCAG formula
    // white on #2D6AFF comes to about 4.55, so a slightly lighter brand would already fail.
    for (Colour fill : {&ThemePalette::brand, &ThemePalette::bubbleMine, &ThemePalette::badge}) {
      EXPECT_GE(test::contrastRatio(Qt::white, t.*fill), 4.5) << "white on " << (t.*fill).name().toStdString() << (dark ? " dark" : " light");
    }
  }
  // From here on the accent colours are the text themselves, so the grounds are the light or dark
  // surfaces instead of white.
  EXPECT_GE(test::contrastRatio(themeColor(false).brand, themeColor(false).bgCard), 4.5) << "light brand text on card";
  EXPECT_GE(test::contrastRatio(themeColor(false).success, themeColor(false).bgPage), 4.5) << "light success text on page";
  EXPECT_GE(test::contrastRatio(themeColor(false).danger, themeColor(false).bgPage), 4.5) << "light danger text on page";
  EXPECT_GE(test::contrastRatio(themeColor(false).danger, themeColor(false).bgInput), 4.5) << "light danger button text";
  EXPECT_GE(test::contrastRatio(themeColor(false).danger, themeColor(false).bgCard), 4.5) << "light danger text on card";
  EXPECT_GE(test::contrastRatio(themeColor(true).danger, themeColor(true).bgCard), 4.5) << "dark danger text on card";
}

// Brand-coloured text keeps the brand's hue and reads on every surface it is drawn on: the brand on
// the light brand tint and the dark cards does not, the brand's fills keep it for white text.
TEST_F(ThemePaletteTest, BrandTextReadsOnEverySurfaceInTheBrandsHue) {
  for (bool dark : {false, true}) {
    const ThemePalette t = themeColor(dark);
    const QColor text = brandText(t);
    // One colour has to read on all six surfaces at once, so the hardest of them decides how far
    // it moves from the brand.
    for (const QColor& ground : {t.bgPage, t.bgCard, t.bgInput, t.brandLight, t.listPaneBg, t.chatPaneBg}) {
      EXPECT_GE(test::contrastRatio(text, ground), 4.5) << text.name().toStdString() << " on " << ground.name().toStdString();
    }
    // Hue may drift by up to two degrees, since a trip through eight-bit colour components rounds
    // it. Saturation has to match exactly.
    EXPECT_NEAR(text.toHsl().hslHue(), t.brand.toHsl().hslHue(), 2) << text.name().toStdString();
    EXPECT_EQ(text.toHsl().hslSaturation(), t.brand.toHsl().hslSaturation()) << text.name().toStdString();
    // In the light theme this would accept the unchanged brand as well, but the contrast check
    // above rules that out, as the brand does not read on brandLight.
    EXPECT_EQ(dark, text.lightness() > t.brand.lightness()) << "lighter in dark, darker in light: " << text.name().toStdString();
  }
  // Shows that the derived colour is needed: if the plain brand read on these two grounds, the
  // checks above would pass without brandText doing anything.
  EXPECT_LT(textContrast(themeColor(false).brand, themeColor(false).brandLight), 4.5);
  EXPECT_LT(textContrast(themeColor(true).brand, themeColor(true).bgCard), 4.5);
}

TEST_F(ThemePaletteTest, ReadableInkMovesOnlyTheLightnessAndOnlyAsFarAsNeeded) {
  const QColor reads("#1F2328");
  // A colour that already reads on both grounds comes back unchanged, so the function can be
  // applied to any ink without shifting the good ones.
  EXPECT_EQ(readableInk(reads, {QColor("#FFFFFF"), QColor("#EDEDED")}), reads);
  const QColor faint("#9F9FA5");
  const QColor mended = readableInk(faint, {QColor("#FAFAFA")});
  EXPECT_GE(textContrast(mended, QColor("#FAFAFA")), 4.5);
  // One step lighter would not read.
  const QColor hsl = mended.toHsl();
  EXPECT_LT(textContrast(QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), hsl.lightness() + 1), QColor("#FAFAFA")), 4.5);
  // On dark grounds it lightens; where no shade reads, it goes as far as there is.
  EXPECT_GT(readableInk(QColor("#2D6AFF"), {QColor("#2A2A2B")}).lightness(), QColor("#2D6AFF").lightness());
  // Lightness ends at 255, so the result can still fall short on one of the grounds, as white does
  // on white. A caller that needs 4.5 has to measure it.
  EXPECT_EQ(readableInk(QColor("#808080"), {QColor("#000000"), QColor("#FFFFFF")}).lightness(), 255);
  // The largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_NEAR(textContrast(Qt::black, Qt::white), 21.0, 0.01);
}

// The input's own alpha is ignored: black at alpha 10 is still written with 36. The components are
// decimal, so FA5151 becomes 250, 81, 81.
TEST_F(ThemePaletteTest, TranslucentRgbaWritesTheComponentsAtAlpha36) {
  EXPECT_EQ(translucentRgba(QColor("#FA5151")), "rgba(250, 81, 81, 36)");
  EXPECT_EQ(translucentRgba(QColor(0, 0, 0, 10)), "rgba(0, 0, 0, 36)");
  EXPECT_EQ(translucentRgba(QColor("#2F6BFF")), "rgba(47, 107, 255, 36)");
}

}  // namespace
}  // namespace pellumo::desktop
