/*
 * Checks that a label left on automatic format turns plain when it is first shown, while tool
 * tips, labels with a chosen format and other widgets keep theirs. The fixture installs the filter
 * before each of its tests and nothing here removes it, so repeated installs must add nothing.
 * Tips stay automatic, so plainToRichText has to escape and bound their text beforehand.
 */
#include "desktop/ui/plain_text_labels.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class PlainTextLabelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application comes first because installedFilters() looks for the filter among its
        // children.
        test::qtApp();
        PlainTextLabels::install();
    }
};

// Counts only filters parented directly to the application; one with another parent would be
// missed.
int installedFilters()
{
    return QCoreApplication::instance()->findChildren<PlainTextLabels*>(QString(), Qt::FindDirectChildrenOnly).size();
}

TEST_F(PlainTextLabelsTest, AutomaticLabelsBecomePlainWhenShown)
{
    QLabel label(QStringLiteral("<b>Ann</b>"));
    EXPECT_EQ(label.textFormat(), Qt::AutoText);
    label.show();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<b>Ann</b>"));

    // Set back to automatic after the first polish, it stays automatic.
    label.setTextFormat(Qt::AutoText);
    // Qt polishes a widget once, so this second show brings no new polish event.
    label.hide();
    label.show();
    EXPECT_EQ(label.textFormat(), Qt::AutoText);
}

TEST_F(PlainTextLabelsTest, ToolTipLabelStaysAutomatic)
{
    // A tip built with plainToRichText shows the user's markup as characters, not as tags.
    QWidget anchor;
    anchor.resize(100, 40);
    anchor.show();
    QToolTip::showText(anchor.mapToGlobal(QPoint(5, 5)), plainToRichText(QStringLiteral("<b>x</b>")), &anchor);
    QLabel* tip = nullptr;
    // The tip's class is private to Qt, so it is found by class name; the visibility check passes
    // over a hidden tip.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = qobject_cast<QLabel*>(w);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->textFormat(), Qt::AutoText);
    QToolTip::hideText();
}

TEST_F(PlainTextLabelsTest, ExplicitFormatsAreKept)
{
    QLabel rich;
    rich.setTextFormat(Qt::RichText);
    rich.setText(QStringLiteral("<b>bold</b>"));
    rich.show();
    EXPECT_EQ(rich.textFormat(), Qt::RichText);

    QLabel markdown;
    markdown.setTextFormat(Qt::MarkdownText);
    markdown.show();
    EXPECT_EQ(markdown.textFormat(), Qt::MarkdownText);
}

TEST_F(PlainTextLabelsTest, OtherWidgetsAreUntouched)
{
    QPushButton button(QStringLiteral("<b>go</b>"));
    QLineEdit edit(QStringLiteral("<i>x</i>"));
    button.show();
    edit.show();
    EXPECT_EQ(button.text(), QStringLiteral("<b>go</b>"));
    EXPECT_EQ(edit.text(), QStringLiteral("<i>x</i>"));
}

TEST_F(PlainTextLabelsTest, InstallingTwiceKeepsOneFilter)
{
    // With the call in SetUp this makes three installs in this test, still with one filter.
    PlainTextLabels::install();
    PlainTextLabels::install();
    EXPECT_EQ(installedFilters(), 1);
}

TEST(PlainToRichText, EscapesMarkupAndKeepsWhiteSpace)
{
    const QString text = QStringLiteral("a<b & \"c\">\n  second");
    EXPECT_EQ(plainToRichText(text),
              QStringLiteral("<p style='white-space:pre-wrap'>a&lt;b &amp; &quot;c&quot;&gt;\n  second</p>"));
}

// A tip is laid out whole when it shows: of a text from outside only a bounded prefix goes in.
TEST_F(PlainTextLabelsTest, ToolTipOfAHugeTextIsABoundedPrefix)
{
    // 10 << 20 is 10,485,760 characters, yet the result, wrapper and escapes included, must stay
    // under 4096.
    const QString huge = QStringLiteral("<b>") + QString(10 << 20, QLatin1Char('x'));
    const QString tip = plainToRichText(huge);
    EXPECT_LT(tip.size(), 4096);
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;xxx")));
    EXPECT_TRUE(tip.contains(QChar(0x2026)));
    QString lines;
    // Lines need their own bound: 4096 characters could still hold about 800 of these
    // five-character lines.
    for (int i = 0; i < 10000; ++i) lines += QStringLiteral("line\n");
    EXPECT_LT(plainToRichText(lines).count(QLatin1Char('\n')), 20);
    EXPECT_EQ(plainToRichText(QStringLiteral("a\nb")), QStringLiteral("<p style='white-space:pre-wrap'>a\nb</p>"));
}

}  // namespace
}  // namespace pellumo::desktop
