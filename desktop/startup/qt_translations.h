// Qt's own texts (file dialogs, input boxes, standard buttons) in the interface language, from the
// translations the system ships with Qt.
#pragma once

#include <QString>

class QTranslator;

namespace pellumo::desktop {

// Installs Qt's translation catalogue for the language (a code such as "de" or "zh-CN") on the
// application, owned by it; null when the system has none for that language (English, or a
// language Qt is not translated into), and then Qt speaks English.
QTranslator* installQtTranslations(const QString& language);

}  // namespace pellumo::desktop
