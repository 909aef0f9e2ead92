// Value lists and names of the server-kept general settings, shared by the style sheet and the theme.
#pragma once

#include <QString>
#include <QStringList>

namespace pellumo::desktop {

enum class ThemePreference { System = 0, Light = 1, Dark = 2 };

// "light", "dark", or "system" for anything else.
[[nodiscard]] QString themePreferenceName(ThemePreference preference);
// Exactly "light" or "dark"; every other text is System.
[[nodiscard]] ThemePreference parseThemePreference(const QString& text);

// "zh-CN", "zh-TW", "en", "vi", "th", "km", "ms", "fr", "de", "ar".
[[nodiscard]] const QStringList& translationTargetLanguages();
// "small", "standard", "large", "extra_large": slider order and style-sheet order.
[[nodiscard]] const QStringList& chatFontSizeNames();
// 14, 18 or 20 for the non-standard sizes; 16 for "standard" and anything unknown.
[[nodiscard]] int chatFontPixelSize(const QString& name);

}  // namespace pellumo::desktop
