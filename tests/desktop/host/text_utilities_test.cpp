/*
 * Pins down the exact output of helpers that cut a snippet around a search match, recognise test
 * server URLs, mask contacts and isolate left-to-right text. Snippet limits count code points, so
 * inputs are built to known sizes and the expected window follows from the match position. The
 * tests share no state beyond the constant and builders at the top.
 */
#include "desktop/host/text_utilities.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// QString::size() counts UTF-16 units and would make an emoji two; UCS-4 has one entry per code
// point.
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
  // The match at 3 would put the start at 3 - 18 = -15, so it is held at 0 and only the end is
  // cut.
  const QString text = QStringLiteral("abcNEED") + QString(93, QLatin1Char('x'));
  EXPECT_EQ(searchSnippet(text, QStringLiteral("need"), 40), text.left(40) + kEllipsis);

  // Match at 93: a start of 75 would leave 25 code points, so the window slides back to 60 to stay
  // 40 long.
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
  // toUcs4() puts U+FFFD where a surrogate has lost its other half.
  EXPECT_FALSE(snippet.toUcs4().contains(0xFFFD));
}

TEST(SearchSnippet, CutsOnlyBetweenGraphemes) {
  // A family (four people joined by zero-width joiners) on each side of the match.
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
  const QString text = family + QStringLiteral("xxhitxx") + family;
  // Each family is 7 code points, so the match is at 9 and the window runs from 9 - (9 - 3) / 2 =
  // 6 through 14. That catches one code point of either family; both ends move inwards rather than
  // show part of one.
  const QString snippet = searchSnippet(text, QStringLiteral("hit"), 9);
  EXPECT_EQ(snippet, kEllipsis + QStringLiteral("xxhitxx") + kEllipsis);
}

TEST(IsTestServerUrl, KnowsLoopbackAndTheTestDeployment) {
  // The whole host has to match, in any case: a name that merely begins with localhost fails, and
  // so does 127.0.0.2.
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
  // Three characters stay at each end, so six or fewer have nothing to hide and come back whole. A
  // leading @ marks a handle, not an address with an empty name.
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
