/*
 * Checks the list of interface languages and the rules that work on language codes: choosing a
 * supported language from the system's list, telling right-to-left languages apart, and naming a
 * language in its own words. Upper and lower case are treated differently from rule to rule, and
 * the case tables pin this down.
 */
#include "desktop/ui/languages.h"

#include "desktop/ui/i18n.h"

#include <QFile>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellumo::desktop {
namespace {

TEST(Languages, SupportedLanguagesInMenuOrder)
{
    const QStringList expected = {"zh-CN", "zh-TW", "en", "ja", "ko", "pt", "es",
                                  "de",    "fr",    "ar", "km", "ms", "th", "vi"};
    EXPECT_EQ(supportedLanguages(), expected);
}

TEST(Languages, NormalizesSystemLanguageLists)
{
    // Tags are tried in order and the first supported one wins, so sv is skipped for de; if none
    // fits, the answer is en. Chinese becomes zh-TW by script or region. The region must be in
    // capitals: "ZH-TW" gives zh-TW but "zh-tw" gives zh-CN, while "zh-hant" works in lower case.
    const struct {
        QStringList tags;
        const char* expected;
    } cases[] = {
        {{"zh-Hant-HK"}, "zh-TW"},
        {{"zh_TW"}, "zh-TW"},
        {{"zh-hant"}, "zh-TW"},
        {{"zh-tw"}, "zh-CN"},
        {{"zh-Hans-CN"}, "zh-CN"},
        {{"zh"}, "zh-CN"},
        {{"zh-SG"}, "zh-CN"},
        {{"zh-MO"}, "zh-TW"},
        {{"ZH-TW"}, "zh-TW"},
        {{"fr-CA", "en-US"}, "fr"},
        {{"sv-SE", "de-AT"}, "de"},
        {{"sv-SE"}, "en"},
        {{}, "en"},
        {{"en-US", "zh-CN"}, "en"},
        {{"PT-br"}, "pt"},
        {{"sv", "zh_Hant_TW", "de"}, "zh-TW"},
        {{"", "-", "ko-KR"}, "ko"},
        {{"ar_EG"}, "ar"},
        {{"fa-IR", "he"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeUiLanguage(c.tags), QString::fromLatin1(c.expected)) << c.tags.join(',').toStdString();
}

TEST(Languages, RightToLeftByBaseCode)
{
    // The part before the hyphen is compared whole and in lower case, so "ar-EG" counts but "arz"
    // and "AR" do not. Codes outside the menu, such as fa, still count.
    const struct {
        const char* language;
        bool rtl;
    } cases[] = {
        {"ar", true}, {"fa", true},     {"he", true},     {"ur", true},  {"ar-EG", true},
        {"AR", false}, {"en", false},   {"zh-TW", false}, {"", false},   {"arz", false},
    };
    I18n i18n;
    for (const auto& c : cases) {
        i18n.language = QString::fromLatin1(c.language);
        EXPECT_EQ(isRtlLanguage(i18n), c.rtl) << c.language;
    }
}

TEST(Languages, DisplayNamesComeFromTheBuiltInTables)
{
    if (QFile::exists(QStringLiteral(":/i18n/de.json"))) {
        EXPECT_EQ(languageDisplayName(QStringLiteral("de")), QStringLiteral("Deutsch"));
    }
    EXPECT_EQ(languageDisplayName(QStringLiteral("zh-CN")), QStringLiteral("简体中文"));
    EXPECT_EQ(languageDisplayName(QStringLiteral("en")), QStringLiteral("English"));
    // The code must match exactly: "de-DE" is not shortened to "de", and an unknown or empty code
    // gives an empty name.
    EXPECT_EQ(languageDisplayName(QStringLiteral("de-DE")), QString());
    EXPECT_EQ(languageDisplayName(QString()), QString());
    // Asked twice, the cached answer stays the same.
    EXPECT_EQ(languageDisplayName(QStringLiteral("en")), QStringLiteral("English"));
}

}  // namespace
}  // namespace pellumo::desktop
