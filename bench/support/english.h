// The English translation tables of the widget benchmarks, loaded once per process (the including
// benchmark links pellumo_ui).
#pragma once

#include <QString>

#include "desktop/ui/i18n.h"

namespace pellumo::bench {

inline const desktop::I18n& english() {
  static const desktop::I18n tables = [] {
    desktop::I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return tables;
}

}  // namespace pellumo::bench
