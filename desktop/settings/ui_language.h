// The interface language the user picked, kept in the local settings and loaded at the next start.
#pragma once

#include <QString>

class QSettings;

namespace pellumo::desktop {

// "ui/language" of the default settings; empty when absent (follow the system).
[[nodiscard]] QString savedUiLanguage();
// Records a choice by hand, then stores `code`, or removes the key for an empty code.
void saveUiLanguage(const QString& code);

// From now on start-up no longer takes the server's language suggestion.
void markLanguageManual(QSettings& settings);
void markLanguageManual();

}  // namespace pellumo::desktop
