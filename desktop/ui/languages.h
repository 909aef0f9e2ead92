#pragma once

#include <QString>
#include <QStringList>

namespace pellumo::desktop {

class I18n;

// The interface languages in menu order.
[[nodiscard]] const QStringList& supportedLanguages();

// The language's own name from its built-in table; empty for a code that is not supported.
[[nodiscard]] QString languageDisplayName(const QString& code);

// Picks one of the supported languages for the system's preferred language tags, most preferred first.
[[nodiscard]] QString normalizeUiLanguage(const QStringList& uiLanguages);

[[nodiscard]] bool isRtlLanguage(const I18n& i18n);

}  // namespace pellumo::desktop
