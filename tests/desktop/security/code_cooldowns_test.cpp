/*
 * Checks the table of waits between two verification codes, the parser that reads such a wait from
 * a reply, and the replaceable clock. Most calls on the table are given the time in milliseconds
 * as an argument, so the tests move through a countdown without sleeping. Targets are normalized
 * before use, so different spellings of one address meet in the same entry.
 */
#include "desktop/security/code_cooldowns.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "desktop/security/monotonic_clock.h"
#include "desktop/security/verification_codes.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

TEST(CodeCooldowns, NormalizedTargetsShareOneCountdown) {
  struct Case {
    QString typed;
    QString key;
  };
  // Case and blanks are dropped everywhere, but dots stay in an e-mail address and go from a phone
  // number, along with brackets and hyphens. Pure whitespace becomes an empty key.
  const Case cases[] = {
      {QStringLiteral("  Ann.Lee@Example.COM "), QStringLiteral("ann.lee@example.com")},
      {QStringLiteral("a b@x.io"), QStringLiteral("ab@x.io")},
      {QStringLiteral(" +86 (138) 0013-8000. "), QStringLiteral("+8613800138000")},
      {QStringLiteral("\t\n"), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeCooldowns::normalizeTarget(c.typed), c.key) << c.typed.toStdString();
}

TEST(CodeCooldowns, CountsWholeSecondsRoundedUp) {
  test::qtApp();
  CodeCooldowns table;
  const qint64 t = 5000000;
  table.start(QStringLiteral("ann@example.com"), 60, t);
  const QString other = QStringLiteral("ANN@example.com ");
  // 1 ms after the start 59999 ms are left, which rounds up to 60. At 59001 ms there are 999 left,
  // shown as 1, and at exactly 60000 the wait is over.
  EXPECT_EQ(table.remainingSeconds(other, t + 1), 60);
  EXPECT_EQ(table.remainingSeconds(other, t + 59001), 1);
  EXPECT_EQ(table.remainingSeconds(other, t + 60000), 0);
  EXPECT_EQ(table.remainingSeconds(QStringLiteral("bob@example.com"), t), 0);
  EXPECT_EQ(table.remainingSeconds(QStringLiteral("  "), t), 0);
  // A new code restarts the countdown, even with a shorter wait.
  table.start(QStringLiteral("ann@example.com"), 10, t + 1000);
  // The first countdown would still have 59 seconds to run here, so 10 shows that the new start
  // replaced it.
  EXPECT_EQ(table.remainingSeconds(other, t + 1000), 10);
}

TEST(CodeCooldowns, ZeroEndsACountdownAndBadInputChangesNothing) {
  test::qtApp();
  CodeCooldowns table;
  QSignalSpy changed(&table, &CodeCooldowns::changed);
  table.start(QStringLiteral("+8613800138000"), 30, 0);
  EXPECT_EQ(changed.size(), 1);
  // Same number, spelled differently: a wait of 0 removes its entry and signals the change. The
  // negative wait and the blank target below leave the count at 2.
  table.start(QStringLiteral("+86 138-0013-8000"), 0, 0);
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(table.remainingSeconds(QStringLiteral("+8613800138000"), 1), 0);
  table.start(QStringLiteral("+8613800138000"), -1, 0);
  table.start(QStringLiteral("   "), 30, 0);
  EXPECT_EQ(changed.size(), 2);
  table.start(QStringLiteral("+8613800138000"), 30, 0);
  table.clear();
  EXPECT_EQ(changed.size(), 4);
  EXPECT_EQ(table.remainingSeconds(QStringLiteral("+8613800138000"), 1), 0);
}

TEST(CodeCooldowns, OneProcessWideTable) {
  test::qtApp();
  EXPECT_EQ(&CodeCooldowns::instance(), &CodeCooldowns::instance());
  // Without a parent, no window that closes can delete the table and its running countdowns with
  // it.
  EXPECT_EQ(CodeCooldowns::instance().parent(), nullptr);
}

TEST(ParseResendAfter, ReadsTheServersWait) {
  struct Case {
    QByteArray data;
    int seconds;
  };
  // A whole number from 0 up is taken as it is. Anything else gives 60: a negative or fractional
  // number, a string, a missing field, data that isn't an object, or 1e12, which doesn't fit an
  // int.
  const Case cases[] = {
      {R"({"resend_after_s":45})", 45}, {R"({"resend_after_s":0})", 0},   {R"({"resend_after_s":-1})", 60},
      {"{}", 60},                       {R"({"resend_after_s":1.5})", 60}, {R"({"resend_after_s":"30"})", 60},
      {"[]", 60},                       {"not json", 60},                  {R"({"resend_after_s":1e12})", 60},
  };
  for (const Case& c : cases) EXPECT_EQ(parseResendAfter(c.data), c.seconds) << c.data.constData();
}

TEST(MonotonicClock, MovesForwardAndCanBeReplacedInTests) {
  const qint64 first = monotonicMs();
  EXPECT_GT(first, 0);
  EXPECT_GE(monotonicMs(), first);
  setMonotonicClockForTesting([] { return qint64(42); });
  EXPECT_EQ(monotonicMs(), 42);
  // An empty function brings the real clock back. The replacement holds for the whole process, so
  // leaving it would freeze time at 42 for the tests that follow.
  setMonotonicClockForTesting({});
  EXPECT_GE(monotonicMs(), first);
}

}  // namespace
}  // namespace pellumo::desktop
