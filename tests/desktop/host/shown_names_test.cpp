#include "desktop/host/shown_names.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

QString marks(int count, char16_t mark = 0x0301) { return QString(count, QChar(mark)); }

TEST(ShownName, BoundsMarksPerCharacterDropsMisleadingControlsAndKeepsJoiners) {
  const QString rlo20(20, QChar(0x202E));
  const struct {
    QString in;
    QString out;
  } cases[] = {
      // The group name that showed empty: the marks are bounded, the controls gone.
      {rlo20 + QStringLiteral("a") + marks(1000), QStringLiteral("a") + marks(kMarksPerBase)},
      {QStringLiteral("a") + marks(kMarksPerBase), QStringLiteral("a") + marks(kMarksPerBase)},
      {QStringLiteral("a") + marks(kMarksPerBase + 1), QStringLiteral("a") + marks(kMarksPerBase)},
      // Each character has its own bound, and an enclosing or spacing mark counts as one.
      {QStringLiteral("a") + marks(20) + QStringLiteral("b") + marks(20, 0x20DD),
       QStringLiteral("a") + marks(kMarksPerBase) + QStringLiteral("b") + marks(kMarksPerBase, 0x20DD)},
      {QStringLiteral("\u0915") + marks(12, 0x093E), QStringLiteral("\u0915") + marks(kMarksPerBase, 0x093E)},
      // A joiner between marks starts no new stack.
      {QStringLiteral("a") + marks(8) + QStringLiteral("\u200D") + marks(8),
       QStringLiteral("a") + marks(8) + QStringLiteral("\u200D")},
      // Real names keep what they are written with.
      {QStringLiteral("Ti\u1EBFng Vi\u1EC7t"), QStringLiteral("Ti\u1EBFng Vi\u1EC7t")},
      {QStringLiteral("Tie\u0302\u0301ng"), QStringLiteral("Tie\u0302\u0301ng")},
      {QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
       QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},  // ZWNJ of a Persian word
      {QStringLiteral("\u0915\u094D\u200D\u0937"), QStringLiteral("\u0915\u094D\u200D\u0937")},  // half form
      {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
       QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
      {QStringLiteral("1\uFE0F\u20E3 \U0001F44D\U0001F3FD"), QStringLiteral("1\uFE0F\u20E3 \U0001F44D\U0001F3FD")},
      // The bidirectional controls, ZWSP and the BOM go.
      {QStringLiteral("\u202Egpj.exe"), QStringLiteral("gpj.exe")},
      {QStringLiteral("\u2066Ann\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D"), QStringLiteral("Ann")},
      {QStringLiteral("\uFEFFB\u200Bob"), QStringLiteral("Bob")},
      // Nothing visible left: empty, so that the caller shows its fallback name.
      {rlo20, QString()},
      {QStringLiteral("\u200D\u200C \u3000\u2060"), QString()},
      {marks(30), QString()},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(shownName(c.in), c.out) << c.in.toStdString();
}

}  // namespace
}  // namespace pellumo::desktop
