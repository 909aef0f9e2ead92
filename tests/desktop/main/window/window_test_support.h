// Shared pieces of the main-window tests: translations, themes, rows and a window on screen.
#pragma once

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/main/conversation_item.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::testing {

inline const I18n& tables(const char* language) {
  static QHash<QString, I18n> loaded;
  const QString code = QLatin1String(language);
  auto it = loaded.find(code);
  if (it == loaded.end()) {
    I18n i18n;
    i18n.load(code, QStringLiteral(":/i18n"));
    it = loaded.insert(code, i18n);
  }
  return *it;
}

inline const I18n& english() { return tables("en"); }

// Applies the light or dark theme (palette and style sheet) for the rest of the test.
class ThemeScope {
 public:
  explicit ThemeScope(bool dark) {
    test::qtApp();
    setThemeOverrides({}, {});
    saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
    controller_ = std::make_unique<ThemeController>();
    controller_->apply();
  }
  ~ThemeScope() {
    controller_.reset();
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }
  ThemeScope(const ThemeScope&) = delete;
  ThemeScope& operator=(const ThemeScope&) = delete;

 private:
  std::unique_ptr<ThemeController> controller_;
};

inline ConversationItem row(const QString& id, const QString& title, quint64 unread = 0, bool muted = false) {
  ConversationItem item;
  item.id = id;
  item.title = title;
  item.preview = QStringLiteral("last message");
  item.time_text = QStringLiteral("10:24");
  item.unread = unread;
  item.muted = muted;
  return item;
}

}  // namespace pellumo::desktop::testing
