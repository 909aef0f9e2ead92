/*
 * Follows a mention from the typed "@" to the list of user ids: the query is found in front of the
 * cursor, members are filtered by it, the chosen name replaces it, and the text is later searched
 * for the names still there. Positions count QString characters from zero. The ids come from a
 * tracked list of members handed in with the text, so a name typed in the text yields an id only
 * if its member is on that list.
 */
#include <gtest/gtest.h>

#include "desktop/chat/composer/mentions.h"
#include "tests/desktop/chat/composer/composer_test_support.h"

namespace pellumo::desktop {
namespace {

// The expected value holds the position of the "@" and the text between it and the cursor, without
// the "@" itself; nullopt means that no mention is being typed.
struct QueryCase {
  const char* name;
  QString text;
  int cursor;
  std::optional<MentionQuery> expected;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class MentionQueryTable : public ::testing::TestWithParam<QueryCase> {};

TEST_P(MentionQueryTable, FindsTheQueryBeforeTheCursor) {
  const QueryCase& c = GetParam();
  EXPECT_EQ(mentionQueryAt(c.text, c.cursor), c.expected) << c.name;
}

// In "hi @al" with the cursor at 6 the "@" sits at 3 and the query is "al". A letter, digit, dot
// or underscore before the "@" rules it out, which keeps mail addresses from matching. A CJK
// ideograph must be let through, though QChar counts it as a letter, since Chinese is written
// without spaces. Twenty characters after the "@" still count and twenty-one do not; a cursor past
// the end, such as 99, acts as the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Mentions, MentionQueryTable,
    ::testing::Values(
        QueryCase{"two letters after a space", QStringLiteral("hi @al"), 6, MentionQuery{3, QStringLiteral("al")}},
        QueryCase{"at the very start", QStringLiteral("@"), 1, MentionQuery{0, QString()}},
        QueryCase{"after a letter", QStringLiteral("mail@al"), 7, std::nullopt},
        QueryCase{"after a digit", QStringLiteral("9@al"), 4, std::nullopt},
        QueryCase{"after a dot", QStringLiteral("a.@al"), 5, std::nullopt},
        QueryCase{"after an underscore", QStringLiteral("_@al"), 4, std::nullopt},
        QueryCase{"after a CJK ideograph", QStringLiteral("你好@张"), 4, MentionQuery{2, QStringLiteral("张")}},
        QueryCase{"after a bracket", QStringLiteral("(@bo"), 4, MentionQuery{1, QStringLiteral("bo")}},
        QueryCase{"space after the query", QStringLiteral("@al "), 4, std::nullopt},
        QueryCase{"no-break space inside", QStringLiteral("@a\u00a0b"), 4, std::nullopt},
        QueryCase{"twenty characters", QStringLiteral("@") + QString(20, u'x'), 21,
                  MentionQuery{0, QString(20, u'x')}},
        QueryCase{"twenty-one characters", QStringLiteral("@") + QString(21, u'x'), 22, std::nullopt},
        QueryCase{"cursor before the at", QStringLiteral("ab @cd"), 2, std::nullopt},
        QueryCase{"cursor past the end", QStringLiteral("x @cd"), 99, MentionQuery{2, QStringLiteral("cd")}},
        QueryCase{"last at wins", QStringLiteral("@a @b"), 5, MentionQuery{3, QStringLiteral("b")}},
        QueryCase{"no at", QStringLiteral("hello"), 5, std::nullopt}),
    [](const auto& info) { return std::to_string(info.index); });

// Only the span from 3 to 6, "@al", is replaced, by "@Alice" and a space. These seven characters
// put the cursor at 3 + 7 = 10, in front of the untouched "word tail".
TEST(Mentions, ReplacingKeepsTheTextAfterTheCursor) {
  const MentionEdit edit = replaceMentionQuery(QStringLiteral("hi @alword tail"), 3, 6, QStringLiteral("Alice"));
  EXPECT_EQ(edit.text, QStringLiteral("hi @Alice word tail"));
  EXPECT_EQ(edit.cursor, 10);
}

// The expected ids stand in the order of the tracked members.
struct IdsCase {
  const char* name;
  QString text;
  QList<MentionMember> tracked;
  QStringList expected;
};

void PrintTo(const IdsCase& c, std::ostream* os) { *os << c.name; }

class MentionedIdsTable : public ::testing::TestWithParam<IdsCase> {};

TEST_P(MentionedIdsTable, ListsTheMentionsStillInTheText) {
  const IdsCase& c = GetParam();
  EXPECT_EQ(mentionedUserIds(c.text, c.tracked), c.expected) << c.name;
}

// One name is deliberately the beginning of the next, so a plain substring search would report the
// shorter one inside the longer.
const MentionMember kAl{QStringLiteral("1"), QStringLiteral("Al")};
const MentionMember kAlice{QStringLiteral("2"), QStringLiteral("Alice")};
const MentionMember kAll{QStringLiteral("all"), QStringLiteral("Everyone")};

// A name counts only if a space, a line break or the end of the text follows it; in "@Alice hi"
// the "i" after "@Al" rules the shorter name out. A member tracked twice gives one id, while two
// members with the same name both stay, because the text cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Mentions, MentionedIdsTable,
    ::testing::Values(
        IdsCase{"kept at the end", QStringLiteral("hi @Alice"), {kAlice}, {QStringLiteral("2")}},
        IdsCase{"kept before a space", QStringLiteral("@Alice how"), {kAlice}, {QStringLiteral("2")}},
        IdsCase{"deleted mention dropped", QStringLiteral("hi there"), {kAlice}, {}},
        IdsCase{"prefix of a longer name is not a mention", QStringLiteral("@Alice hi"), {kAl}, {}},
        IdsCase{"both when both present", QStringLiteral("@Al @Alice"), {kAl, kAlice},
                {QStringLiteral("1"), QStringLiteral("2")}},
        IdsCase{"inserted twice listed once", QStringLiteral("@Al @Al"), {kAl, kAl}, {QStringLiteral("1")}},
        IdsCase{"same name, both listed", QStringLiteral("@Al x"),
                {kAl, MentionMember{QStringLiteral("3"), QStringLiteral("Al")}},
                {QStringLiteral("1"), QStringLiteral("3")}},
        IdsCase{"case-sensitive", QStringLiteral("@alice"), {kAlice}, {}},
        IdsCase{"whole group", QStringLiteral("@Everyone lunch"), {kAll}, {QStringLiteral("all")}},
        IdsCase{"followed by a line break", QStringLiteral("@Al\nnext"), {kAl}, {QStringLiteral("1")}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Mentions, CandidatesMatchIgnoringCaseInProviderOrderAtMostEight) {
  QList<MentionMember> members;
  for (int i = 0; i < 12; ++i) members.append({QString::number(i), QStringLiteral("Member%1").arg(i)});
  // Bob lands between Member2 and Member3, so the twelve matches for "mEm" have to skip him and
  // are then cut to the first eight, Member0 to Member7. The empty query matches all thirteen and
  // is cut the same way.
  members.insert(3, {QStringLiteral("x"), QStringLiteral("Bob")});
  EXPECT_EQ(filterMentionCandidates(members, QString()).size(), 8);
  const QList<MentionMember> hits = filterMentionCandidates(members, QStringLiteral("mEm"));
  ASSERT_EQ(hits.size(), 8);
  EXPECT_EQ(hits.front().name, QStringLiteral("Member0"));
  EXPECT_EQ(hits.back().name, QStringLiteral("Member7"));
  EXPECT_EQ(filterMentionCandidates(members, QStringLiteral("bo")), (QList<MentionMember>{members.at(3)}));
  EXPECT_TRUE(filterMentionCandidates(members, QStringLiteral("zz")).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
