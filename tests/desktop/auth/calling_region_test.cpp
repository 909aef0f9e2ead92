/*
 * Checks the lookups between region codes, calling codes and phone numbers, and the clean-up of a
 * typed account into the form that is sent. Most tests feed free functions from a table, and an
 * empty string is the answer for input that is refused or matches nothing. The default region
 * depends on the process's locale, so its two tests work as a pair: one starts this same program
 * again with another locale, and the other runs inside that child and prints what it sees.
 */
#include "desktop/auth/calling_region.h"

#include <QProcess>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

TEST(CallingRegions, NineteenRowsInMenuOrder) {
  const QList<CallingRegion>& regions = callingRegions();
  ASSERT_EQ(regions.size(), 19);
  EXPECT_EQ(regions.front().code, QStringLiteral("CN"));
  EXPECT_EQ(regions[2].dial, QStringLiteral("852"));
  EXPECT_EQ(regions.back().code, QStringLiteral("AE"));
  EXPECT_EQ(regions.back().dial, QStringLiteral("971"));
  EXPECT_EQ(dialCodeFor(QStringLiteral("HK")), QStringLiteral("852"));
  EXPECT_EQ(dialCodeFor(QStringLiteral("US")), QStringLiteral("1"));
  // The lookup is case-sensitive: "hk" is not found and falls back to 86, just as an empty code
  // does.
  EXPECT_EQ(dialCodeFor(QStringLiteral("hk")), QStringLiteral("86"));
  EXPECT_EQ(dialCodeFor(QString()), QStringLiteral("86"));
}

TEST(NormalizeAccount, PhoneNumbersAndAddresses) {
  struct Case {
    QString region;
    QString typed;
    QString account;
  };
  // A national number loses its leading zeros and gains the region's code, so 013800138000 in CN
  // gives +8613800138000. A typed + overrides the region, which is why JP still yields
  // +14155550100. Five digits are too few and sixteen after the + too many. Full-width digits are
  // refused, while no-break and ideographic spaces are dropped.
  const Case cases[] = {
      {QStringLiteral("CN"), QStringLiteral("  138 0013 8000 "), QStringLiteral("+8613800138000")},
      {QStringLiteral("CN"), QStringLiteral("013800138000"), QStringLiteral("+8613800138000")},
      {QStringLiteral("JP"), QStringLiteral("+1 (415) 555-0100"), QStringLiteral("+14155550100")},
      {QStringLiteral("CN"), QStringLiteral("12345"), QString()},
      {QStringLiteral("CN"), QStringLiteral("1234567"), QStringLiteral("+861234567")},
      {QStringLiteral("CN"), QStringLiteral("+1234567890123456"), QString()},
      {QStringLiteral("CN"), QStringLiteral("1380013800a"), QString()},
      {QStringLiteral("CN"), QStringLiteral("+"), QString()},
      {QStringLiteral("CN"), QStringLiteral("0000"), QString()},
      {QStringLiteral("CN"), QStringLiteral("１３８００１３８０００"), QString()},
      {QStringLiteral("CN"), QStringLiteral("138\u00A00013\u30008000"), QStringLiteral("+8613800138000")},
      {QStringLiteral("XX"), QStringLiteral("13800138000"), QStringLiteral("+8613800138000")},
      {QStringLiteral("HK"), QStringLiteral("9123.4567"), QStringLiteral("+85291234567")},
      {QStringLiteral("CN"), QStringLiteral(" Ann.Lee@Example.COM "), QStringLiteral("Ann.Lee@Example.COM")},
      {QStringLiteral("CN"), QStringLiteral("ann@example"), QString()},
      {QStringLiteral("CN"), QStringLiteral("ann lee@example.com"), QString()},
      {QStringLiteral("CN"), QStringLiteral("@example.com"), QString()},
      {QStringLiteral("CN"), QStringLiteral("   "), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeAccount(c.region, c.typed), c.account) << c.typed.toStdString();
  }
}

TEST(RegionForPhone, LongestCallingCodeWins) {
  EXPECT_EQ(regionForPhone(QStringLiteral("+85291234567")), QStringLiteral("HK"));
  EXPECT_EQ(regionForPhone(QStringLiteral(" +8613800138000 ")), QStringLiteral("CN"));
  EXPECT_EQ(regionForPhone(QStringLiteral("+97150123456")), QStringLiteral("AE"));
  // No listed region uses 44, so the answer is empty. The next line has a listed code but lacks
  // the +, which is required.
  EXPECT_EQ(regionForPhone(QStringLiteral("+442071234567")), QString());
  EXPECT_EQ(regionForPhone(QStringLiteral("8613800138000")), QString());
}

// The system locale is read once per process: each case runs in a child with its own LC_ALL.
TEST(DefaultRegion, ChildReportsItsRegion) {
  // In an ordinary run the variable is unset and the test skips itself.
  if (qEnvironmentVariableIsEmpty("PELLUMO_DEFAULT_REGION_CHILD")) GTEST_SKIP() << "runs only as a child";
  std::printf("REGION=%s\n", qPrintable(defaultRegion()));
}

TEST(DefaultRegion, FollowsTheSystemLocaleWhenListed) {
  test::qtApp();
  struct Case {
    QString locale;
    QString region;
  };
  const Case cases[] = {
      {QStringLiteral("en_US.UTF-8"), QStringLiteral("US")},
      {QStringLiteral("ja_JP.UTF-8"), QStringLiteral("JP")},
      {QStringLiteral("en_GB.UTF-8"), QStringLiteral("CN")},
      {QStringLiteral("C"), QStringLiteral("CN")},
  };
  for (const Case& c : cases) {
    QProcess child;
    // The child inherits the whole environment and differs in just the two variables set below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLUMO_DEFAULT_REGION_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("LC_ALL"), c.locale);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DefaultRegion.ChildReportsItsRegion")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    // The child's output also holds the test framework's own lines, so the marker is searched for;
    // the newline ends the match right after the region.
    EXPECT_TRUE(out.contains("REGION=" + c.region.toLatin1() + '\n')) << c.locale.toStdString() << out.constData();
  }
}

}  // namespace
}  // namespace pellumo::desktop
