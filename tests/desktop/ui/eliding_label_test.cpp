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

// Ten megabytes from outside: the label keeps, measures, elides and tells a bounded prefix.
TEST(ElidingLabel, AHugeTextCostsNoMoreThanItsPrefix) {
  test::qtApp();
  const QString huge = QString(10 << 20, u'm');
  ElidingLabel label;
  label.setFullText(huge);
  EXPECT_LE(label.fullText().size(), 1024);
  EXPECT_TRUE(label.fullText().endsWith(QChar(0x2026)));
  EXPECT_LE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(label.fullText()) + 16);
  label.show();
  label.resize(200, label.sizeHint().height());
  EXPECT_LE(label.text().size(), label.fullText().size());
  EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
  EXPECT_FALSE(label.toolTip().isEmpty());
  EXPECT_LE(label.toolTip().size(), 2048);
  // Wide enough for the whole prefix: it still shows that the text went on.
  label.resize(label.sizeHint().width() + 50, label.sizeHint().height());
  EXPECT_EQ(label.text(), label.fullText());
  EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace pellumo::desktop
