// Owns the light/dark/system choice and installs the application palette and style sheet.
#pragma once

#include <QObject>

#include <functional>

#include "desktop/ui/general_settings_values.h"

namespace pellumo::desktop {

class ColorSchemeSource;

class ThemeController : public QObject {
  Q_OBJECT

 public:
  explicit ThemeController(QObject* parent = nullptr);

  // Applies with force: palette, sheet and signal are redone even when the mode is unchanged.
  void apply();
  // Stores and saves the preference; applies (without force) when it changed or nothing was applied.
  void setPreference(ThemePreference preference);
  // Answers "does the system prefer dark" in place of the platform; does not re-apply.
  void setDarkProvider(std::function<bool()> provider);

  [[nodiscard]] bool isDark() const { return dark_; }
  [[nodiscard]] ThemePreference preference() const { return preference_; }
  // The system scheme this controller follows; null without a GUI application.
  [[nodiscard]] ColorSchemeSource* colorSchemeSource() const { return schemeSource_; }

 signals:
  void themeChanged(bool dark);

 private:
  void applyTheme(bool force);
  void onSystemSchemeChanged();

  ThemePreference preference_;
  bool dark_ = false;
  bool applied_ = false;
  std::function<bool()> darkProvider_;
  ColorSchemeSource* schemeSource_ = nullptr;
};

// "ui/theme" of the application settings; a missing key is System.
[[nodiscard]] ThemePreference loadThemePreference();
// Writes "light" or "dark"; System removes the key.
void saveThemePreference(ThemePreference preference);

}  // namespace pellumo::desktop
