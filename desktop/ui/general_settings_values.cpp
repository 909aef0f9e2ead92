/*
 * Translates between stored setting texts and the values the program uses, and holds the lists of
 * accepted names. Unknown input falls back to a default instead of failing.
 */
#include "desktop/ui/general_settings_values.h"

namespace pellumo::desktop {

QString themePreferenceName(ThemePreference preference) {
  switch (preference) {
    case ThemePreference::Light: return QStringLiteral("light");
    case ThemePreference::Dark: return QStringLiteral("dark");
    default: return QStringLiteral("system");
  }
}

// The comparison is case-sensitive, so "Dark" gives System. The three names made by
// `themePreferenceName` come back as the values they were made from.
ThemePreference parseThemePreference(const QString& text) {
  if (text == QLatin1String("light")) return ThemePreference::Light;
  if (text == QLatin1String("dark")) return ThemePreference::Dark;
  return ThemePreference::System;
}

const QStringList& translationTargetLanguages() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const QStringList list = {QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"),
                                   QStringLiteral("vi"),    QStringLiteral("th"),    QStringLiteral("km"),
                                   QStringLiteral("ms"),    QStringLiteral("fr"),    QStringLiteral("de"),
                                   QStringLiteral("ar")};
  return list;
}

const QStringList& chatFontSizeNames() {
  static const QStringList list = {QStringLiteral("small"), QStringLiteral("standard"),
                                   QStringLiteral("large"), QStringLiteral("extra_large")};
  return list;
}

// A name added to `chatFontSizeNames` needs its own line here, or it gets 16.
int chatFontPixelSize(const QString& name) {
  if (name == QLatin1String("small")) return 14;
  if (name == QLatin1String("large")) return 18;
  if (name == QLatin1String("extra_large")) return 20;
  return 16;
}

}  // namespace pellumo::desktop
