// Translation tables for widget tests (the including test links pellumo_ui).
#pragma once

#include <QHash>
#include <QString>

#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

inline const I18n& englishTexts() {
  static const I18n texts = [] {
    qtApp();
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return texts;
}

// One English text by key.
inline QString englishText(const char* key) { return englishTexts().tr(QLatin1String(key)); }

// The tables of any built-in language code, loaded once per code.
inline const I18n& translationTables(const char* language) {
  static QHash<QString, I18n> loaded;
  const QString code = QLatin1String(language);
  auto it = loaded.find(code);
  if (it == loaded.end()) {
    qtApp();
    I18n i18n;
    i18n.load(code, QStringLiteral(":/i18n"));
    it = loaded.insert(code, i18n);
  }
  return *it;
}

}  // namespace pellumo::desktop::test
