// The light or dark theme for a gallery test: apply() in SetUp, restore() in TearDown, so that the
// next test starts from the plain application again.
#pragma once

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QString>

#include <memory>

#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

class GalleryTheme {
 public:
  void apply(bool dark) {
    // The controller themes nothing without an application: a test run alone must not depend on an
    // earlier test having made one.
    qtApp();
    setThemeOverrides({}, {});
    saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
    controller_ = std::make_unique<ThemeController>();
    controller_->apply();
  }

  static void restore() {
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }

 private:
  std::unique_ptr<ThemeController> controller_;
};

// The same for one test's scope: the theme applies until the scope ends.
class ThemeScope {
 public:
  explicit ThemeScope(bool dark) { theme_.apply(dark); }
  ~ThemeScope() {
    GalleryTheme::restore();
    QApplication::setPalette(QPalette());
  }
  ThemeScope(const ThemeScope&) = delete;
  ThemeScope& operator=(const ThemeScope&) = delete;

 private:
  GalleryTheme theme_;
};

}  // namespace pellumo::desktop::test
