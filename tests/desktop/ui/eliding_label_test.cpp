#include "desktop/ui/eliding_label.h"

#include <QHBoxLayout>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktop/ui/reading_direction.h"
#include "tests/support/painted_text.h"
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

// A name of either script in a page of either direction: cut, it ends in "…" at its own end of
// reading, and it stands at the page's leading edge; where there is room it shows whole.
TEST(ElidingLabel, ANameEndsInAnEllipsisAtItsOwnEndOfReading) {
  test::qtApp();
  const struct {
    Qt::LayoutDirection page;
    QString name;
    bool rightToLeftName;
  } cases[] = {{Qt::RightToLeft, QStringLiteral("Cleopatra Marchetti-L\u00fcdenscheidt."), false},
               {Qt::LeftToRight, QStringLiteral("\u0643\u0644\u064a\u0648\u0628\u0627\u062a\u0631\u0627 \u0645\u0627\u0631\u0643\u064a\u062a\u064a."), true},
               {Qt::LeftToRight, QStringLiteral("Cleopatra Marchetti-L\u00fcdenscheidt."), false},
               {Qt::RightToLeft, QStringLiteral("\u0643\u0644\u064a\u0648\u0628\u0627\u062a\u0631\u0627 \u0645\u0627\u0631\u0643\u064a\u062a\u064a."), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString() + (c.page == Qt::RightToLeft ? " in a right-to-left page" : " in a left-to-right page"));
    QWidget page;
    page.setLayoutDirection(c.page);
    auto* layout = new QHBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new ElidingLabel(&page);
    alignToLeadingEdge(label);
    label->setFullText(c.name);
    layout->addWidget(label);
    const int whole = label->sizeHint().width();
    page.resize(whole / 2, label->sizeHint().height());
    page.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(label->text().endsWith(QChar(0x2026)));
    const QList<test::PaintedText> painted = test::paintedTexts(page);
    EXPECT_EQ(test::misdirectedPaintedLines(painted).join(u'\n').toStdString(), "");
    // Where it stands: at the page's leading edge.
    double left = page.width();
    double right = 0;
    for (const test::PaintedText& run : painted) {
      left = std::min(left, run.rect.left());
      right = std::max(right, run.rect.right());
    }
    ASSERT_LT(left, right);
    if (c.page == Qt::RightToLeft) EXPECT_GT(right, page.width() - 4.0);
    else EXPECT_LT(left, 4.0);
    page.resize(whole + 10, page.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), label->fullText());
  }
}

}  // namespace
}  // namespace pellumo::desktop
