#include "desktop/host/text_utilities.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

qsizetype codePoints(const QString& s) { return s.toUcs4().size(); }

// 100 code points: "a" x 50, the query "NEED", then "b" x 46.
QString hundredWithQueryAt50() {
  return QString(50, QLatin1Char('a')) + QStringLiteral("NEED") + QString(46, QLatin1Char('b'));
}

TEST(SearchSnippet, CentresTheFirstMatch) {
  const QString text = hundredWithQueryAt50();
  const QString snippet = searchSnippet(text, QStringLiteral("need"), 40);
  // start = 50 - (40 - 4) / 2 = 32
  EXPECT_EQ(snippet, kEllipsis + text.mid(32, 40) + kEllipsis);
  EXPECT_EQ(codePoints(snippet), 42);
}

TEST(SearchSnippet, ClampsAtBothEnds) {
  const QString text = QStringLiteral("abcNEED") + QString(93, QLatin1Char('x'));
  EXPECT_EQ(searchSnippet(text, QStringLiteral("need"), 40), text.left(40) + kEllipsis);

  const QString tail = QString(93, QLatin1Char('x')) + QStringLiteral("NEEDabc");
  EXPECT_EQ(searchSnippet(tail, QStringLiteral("need"), 40), kEllipsis + tail.right(40));

  EXPECT_EQ(searchSnippet(QString(100, QLatin1Char('z')), QStringLiteral("none"), 40),
            QString(40, QLatin1Char('z')) + kEllipsis);
}

TEST(SearchSnippet, ShortTextComesBackWholeOnOneLine) {
  EXPECT_EQ(searchSnippet(QStringLiteral("line one\nline two\r\n"), QStringLiteral("two"), 40),
            QStringLiteral("line one line two\r "));
  EXPECT_EQ(searchSnippet(QString(40, QLatin1Char('q')), QStringLiteral("q"), 40), QString(40, QLatin1Char('q')));
}

TEST(SearchSnippet, CountsEmojiAsOneCodePointAndNeverSplitsThem) {
  const QString smile = QStringLiteral("\U0001F600");
  QString text;
  for (int i = 0; i < 60; ++i) text += smile;
  text += QStringLiteral("hit");
  for (int i = 0; i < 60; ++i) text += smile;
  const QString snippet = searchSnippet(text, QStringLiteral("HIT"), 10);
  // match at code point 60: start = 60 - (10 - 3) / 2 = 57
  EXPECT_EQ(codePoints(snippet), 12);
  EXPECT_EQ(snippet, kEllipsis + smile + smile + smile + QStringLiteral("hit") + smile + smile + smile + smile + kEllipsis);
  EXPECT_FALSE(snippet.toUcs4().contains(0xFFFD));
}

TEST(SearchSnippet, CutsOnlyBetweenGraphemes) {
  // A family (four people joined by zero-width joiners) on each side of the match.
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
  const QString text = family + QStringLiteral("xxhitxx") + family;
  const QString snippet = searchSnippet(text, QStringLiteral("hit"), 9);
  EXPECT_EQ(snippet, kEllipsis + QStringLiteral("xxhitxx") + kEllipsis);
}

// Outside text is cut to a bounded prefix without breaking what a reader sees as one character.
TEST(ClipPoint, EndsAfterTheLastWholeGrapheme) {
  const QString smile = QStringLiteral("\U0001F606");
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString flags = QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7");
  const QString marks = QStringLiteral("e") + QString(300, QChar(0x0301));
  QString chain = smile;
  for (int i = 0; i < 200; ++i) chain += QChar(0x200D) + smile;
  struct Case {
    const char* name;
    QString text;
    qsizetype limit;
    qsizetype cut;
  };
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
    EXPECT_EQ(clippedUtf8(c.text.toStdString(), c.limit), c.text.left(c.cut)) << c.name;
  }
}

TEST(ClipPoint, DecodesOnlyThePrefixOfAMegabyte) {
  const std::string megabyte(1 << 20, 'z');
  const QString head = clippedUtf8(megabyte, 100);
  EXPECT_EQ(head, QString(100, u'z'));
  // A cut through a multi-byte sequence past the prefix leaves no replacement character in it.
  std::string cjk;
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

TEST(IsGraphemeStart, KnowsSequencesAndPairs) {
  const QString text = QStringLiteral("a\U0001F468\u200D\U0001F469b");
  EXPECT_TRUE(isGraphemeStart(text, 0));
  EXPECT_TRUE(isGraphemeStart(text, 1));
  EXPECT_FALSE(isGraphemeStart(text, 2));  // inside the pair
  EXPECT_FALSE(isGraphemeStart(text, 3));  // the joiner
  EXPECT_FALSE(isGraphemeStart(text, 4));  // the joined person
  EXPECT_TRUE(isGraphemeStart(text, 6));
  EXPECT_TRUE(isGraphemeStart(text, text.size()));
}

TEST(IsTestServerUrl, KnowsLoopbackAndTheTestDeployment) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:8080/v1", true},
      {"https://LOCALHOST/", true},
      {"http://127.0.0.1:9000", true},
      {"http://[::1]:9000/", true},
      {"https://test.pellumo.com/", true},
      {"https://API-TEST.pellumo.com/v1", true},
      {"https://web-test.pellumo.com", true},
      {"https://api.pellumo.com/", false},
      {"https://localhost.example.com/", false},
      {"http://127.0.0.2/", false},
      {"file:///tmp/x", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(isTestServerUrl(QUrl(QString::fromLatin1(url))), expected) << url;
}

TEST(MaskContact, MasksAddressesAndPhoneNumbers) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("alice@example.com"), QStringLiteral("a***@example.com")},
      {QStringLiteral("13812345678"), QStringLiteral("138***678")},
      {QStringLiteral("+8613812345678"), QStringLiteral("+86***678")},
      {QStringLiteral("123456"), QStringLiteral("123456")},
      {QStringLiteral("1234567"), QStringLiteral("123***567")},
      {QStringLiteral("@handle_name"), QStringLiteral("@ha***ame")},
      {QStringLiteral("@abc"), QStringLiteral("@abc")},
      {QString(), QString()},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(maskContact(in), out) << in.toStdString();
}

TEST(BidiIsolate, WrapsInALeftToRightIsolate) {
  EXPECT_EQ(bidiIsolate(QStringLiteral("138***678")), QStringLiteral("\u2066138***678\u2069"));
  EXPECT_EQ(bidiIsolate(QString()), QStringLiteral("\u2066\u2069"));
}

}  // namespace
}  // namespace pellumo::desktop
