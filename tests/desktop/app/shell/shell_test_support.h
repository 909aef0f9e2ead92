// Shared set-up of the shell tests: the application and the English tables.
#pragma once

#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

inline const I18n& englishTables() {
  static const I18n tables = [] {
    qtApp();
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return tables;
}

}  // namespace pellumo::desktop::test
