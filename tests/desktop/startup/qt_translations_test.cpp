// Qt's own texts follow the interface language where the system ships Qt's translations for it.
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/startup/qt_translations.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// Looks the text up in one of Qt's own contexts; translate returns the English source text when no
// installed translator knows it.
QString cancelText() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

TEST(QtTranslations, GermanTurnsQtsOwnButtonsGerman) {
  qtApp();
  ASSERT_EQ(cancelText(), QStringLiteral("Cancel"));
  // The test owns the translator. Destroying a QTranslator also removes it from the application,
  // so the tests after this one see English again.
  const std::unique_ptr<QTranslator> translator(installQtTranslations(QStringLiteral("de")));
  ASSERT_NE(translator, nullptr) << "Qt's translations are missing (Debian's qt6-translations-l10n)";
  EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
}

TEST(QtTranslations, ChineseCodesNameTheirRegion) {
  qtApp();
  const std::unique_ptr<QTranslator> translator(installQtTranslations(QStringLiteral("zh-TW")));
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(cancelText(), QString::fromUtf8("取消"));
}

TEST(QtTranslations, LanguagesQtIsNotTranslatedIntoLeaveItEnglish) {
  qtApp();
  // An empty code is treated like a language without a Qt translation: the result is null and the
  // button text stays as it was.
  for (const char* language : {"km", ""}) {
    const std::unique_ptr<QTranslator> translator(installQtTranslations(QString::fromLatin1(language)));
    EXPECT_EQ(translator, nullptr) << language;
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel")) << language;
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
