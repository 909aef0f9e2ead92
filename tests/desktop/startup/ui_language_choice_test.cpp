/*
 * Checks how the interface language is settled: from the user's pick, from a suggestion looked up
 * by IP address, or from the system. The first tests work on stored settings alone, the next on
 * parsing a reply, and the last ask a local TestPeer over HTTP. The parts meet in the settings:
 * eligibility decides whether a lookup is worth making, an accepted answer is stored, and a manual
 * pick overrules it from then on.
 */
#include "desktop/startup/ui_language_choice.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "desktop/settings/ui_language.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Settings in a private INI file, as a fresh installation has them.
class LanguageSettingsTest : public ::testing::Test {
 protected:
  // A default QSettings is the application's own store, shared by the whole process. It is cleared
  // on both sides of a test because chooseUiLanguage() and saveUiLanguage() are called without a
  // settings object.
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(dir_.isValid());
    QSettings().clear();
  }
  void TearDown() override { QSettings().clear(); }

  // Each call opens the same INI file again, so values written by one table case are still there
  // for the next until cleared.
  QSettings file() { return QSettings(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat); }

  QTemporaryDir dir_;
};

TEST_F(LanguageSettingsTest, ManualChoiceTable) {
  struct Case {
    const char* name;
    QVariant manual;    // "ui/language_manual", invalid = absent
    QVariant language;  // "ui/language", invalid = absent
    bool expected;
  };
  // A true flag is enough by itself, and so is a stored language that is not empty. An empty
  // language without the flag means the system is followed and does not count as a pick.
  const Case cases[] = {
      {"nothing stored", {}, {}, false},
      {"manual flag", true, {}, true},
      {"manual flag false", false, {}, false},
      {"stored language", {}, QStringLiteral("fr"), true},
      {"empty language", {}, QString(), false},
      {"followed the system after a pick", true, QString(), true},
  };
  for (const Case& c : cases) {
    QSettings settings = file();
    settings.clear();
    // An invalid variant leaves the key out, while QString() is a valid variant and stores an
    // empty value; the table needs both.
    if (c.manual.isValid()) settings.setValue(QStringLiteral("ui/language_manual"), c.manual);
    if (c.language.isValid()) settings.setValue(QStringLiteral("ui/language"), c.language);
    EXPECT_EQ(languageChosenManually(settings), c.expected) << c.name;
  }
}

TEST_F(LanguageSettingsTest, EligibilityTable) {
  struct Case {
    const char* name;
    QVariant eligible;  // stored "ui/ip_eligible" before the call, invalid = absent
    bool manual;
    QString suggestion;
    bool firstRun;
    bool expected;
    bool storedAfter;
  };
  // With no stored decision, the call makes one and keeps it: yes only on a first run without a
  // manual pick. A stored decision is not made again. The answer is then yes only while the stored
  // value is true and there is neither a pick nor a suggestion, which is why the last two cases
  // return false yet leave true behind.
  const Case cases[] = {
      {"first run decides yes", {}, false, {}, true, true, true},
      {"installation used before", {}, false, {}, false, false, false},
      {"first run with a manual pick", {}, true, {}, true, false, false},
      {"decided yes earlier, later starts keep asking", true, false, {}, false, true, true},
      {"decided no stays no on a first run", false, false, {}, true, false, false},
      {"a stored suggestion ends the lookups", true, false, QStringLiteral("vi"), false, false, true},
      {"a later manual pick ends the lookups", true, true, {}, false, false, true},
  };
  for (const Case& c : cases) {
    QSettings settings = file();
    settings.clear();
    if (c.eligible.isValid()) settings.setValue(QStringLiteral("ui/ip_eligible"), c.eligible);
    if (c.manual) settings.setValue(QStringLiteral("ui/language_manual"), true);
    if (!c.suggestion.isEmpty()) settings.setValue(QStringLiteral("ui/ip_language"), c.suggestion);
    EXPECT_EQ(isIpLanguageEligible(settings, c.firstRun), c.expected) << c.name;
    // An absent key reads as false too, so false here means only that no yes is stored.
    EXPECT_EQ(settings.value(QStringLiteral("ui/ip_eligible")).toBool(), c.storedAfter) << c.name;
  }
}

TEST_F(LanguageSettingsTest, SuggestionIsStoredOnlyWhenAcceptedAndNotOverruled) {
  QSettings settings = file();
  settings.clear();
  // Codes are matched with their case: zh-tw is refused although the reply parser accepts zh-TW.
  // The code fa is not on the list at all.
  EXPECT_FALSE(storeIpLanguage(settings, QStringLiteral("zh-tw")));
  EXPECT_FALSE(storeIpLanguage(settings, QStringLiteral("fa")));
  EXPECT_TRUE(storedIpLanguage(settings).isEmpty());
  EXPECT_TRUE(storeIpLanguage(settings, QStringLiteral("vi")));
  EXPECT_EQ(storedIpLanguage(settings), "vi");
  markLanguageManual(settings);
  // A pick hides the suggestion without deleting it. The raw value read at the end is still vi,
  // which also shows that the refused de did not overwrite it.
  EXPECT_TRUE(storedIpLanguage(settings).isEmpty());
  EXPECT_FALSE(storeIpLanguage(settings, QStringLiteral("de")));
  EXPECT_EQ(settings.value(QStringLiteral("ui/ip_language")).toString(), "vi");
}

