// Emoji runs go to the colour emoji font; everything else stays text, escaped.
#include <gtest/gtest.h>

#include "desktop/ui/colour_emoji.h"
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

}  // namespace
}  // namespace pellumo::desktop::test
