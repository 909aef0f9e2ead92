/*
 * Checks how long text is shortened for display, from a cut at a number of UTF-16 units, through
 * previews bounded in units and lines, to text fitted into a pixel width. The cutting functions
 * return a bare prefix, while the preview and fitting functions mark a cut with an ellipsis. Most
 * tests run a table of named cases, and the name is printed when one fails. The tests that measure
 * text take their expected widths from the same font metrics they pass in, so they do not depend
 * on a particular font.
 */
#include "desktop/host/text_bounds.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Outside text is cut to a bounded prefix without breaking what a reader sees as one character.
TEST(ClipPoint, EndsAfterTheLastWholeGrapheme) {
  // Lengths here are in UTF-16 units. The smile is a surrogate pair, 2 units; the family is three
  // pairs and two joiners, 8 units; the flags are two graphemes of 4 units each.
  const QString smile = QStringLiteral("\U0001F606");
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString flags = QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7");
  // One letter with 300 combining marks is a single grapheme of 301 units, far longer than the
  // limit it is tested with.
  const QString marks = QStringLiteral("e") + QString(300, QChar(0x0301));
  QString chain = smile;
  // Each round adds a joiner and a pair, 3 units, and the whole chain remains one grapheme. Its
  // code points start at 0, 2, 3, 5, 6, 8, 9 and 11, so a limit of 10 falls inside a pair and the
  // cut goes back to 9.
  for (int i = 0; i < 200; ++i) chain += QChar(0x200D) + smile;
  struct Case {
    const char* name;
    QString text;
    qsizetype limit;
    qsizetype cut;
  };
  // The cut is the last grapheme boundary at or below the limit: in "ab" plus the family a limit
  // of 6 falls inside the family, so 2 is left. Flags pair up from the start of their run, so
  // after "x" they span 1 to 5 and 5 to 9, and a limit of 7 gives 5. Where the first grapheme
  // alone passes the limit, the cut falls between code points instead of leaving nothing.
  const Case cases[] = {
      {"short text whole", QStringLiteral("hello"), 10, 5},
      {"plain letters", QString(20, u'a'), 8, 8},
      {"before a surrogate pair", QStringLiteral("abc") + smile, 4, 3},
      {"after a surrogate pair", QStringLiteral("abc") + smile + QStringLiteral("d"), 5, 5},
      {"before a joined family", QStringLiteral("ab") + family + QStringLiteral("c"), 6, 2},
      {"after a joined family", QStringLiteral("ab") + family + QStringLiteral("c"), 10, 10},
      {"between flags", flags, 6, 4},
      {"flags counted from the start", QStringLiteral("x") + flags, 7, 5},
      {"combining mark kept with its letter", QStringLiteral("abe\u0301"), 3, 2},
      {"one grapheme longer than the limit", marks, 10, 10},
      {"joined emoji longer than the limit: between code points", chain, 10, 9},
      {"nothing allowed", QStringLiteral("abc"), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clipPoint(c.text, c.limit), c.cut) << c.name;
    EXPECT_EQ(clippedText(c.text, c.limit), c.text.left(c.cut)) << c.name;
    // The limit counts UTF-16 units for UTF-8 input too, not bytes, so all three functions must
    // agree on the same cut.
    EXPECT_EQ(clippedUtf8(c.text.toStdString(), c.limit), c.text.left(c.cut)) << c.name;
  }
}

TEST(ClipPoint, DecodesOnlyThePrefixOfAMegabyte) {
  const std::string megabyte(1 << 20, 'z');
  const QString head = clippedUtf8(megabyte, 100);
  EXPECT_EQ(head, QString(100, u'z'));
  // A cut through a multi-byte sequence past the prefix leaves no replacement character in it.
  std::string cjk;
  // Each character takes 3 bytes but one UTF-16 unit. Dropping the last byte breaks the final
  // sequence, which lies far behind the 150 bytes that the first 50 characters need.
  for (int i = 0; i < 5000; ++i) cjk += "\xE4\xB8\xAD";
  cjk.pop_back();
  EXPECT_EQ(clippedUtf8(cjk, 50), QString(50, QChar(0x4E2D)));
}

