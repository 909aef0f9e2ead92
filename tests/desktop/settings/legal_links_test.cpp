// Legal-document links: titles from the agreement sentence, addresses on the REST server.
#include <gtest/gtest.h>

#include <QFrame>
#include <QSettings>

#include "desktop/settings/legal_links.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// The theme lives in the process-wide QSettings under "ui/theme" and ends up in the document
// address, so it is removed both before and after each test. A value left by an earlier run or by
// a case in this file would otherwise add an unexpected "&theme=" to the expected addresses.
class LegalLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    QSettings().remove(QStringLiteral("ui/theme"));
  }
  void TearDown() override { QSettings().remove(QStringLiteral("ui/theme")); }

  // Tables holding only the agreement sentence.
  static I18n sentence(const QString& text, const QString& language = QStringLiteral("en")) {
    // The tables are filled by hand instead of through load(), so a test controls the exact
    // sentence that is searched for names. The language set here is also the one that appears as
    // "lang" in the opened address, as the login row test shows with "ja".
    I18n i18n;
    i18n.language = language;
    i18n.languageTable.insert(QStringLiteral("login.agree_terms"), text);
    return i18n;
  }
  static QStringList titles(const QList<LegalDocument>& documents) {
    QStringList out;
    for (const LegalDocument& d : documents) out.append(d.title);
    return out;
  }
};

TEST_F(LegalLinksTest, EveryBuiltInLanguageNamesTwoDocuments) {
  for (const QString& language : supportedLanguages()) {
    I18n i18n;
    ASSERT_TRUE(i18n.load(language, QStringLiteral(":/i18n"))) << language.toStdString();
    // The key comes from the position in the sentence, not from the wording: the first quoted name
    // is the terms and the second the privacy policy. A translation that swaps the two names would
    // give each title the other document's address, and this test would still pass.
    const QList<LegalDocument> documents = legalDocuments(i18n);
    ASSERT_EQ(documents.size(), 2) << language.toStdString();
    EXPECT_EQ(documents.at(0).key, QStringLiteral("terms"));
    EXPECT_EQ(documents.at(1).key, QStringLiteral("privacy"));
    for (const LegalDocument& d : documents) {
      EXPECT_FALSE(d.title.isEmpty()) << language.toStdString();
      EXPECT_EQ(d.title, d.title.trimmed()) << language.toStdString();
    }
  }
}

