// The English translation tables for widget tests (the including test links pellumo_ui).
#pragma once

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

}  // namespace pellumo::desktop::test
