#include "desktop/ui/eliding_label.h"

#include <QString>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Whatever breaks a line in a label, a tag or a preview from outside stays on one line.
TEST(ElidingLabel, EveryKindOfLineBreakStaysOnOneLine) {
  test::qtApp();
  ElidingLabel reference;
  reference.setFullText(QStringLiteral("first second"));
  const int oneLine = reference.sizeHint().height();
  const QString breaks[] = {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n"), QString(QChar(0x2028)),
                            QString(QChar(0x2029))};
  for (const QString& lineBreak : breaks) {
    SCOPED_TRACE(int(lineBreak.back().unicode()));
    ElidingLabel label;
    label.setFullText(QStringLiteral("first") + lineBreak + QStringLiteral("second"));
    label.resize(label.sizeHint());
    EXPECT_EQ(label.sizeHint().height(), oneLine);
    EXPECT_EQ(label.text(), label.fullText());
    for (const QChar c : label.text()) {
      EXPECT_FALSE(c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator);
    }
  }
}

}  // namespace
}  // namespace pellumo::desktop
