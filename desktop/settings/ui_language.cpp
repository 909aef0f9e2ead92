/*
 * Keeps the language code and, apart from it, a flag for a choice by hand, which every save sets
 * before it touches the code.
 */
#include "desktop/settings/ui_language.h"

#include <QSettings>

namespace pellumo::desktop {
namespace {

const QString kLanguageKey = QStringLiteral("ui/language");
const QString kLanguageManualKey = QStringLiteral("ui/language_manual");

}  // namespace

QString savedUiLanguage() { return QSettings().value(kLanguageKey).toString(); }

void saveUiLanguage(const QString& code) {
  QSettings settings;
  markLanguageManual(settings);
  // Going back to the system's language still counts as a choice: the flag set above outlives the
  // removed code.
  if (code.isEmpty()) {
    settings.remove(kLanguageKey);
  } else {
    settings.setValue(kLanguageKey, code);
  }
}

void markLanguageManual(QSettings& settings) { settings.setValue(kLanguageManualKey, true); }

void markLanguageManual() {
  QSettings settings;
  markLanguageManual(settings);
}

}  // namespace pellumo::desktop