TEST_F(LegalLinksTest, QuotationMarksOfEachScript) {
  struct Case {
    QString text;
    QStringList titles;
  };
  // Each row pairs a sentence with the names expected from it, in reading order. Spaces just
  // inside the quotation marks are cut from the title, and at most two names are taken, so "A",
  // "B" and "C" gives only A and B. A sentence without names gives an empty list rather than
  // placeholder titles.
  const QList<Case> cases{
      {QStringLiteral("我已阅读并同意《服务协议》和《隐私政策》"), {QStringLiteral("服务协议"), QStringLiteral("隐私政策")}},
      {QStringLiteral("J'accepte les « Conditions » et la « Politique »"), {QStringLiteral("Conditions"), QStringLiteral("Politique")}},
      {QStringLiteral("die „Nutzung“ und „Datenschutz“"), {QStringLiteral("Nutzung"), QStringLiteral("Datenschutz")}},
      {QStringLiteral("os “Termos” e a “Política”"), {QStringLiteral("Termos"), QStringLiteral("Política")}},
      {QStringLiteral("the \"User Agreement\" and \"Privacy Policy\""), {QStringLiteral("User Agreement"), QStringLiteral("Privacy Policy")}},
      {QStringLiteral("'Terms' and 'Privacy'"), {QStringLiteral("Terms"), QStringLiteral("Privacy")}},
      // A single quotation mark right after a letter is an apostrophe, not a name.
      {QStringLiteral("l'accord and the 'Policy'"), {QStringLiteral("Policy")}},
      {QStringLiteral("\"A\", \"B\" and \"C\""), {QStringLiteral("A"), QStringLiteral("B")}},
      {QStringLiteral("no names at all"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(legalDocuments(sentence(c.text))), c.titles) << c.text.toStdString();
  }
  // One quoted name is enough for one document. The quotedTitle keeps the marks and the spaces
  // inside them, while the title of the same text is the bare "Conditions".
  const QList<LegalDocument> french = legalDocuments(sentence(QStringLiteral("les « Conditions » et")));
  ASSERT_EQ(french.size(), 1);
  EXPECT_EQ(french.first().quotedTitle, QStringLiteral("« Conditions »"));
}

TEST_F(LegalLinksTest, DocumentAddressOnTheRestServer) {
  struct Case {
    QString base;
    QString theme;  // empty: system
    QString url;
  };
  // Slashes at the end of the base path are dropped before "/v1/legal/" is added, so "/base///"
  // becomes "/base/v1/legal/terms". A query on the base address is dropped as well, so its
  // "lang=zz" can't compete with the language passed in.
  const QList<Case> cases{
      {QStringLiteral("https://api.example.com"), QString(), QStringLiteral("https://api.example.com/v1/legal/terms?lang=en")},
      {QStringLiteral("https://api.example.com/"), QStringLiteral("dark"),
       QStringLiteral("https://api.example.com/v1/legal/terms?lang=en&theme=dark")},
      {QStringLiteral("https://api.example.com/base///"), QStringLiteral("light"),
       QStringLiteral("https://api.example.com/base/v1/legal/terms?lang=en&theme=light")},
      {QStringLiteral("https://api.example.com/?x=1&lang=zz"), QString(),
       QStringLiteral("https://api.example.com/v1/legal/terms?lang=en")},
  };
  for (const Case& c : cases) {
    // The cases share one stored setting, so an empty theme has to remove it. Without this the
    // last case would still find "light" from the case before it and get a theme in its address.
    if (c.theme.isEmpty()) {
      QSettings().remove(QStringLiteral("ui/theme"));
    } else {
      QSettings().setValue(QStringLiteral("ui/theme"), c.theme);
    }
    EXPECT_EQ(legalDocumentUrl(QUrl(c.base), QStringLiteral("terms"), QStringLiteral("en")).toString(), c.url)
        << c.base.toStdString();
  }
}

TEST_F(LegalLinksTest, LoginRowShowsQuotedNamesAndOpensDocuments) {
  const I18n i18n = sentence(QStringLiteral("agree to 《Terms》 and 《Privacy》"), QStringLiteral("ja"));
  LegalLinks links(i18n, true);
  EXPECT_EQ(links.linkTexts(), (QStringList{QStringLiteral("《Terms》"), QStringLiteral("《Privacy》")}));
  EXPECT_TRUE(links.findChildren<QFrame*>(QStringLiteral("legalSeparator")).isEmpty());
  QList<QUrl> opened;
  links.setOpener([&](const QUrl& url) { opened.append(url); });
  links.clickLink(0);
  EXPECT_TRUE(opened.isEmpty());  // no base URL yet
  // The address is needed only when a link is clicked, so the base URL may be set after
  // construction. The earlier click is forgotten, not kept for later: only the click on link 1 is
  // counted below.
  links.setBaseUrl(QUrl(QStringLiteral("https://api.example.com")));
  links.clickLink(1);
  // With two links the valid indexes are 0 and 1, so -1 and 2 must be ignored without opening
  // anything.
  links.clickLink(-1);
  links.clickLink(2);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().toString(), QStringLiteral("https://api.example.com/v1/legal/privacy?lang=ja"));
  // An opener can be taken away again. The click that follows must not fail and must not reach the
  // old callback, so the count stays at 1.
  links.setOpener({});
  links.clickLink(0);
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(LegalLinksTest, AboutRowShowsBareNamesWithSeparators) {
  const I18n i18n = sentence(QStringLiteral("agree to 《Terms》 and 《Privacy》"));
  // The second argument picks the look of the row: true gives the names with their quotation marks
  // and no separators, false gives bare names with a separator between neighbours, so two names
  // need one.
  LegalLinks links(i18n, false);
  EXPECT_EQ(links.linkTexts(), (QStringList{QStringLiteral("Terms"), QStringLiteral("Privacy")}));
  EXPECT_EQ(links.findChildren<QFrame*>(QStringLiteral("legalSeparator")).size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop
