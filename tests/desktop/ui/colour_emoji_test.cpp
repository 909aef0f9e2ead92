// Emoji runs go to the colour emoji font; everything else stays text, escaped.
#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "desktop/ui/colour_emoji.h"
#include "desktop/ui/colour_emoji_highlighter.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

TEST(ColourEmoji, TheInstalledColourFontIsFound) {
  qtApp();
  // install-deps.sh installs Debian's colour emoji font.
  EXPECT_EQ(colourEmojiFamily(), QStringLiteral("Noto Color Emoji"));
}

TEST(ColourEmoji, OnlyEmojiRunsTakeTheColourFontAndMarkupStaysText) {
  qtApp();
  const QString start = colourEmojiSpanStart();
  const QString end = colourEmojiSpanEnd();
  struct Case {
    QString text;
    QString html;
  };
  const Case cases[] = {
      {QStringLiteral("a<b>&"), QStringLiteral("a&lt;b&gt;&amp;")},
      {QString::fromUtf8("hi \xE2\x98\x80\xEF\xB8\x8F!"), QStringLiteral("hi ") + start + QString::fromUtf8("\xE2\x98\x80\xEF\xB8\x8F") + end + u'!'},
      {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok"), start + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD") + end + QStringLiteral(" ok")},
      {QString::fromUtf8("1\xEF\xB8\x8F\xE2\x83\xA3 and 2"), start + QString::fromUtf8("1\xEF\xB8\x8F\xE2\x83\xA3") + end + QStringLiteral(" and 2")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colourEmojiRichText(c.text), QStringLiteral("<span style=\"white-space:pre-wrap\">") + c.html + QStringLiteral("</span>"))
        << c.text.toStdString();
  }
}

TEST(ColourEmoji, PlainTextNeedsNoColourFont) {
  qtApp();
  EXPECT_FALSE(wantsColourEmoji(QStringLiteral("12 # * plain")));
  EXPECT_FALSE(wantsColourEmoji(QString::fromUtf8("\xE2\x80\x8D")));  // a lone joiner shows nothing
  EXPECT_TRUE(wantsColourEmoji(QString::fromUtf8("sunny \xE2\x98\x80")));
  EXPECT_TRUE(wantsColourEmoji(QString::fromUtf8("\xF0\x9F\x98\x80")));
}

// The composer colours the emoji of a paragraph as long as any message that can be sent; a longer
// one (a pasted megabyte) stays plain, so that a keystroke there does not lay out a format range
// per emoji run again.
TEST(ColourEmoji, ParagraphsUpToTheLongestMessageShowTheirEmojiInColour) {
  qtApp();
  if (colourEmojiFamily().isEmpty()) GTEST_SKIP() << "no colour emoji font installed (install-deps.sh installs one)";
  const QString unit = QString::fromUtf8("ab \xF0\x9F\x98\x80 cd ");  // one emoji run
  QString sendable;
  while (sendable.size() + unit.size() <= ColourEmojiHighlighter::kLongestBlock) sendable += unit;
  const qsizetype runs = sendable.size() / unit.size();
  QTextDocument document;  // laid out as the composer's
  document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
  new ColourEmojiHighlighter(&document);  // the document's child
  document.setPlainText(sendable + u'\n' + sendable + unit);
  QCoreApplication::processEvents();  // a new highlighter's first pass waits for the event loop
  const auto rangesIn = [&document](int block) { return document.findBlockByNumber(block).layout()->formats().size(); };
  EXPECT_EQ(rangesIn(0), runs);
  EXPECT_EQ(rangesIn(1), 0);
  QTextCursor cursor(document.findBlockByNumber(1));
  cursor.insertText(QStringLiteral("x"));
  EXPECT_EQ(rangesIn(1), 0) << "typed into the long paragraph";
  cursor.movePosition(QTextCursor::EndOfBlock);
  for (qsizetype k = 0; k < unit.size(); ++k) cursor.deletePreviousChar();
  cursor.movePosition(QTextCursor::StartOfBlock);
  cursor.deleteChar();
  EXPECT_EQ(rangesIn(1), runs) << "back to a length that can be sent";
}

}  // namespace
}  // namespace pellumo::desktop::test