TEST_F(LanguageSettingsTest, ChoiceOrderIsPickThenSuggestionThenSystem) {
  QSettings settings;
  // The system's language depends on the machine running the test, so it is only required to be
  // present and is kept for comparison at the end.
  const QString system = chooseUiLanguage();
  EXPECT_FALSE(system.isEmpty());
  settings.setValue(QStringLiteral("ui/ip_language"), QStringLiteral("vi"));
  EXPECT_EQ(chooseUiLanguage(), "vi");
  saveUiLanguage(QStringLiteral("de"));
  EXPECT_EQ(chooseUiLanguage(), "de");
  // Following the system after a pick no longer takes the suggestion.
  saveUiLanguage(QString());
  EXPECT_EQ(chooseUiLanguage(), system);
}

TEST(LocaleReply, ParseTable) {
  struct Case {
    QByteArray body;
    QString expected;
  };
  // A reply counts only if it is JSON with a code that is present and 0, and a language that is a
  // string from the list in its exact spelling. Anything else gives an empty string.
  const Case cases[] = {
      {R"({"code":0,"data":{"language":"vi"}})", QStringLiteral("vi")},
      {R"({"code":0,"data":{"language":"zh-TW"}})", QStringLiteral("zh-TW")},
      {R"({"code":0,"data":{"language":"zh-tw"}})", QString()},
      {R"({"code":0,"data":{"language":"fa"}})", QString()},
      {R"({"code":1,"data":{"language":"vi"}})", QString()},
      {R"({"data":{"language":"vi"}})", QString()},
      {R"({"code":0})", QString()},
      {R"({"code":0,"data":{"language":7}})", QString()},
      {"<html>busy</html>", QString()},
      {"", QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLocaleReply(c.body), c.expected) << c.body.toStdString();
  // Adding or removing a language changes this count.
  EXPECT_EQ(ipLanguageCodes().size(), 14);
}

// Runs the lookup over real HTTP against a peer started anew for each test, so the request counts
// begin at zero.
class LocaleLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer_.start());
  }
  TestPeer peer_;
};

TEST_F(LocaleLookupTest, GoodAnswerGivesTheLanguageWithoutAuthorization) {
  peer_.route("GET", "/v1/app/locale", PeerResponse::envelope(0, R"({"language":"th"})"));
  EXPECT_EQ(fetchIpLanguage(QUrl(peer_.httpUrl()), 3000), "th");
  // Asserted rather than expected, because constFirst() must not be called on an empty list.
  ASSERT_EQ(peer_.requests().size(), 1);
  EXPECT_TRUE(peer_.requests().constFirst().header("authorization").isEmpty());
}

TEST_F(LocaleLookupTest, BasePathIsReplacedByTheLookupPath) {
  peer_.route("GET", "/v1/app/locale", PeerResponse::envelope(0, R"({"language":"ko"})"));
  // The base address ends in /api, which must be dropped: if the lookup path were appended
  // instead, the routed path would not be hit.
  EXPECT_EQ(fetchIpLanguage(QUrl(peer_.httpUrl() + QStringLiteral("/api")), 3000), "ko");
  ASSERT_EQ(peer_.requests().size(), 1);
  EXPECT_EQ(peer_.requests().constFirst().path, "/v1/app/locale");
}

TEST_F(LocaleLookupTest, UnusableAnswersGiveNothing) {
  // The last answer has code 0 and a language but status 500, so a well-formed body does not
  // rescue a failed request.
  const PeerResponse answers[] = {
      PeerResponse::envelope(0, R"({"language":"fa"})"),
      PeerResponse::envelope(2001),
      PeerResponse::json("not json at all"),
      PeerResponse::json(R"({"code":0,"data":{"language":"en"}})", 500),
  };
  for (const PeerResponse& answer : answers) {
    peer_.route("GET", "/v1/app/locale", answer);
    EXPECT_TRUE(fetchIpLanguage(QUrl(peer_.httpUrl()), 3000).isEmpty()) << answer.body.toStdString();
  }
}

TEST_F(LocaleLookupTest, SlowServerIsAbandonedAtTheTimeOut) {
  // The answer itself is good, so an empty result can only come from giving up. The limit of 1500
  // ms lies between the 300 ms time-out and the 2000 ms delay, leaving room for a slow machine.
  PeerResponse slow = PeerResponse::envelope(0, R"({"language":"ja"})");
  slow.delayMs = 2000;
  peer_.route("GET", "/v1/app/locale", slow);
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(fetchIpLanguage(QUrl(peer_.httpUrl()), 300).isEmpty());
  EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(LocaleLookupTest, NoServerGivesNothing) {
  // Normally nothing listens on port 1, so the connection fails and the result must be empty as
  // for a bad answer.
  const QUrl closed(QStringLiteral("http://127.0.0.1:1"));
  EXPECT_TRUE(fetchIpLanguage(closed, 3000).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
