#include "desktop/startup/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pellumo::desktop {

QTranslator* installQtTranslations(const QString& language) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || language.isEmpty()) return nullptr;
  auto* translator = new QTranslator(app);
  // The catalogue "qt_<locale>" pulls in Qt's modules' own files (qtbase and the others).
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(language), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace pellumo::desktop
