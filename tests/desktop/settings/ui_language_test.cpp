/*
 * Checks that the saved interface language and the mark for a manual choice go to the default
 * settings store, and that marking another store leaves the default one alone. That store outlives
 * a single test, so the fixture clears it before and after each one.
 */
#include "desktop/settings/ui_language.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class UiLanguageSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    QSettings().clear();
  }
  void TearDown() override { QSettings().clear(); }
};

TEST_F(UiLanguageSettingTest, AbsentChoiceReadsEmpty) {
  EXPECT_TRUE(savedUiLanguage().isEmpty());
  EXPECT_FALSE(QSettings().contains(QStringLiteral("ui/language_manual")));
}

TEST_F(UiLanguageSettingTest, SavingStoresTheCodeAndMarksTheChoiceManual) {
  saveUiLanguage(QStringLiteral("vi"));
  EXPECT_EQ(savedUiLanguage(), "vi");
  EXPECT_TRUE(QSettings().value(QStringLiteral("ui/language_manual")).toBool());
}

TEST_F(UiLanguageSettingTest, FollowingTheSystemRemovesTheCodeButStaysManual) {
  saveUiLanguage(QStringLiteral("de"));
  // An empty code removes ui/language instead of storing an empty text, while the manual mark set
  // with "de" stays.
  saveUiLanguage(QString());
  const QSettings settings;
  EXPECT_FALSE(settings.contains(QStringLiteral("ui/language")));
  EXPECT_TRUE(settings.value(QStringLiteral("ui/language_manual")).toBool());
  EXPECT_TRUE(savedUiLanguage().isEmpty());
}

TEST_F(UiLanguageSettingTest, MarkingManualOnAGivenStoreLeavesTheDefaultStoreAlone) {
  QSettings other(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Pellumo"), QStringLiteral("Other"));
  // This store is a file of its own that the fixture does not clear, so it is emptied here and
  // again at the end.
  other.clear();
  markLanguageManual(other);
  EXPECT_TRUE(other.value(QStringLiteral("ui/language_manual")).toBool());
  EXPECT_FALSE(QSettings().contains(QStringLiteral("ui/language_manual")));
  markLanguageManual();
  EXPECT_TRUE(QSettings().value(QStringLiteral("ui/language_manual")).toBool());
  other.clear();
}

}  // namespace
}  // namespace pellumo::desktop
