/*
 * Pins the mapping between stored setting names and the values used by the interface. Names must
 * match exactly, and unknown ones fall back to a default instead of failing.
 */
#include "desktop/ui/general_settings_values.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(GeneralSettingsValues, ThemePreferenceNamesRoundTripExactly) {
  EXPECT_EQ(themePreferenceName(ThemePreference::System), "system");
  EXPECT_EQ(themePreferenceName(ThemePreference::Light), "light");
  EXPECT_EQ(themePreferenceName(ThemePreference::Dark), "dark");
  // 7 is no named enumerator, so this covers the fallback for a value cast from elsewhere.
  EXPECT_EQ(themePreferenceName(static_cast<ThemePreference>(7)), "system");
  for (auto p : {ThemePreference::System, ThemePreference::Light, ThemePreference::Dark})
    EXPECT_EQ(parseThemePreference(themePreferenceName(p)), p);
  for (const char* other : {"", "Light", "DARK", " dark", "auto"})
    EXPECT_EQ(parseThemePreference(QString::fromLatin1(other)), ThemePreference::System) << other;
}

TEST(GeneralSettingsValues, ListsInTheirFixedOrder) {
  EXPECT_EQ(chatFontSizeNames(), QStringList({"small", "standard", "large", "extra_large"}));
  EXPECT_EQ(translationTargetLanguages(),
            QStringList({"zh-CN", "zh-TW", "en", "vi", "th", "km", "ms", "fr", "de", "ar"}));
  // Equal addresses show that both calls return a reference to one shared list, which callers can
  // iterate without taking a copy.
  EXPECT_EQ(&chatFontSizeNames(), &chatFontSizeNames());
}

TEST(GeneralSettingsValues, ChatFontPixelSizes) {
  // Names that differ in case, are unknown or are empty get 16, the same size as "standard".
  struct Case {
    const char* name;
    int px;
  } cases[] = {{"small", 14}, {"standard", 16}, {"large", 18}, {"extra_large", 20}, {"huge", 16}, {"", 16},
               {"Large", 16}};
  for (const Case& c : cases) EXPECT_EQ(chatFontPixelSize(QString::fromLatin1(c.name)), c.px) << c.name;
}

}  // namespace
}  // namespace pellumo::desktop
