/*
 * Turns the stored preference and the system's scheme into one dark or light mode and installs it
 * application-wide. Preference changes, system changes and forced calls all meet in applyTheme(),
 * which asks the platform for a scheme, resolves the mode, and then sets palette, style sheet and
 * signal in that order. Nothing is installed at construction; the first apply() or setPreference()
 * does that.
 */
#include "desktop/ui/theme_controller.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalBlocker>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/color_scheme_source.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

const QString kThemeKey = QStringLiteral("ui/theme");

ColorScheme schemeFor(ThemePreference preference) {
  switch (preference) {
    case ThemePreference::Light: return ColorScheme::Light;
    case ThemePreference::Dark: return ColorScheme::Dark;
    default: return ColorScheme::Unknown;
  }
}

}  // namespace

ThemeController::ThemeController(QObject* parent)
    : QObject(parent), preference_(loadThemePreference()) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  schemeSource_ = new ColorSchemeSource(this);
  connect(schemeSource_, &ColorSchemeSource::colorSchemeChanged, this,
          &ThemeController::onSystemSchemeChanged);
}

void ThemeController::apply() { applyTheme(true); }

void ThemeController::setPreference(ThemePreference preference) {
  const ThemePreference old = preference_;
  preference_ = preference;
  saveThemePreference(preference);
  // An unchanged preference still has to be applied when nothing has been installed yet.
  if (old != preference || !applied_) applyTheme(false);
}

void ThemeController::setDarkProvider(std::function<bool()> provider) {
  darkProvider_ = std::move(provider);
}

void ThemeController::onSystemSchemeChanged() {
  // An explicit Light or Dark choice outranks the system, so its changes matter only under System.
  if (preference_ == ThemePreference::System) applyTheme(false);
}

void ThemeController::applyTheme(bool force) {
  if (schemeSource_ != nullptr) {
    // Our own request must not come back to us as a system change.
    const QSignalBlocker blocker(schemeSource_);
    // The request comes before the scheme is read below, so that the reading follows the current
    // preference.
    schemeSource_->setColorScheme(schemeFor(preference_));
  }
  const bool systemDark = darkProvider_
                              ? darkProvider_()
                              : (schemeSource_ != nullptr && schemeSource_->colorScheme() == ColorScheme::Dark);
  bool resolved = systemDark;
  if (preference_ == ThemePreference::Light) resolved = false;
  if (preference_ == ThemePreference::Dark) resolved = true;

  // Going from Dark to System on a dark system resolves to dark again and stops here. The first
  // run passes even for light, although dark_ starts as false, because applied_ is not yet set.
  if (applied_ && !force && resolved == dark_) return;
  dark_ = resolved;
  applied_ = true;

  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    const ThemePalette palette = themeColor(dark_);
    QApplication::setPalette(applyThemePalette(palette));
    qApp->setStyleSheet(buildAppStyleSheet(palette));
  }
  // Emitted last, so receivers already find the new palette, style sheet and isDark().
  emit themeChanged(dark_);
}

ThemePreference loadThemePreference() {
  QSettings settings;
  return parseThemePreference(settings.value(kThemeKey).toString());
}

void saveThemePreference(ThemePreference preference) {
  QSettings settings;
  if (preference == ThemePreference::System) {
    settings.remove(kThemeKey);
    return;
  }
  settings.setValue(kThemeKey, themePreferenceName(preference));
}

}  // namespace pellumo::desktop