TEST(ClippedParagraphs, TakesAtMostSoManyLinesWithinTheUnits) {
  struct Case {
    const char* name;
    QString text;
    qsizetype maxUnits;
    QString expected;
  };
  // The limit is two lines in each case. The break between them is kept as written, the one that
  // ends the second line is dropped, and CR with LF counts as a single break. Where the units run
  // out first, as with "abcd" and 3, the cut falls inside the line.
  const Case cases[] = {
      {"fewer lines", QStringLiteral("a\nb"), 100, QStringLiteral("a\nb")},
      {"the third line goes", QStringLiteral("a\nb\nc"), 100, QStringLiteral("a\nb")},
      {"a line feed ends the second line", QStringLiteral("a\nb\n"), 100, QStringLiteral("a\nb")},
      {"carriage return and line feed together", QStringLiteral("a\r\nb\r\nc"), 100, QStringLiteral("a\r\nb")},
      {"a lone carriage return", QStringLiteral("a\rb\rc"), 100, QStringLiteral("a\rb")},
      {"separators", QStringLiteral("a\u2028b\u2029c"), 100, QStringLiteral("a\u2028b")},
      {"the units come first", QStringLiteral("abcd\ne"), 3, QStringLiteral("abc")},
  };
  for (const Case& c : cases) EXPECT_EQ(clippedParagraphs(c.text, c.maxUnits, 2), c.expected) << c.name;
}

// A preview takes a bounded prefix of one line; a cut shows as "…" at its end.
TEST(PreviewLine, OneLineOfABoundedPrefixEndingInAnEllipsisWhenCut) {
  const QString ellipsis(QChar(0x2026));
  struct Case {
    const char* name;
    QString text;
    qsizetype limit;
    QString expected;
  };
  // The ellipsis comes on top of the limit: "hello world" cut at 5 gives 6 units. A limit of 3 in
  // "ab" followed by CR LF would part the two, so the cut goes back to 2.
  const Case cases[] = {
      {"short text whole", QStringLiteral("hello"), 10, QStringLiteral("hello")},
      {"exactly the limit", QStringLiteral("hello"), 5, QStringLiteral("hello")},
      {"cut", QStringLiteral("hello world"), 5, QStringLiteral("hello") + ellipsis},
      {"every kind of line break one space", QStringLiteral("a\nb\rc\r\nd\ve\ff\u2028g\u2029h"), 100,
       QStringLiteral("a b c d e f g h")},
      {"never between CR and LF", QStringLiteral("ab\r\ncd"), 3, QStringLiteral("ab") + ellipsis},
      {"never half a pair", QStringLiteral("ab\U0001F606c"), 3, QStringLiteral("ab") + ellipsis},
  };
  for (const Case& c : cases) EXPECT_EQ(previewLine(c.text, c.limit), c.expected) << c.name;
  const QString huge(10 << 20, u'x');
  EXPECT_EQ(previewLine(huge), QString(kLineTextLimit, u'x') + ellipsis);
}

// Unlike previewLine this keeps the line breaks, and either bound alone is enough to bring the
// ellipsis.
TEST(PreviewParagraphs, BoundedInUnitsAndLines) {
  const QString ellipsis(QChar(0x2026));
  EXPECT_EQ(previewParagraphs(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
  EXPECT_EQ(previewParagraphs(QStringLiteral("a\nb\nc"), 100, 2), QStringLiteral("a\nb") + ellipsis);
  EXPECT_EQ(previewParagraphs(QStringLiteral("abcdef"), 3, 2), QStringLiteral("abc") + ellipsis);
  QString lines;
  for (int i = 0; i < 100000; ++i) lines += QStringLiteral("line\n");
  const QString preview = previewParagraphs(lines);
  // One unit more than the limit is allowed for the ellipsis. The last line kept has no break
  // after it, hence one break fewer than there are lines.
  EXPECT_LE(preview.size(), kParagraphTextLimit + 1);
  EXPECT_EQ(preview.count(u'\n'), kParagraphLines - 1);
}

TEST(ElidedPreview, FitsItsWidthAndShowsACut) {
  // Fonts need the application object, so it has to exist before the first QFontMetrics.
  test::qtApp();
  const QFontMetrics metrics{QFont()};
  const QString ellipsis(QChar(0x2026));
  EXPECT_EQ(elidedPreview(metrics, QStringLiteral("short"), 1000), QStringLiteral("short"));
  // Room for more than the prefix: the prefix and the mark of its cut.
  const QString huge(10 << 20, u'w');
  EXPECT_EQ(elidedPreview(metrics, huge, 1 << 20), QString(kLineTextLimit, u'w') + ellipsis);
  // Here the width is what cuts, and the ellipsis has to fit within the 100 pixels as well.
  const QString narrow = elidedPreview(metrics, huge, 100);
  EXPECT_LE(metrics.horizontalAdvance(narrow), 100);
  EXPECT_TRUE(narrow.endsWith(ellipsis));
  EXPECT_EQ(elidedPreview(metrics, QStringLiteral("one\ntwo"), 1000), QStringLiteral("one two"));
}

// A label asks for the rounded advance of its text; given it, the text shows whole, though the
// eliding alone, measuring fractional advances, would cut it.
TEST(FittedLine, ATextItsRoundedWidthHoldsShowsWhole) {
  test::qtApp();
  QFont font;
  font.setPixelSize(13);
  const QFontMetrics metrics(font);
  const QString sentence = QStringLiteral("Cleopatra Marchetti-Lüdenscheidt wrote about the station opening at seven");
  QString fractional;
  // Which text has this rounding gap depends on the installed font, so the loop looks for the
  // shortest prefix that plain eliding cuts at its own advance.
  for (qsizetype n = 1; n <= sentence.size() && fractional.isEmpty(); ++n) {
    const QString text = sentence.left(n);
    if (metrics.elidedText(text, Qt::ElideRight, metrics.horizontalAdvance(text)) != text) fractional = text;
  }
  // Without such a prefix the checks below would prove nothing, so the test fails here instead.
  ASSERT_FALSE(fractional.isEmpty()) << "no text whose fractional advance passes its rounded one";
  EXPECT_EQ(fittedLine(metrics, fractional, metrics.horizontalAdvance(fractional)), fractional);
  EXPECT_EQ(elidedPreview(metrics, fractional, metrics.horizontalAdvance(fractional)), fractional);
}

// A name leading a line (a pin's sender, a card's author before its tags) stays whole where it
// fits; what follows it gives way first.
TEST(FittedLine, KeepsItsLeadWholeWhereItFits) {
  test::qtApp();
  QFont font;
  font.setPixelSize(13);
  const QFontMetrics metrics(font);
  const QString ellipsis(QChar(0x2026));
  const QString name = QStringLiteral("Cleopatra Marchetti-Lüdenscheidt");
  const QString line = name + QStringLiteral(": the station opens at seven");
  const int nameWidth = metrics.horizontalAdvance(name);
  // The widths shrink step by step. At exactly the name's width there is no room for a mark, so
  // the name stands without one; one pixel less and the name itself is elided. The last argument
  // of fittedLine is the length of the lead to protect, here the whole name.
  const struct {
    const char* room;
    int width;
    QString shown;
  } cases[] = {
      {"the whole line", metrics.horizontalAdvance(line), line},
      {"the name and a mark", metrics.horizontalAdvance(name + ellipsis), name + ellipsis},
      {"the name alone", nameWidth, name},
      {"less than the name", nameWidth - 1, metrics.elidedText(name, Qt::ElideRight, nameWidth - 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fittedLine(metrics, line, c.width, Qt::ElideRight, name.size()), c.shown) << c.room;
    EXPECT_LE(metrics.horizontalAdvance(fittedLine(metrics, line, c.width, Qt::ElideRight, name.size())), c.width) << c.room;
  }
  // Room past the name: the message is cut, never the name.
  const QString shown = fittedLine(metrics, line, nameWidth + metrics.horizontalAdvance(QStringLiteral(": the st")), Qt::ElideRight,
                                   name.size());
  EXPECT_TRUE(shown.startsWith(name + QStringLiteral(": "))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
}

TEST(IsGraphemeStart, KnowsSequencesAndPairs) {
  // The units are: letter at 0, first person at 1 and 2, joiner at 3, second person at 4 and 5,
  // last letter at 6. The end of the text, 7, also counts as a start, so a cut may fall there.
  const QString text = QStringLiteral("a\U0001F468\u200D\U0001F469b");
  EXPECT_TRUE(isGraphemeStart(text, 0));
  EXPECT_TRUE(isGraphemeStart(text, 1));
  EXPECT_FALSE(isGraphemeStart(text, 2));  // inside the pair
  EXPECT_FALSE(isGraphemeStart(text, 3));  // the joiner
  EXPECT_FALSE(isGraphemeStart(text, 4));  // the joined person
  EXPECT_TRUE(isGraphemeStart(text, 6));
  EXPECT_TRUE(isGraphemeStart(text, text.size()));
}

}  // namespace
}  // namespace pellumo::desktop
