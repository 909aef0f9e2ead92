// The side pane's conversation filter: folded texts find what QString's case-insensitive search
// finds, and narrowing as the query grows gives what filtering every row gives, whatever the typing
// and however the rows change in between. A folder's rows and a search's matches are the list's very
// rows, not copies.
#include <gtest/gtest.h>

#include <QHash>

#include <functional>
#include <random>

#include "desktop/main/folder_rules.h"
#include "desktop/main/list/conversation_filter.h"
#include "desktop/main/list/conversation_list.h"

namespace pellumo::desktop {
namespace {

// Compares ConversationFilter with slower, plainer answers to the same question: Qt's
// case-insensitive search for folded texts, and ConversationList::filterItems over all rows for
// whole queries. A filter is given rows with setRows and then asked with matches or matchesId, and
// one filter is kept through a run of queries so that what it retains from earlier ones is put to
// the test. The last test compares row addresses to show that folders and searches share the
// list's rows.
TEST(ConversationFilter, FoldedTextsMatchAsCaseInsensitiveSearchDoes) {
  // Chosen for letters whose case forms are awkward: three sigmas, sharp s, dotted and dotless i,
  // signs that fold to ordinary letters, digraphs with a title case, and letters stored as
  // surrogate pairs. The empty text at the end must match none of the needles.
  const QStringList texts = {
      QStringLiteral("Hello World"), QStringLiteral("ÉCOLE école"), QStringLiteral("ΣΊΣΥΦΟΣ σίσυφος ς"),
      QStringLiteral("Москва МОСКВА"), QStringLiteral("Straße STRASSE ẞ"), QStringLiteral("İstanbul ıI"),
      QStringLiteral("\u212A Kelvin k"), QStringLiteral("\u017Fun sun"), QStringLiteral("𐐀𐐁 𐐨𐐩"),
      QStringLiteral("😀 emoji 😀"), QStringLiteral("ＡＢＣ ａｂｃ"), QStringLiteral("Ꭰꭰ Cherokee"),
      QStringLiteral("ǅungla ǆ Ǆ"), QStringLiteral("µ micro Μ μ"), QStringLiteral("plain text 123"),
      QString()};
  const QStringList needles = {
      QStringLiteral("hello"), QStringLiteral("WORLD"), QStringLiteral("é"), QStringLiteral("ÉCO"),
      QStringLiteral("σίσ"), QStringLiteral("Σ"), QStringLiteral("ς"), QStringLiteral("москва"),
      QStringLiteral("ß"), QStringLiteral("ẞ"), QStringLiteral("ss"), QStringLiteral("i"), QStringLiteral("İ"),
      QStringLiteral("ı"), QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("\u212A"), QStringLiteral("s"),
      QStringLiteral("\u017F"), QStringLiteral("𐐨"), QStringLiteral("𐐀"), QStringLiteral("😀"),
      QStringLiteral("ａ"), QStringLiteral("Ａb"), QStringLiteral("ꭰ"), QStringLiteral("Ꭰ"), QStringLiteral("ǆ"),
      QStringLiteral("ǅ"), QStringLiteral("µ"), QStringLiteral("μ"), QStringLiteral("M"), QStringLiteral("t 1"),
      QStringLiteral("23"), QStringLiteral(" ")};
  for (const QString& text : texts) {
    for (const QString& needle : needles) {
      // Qt's own search is the yardstick, so no expected value is written down: whether "ss" finds
      // a sharp s is whatever contains() says. Both sides must be folded, since the search on
      // folded text is case-sensitive.
      EXPECT_EQ(ConversationFilter::folded(text).contains(ConversationFilter::folded(needle)),
                text.contains(needle, Qt::CaseInsensitive))
          << text.toStdString() << " / " << needle.toStdString();
    }
  }
  const QString lower = QStringLiteral("already folded 123");
  // Equal addresses mean that both strings use one buffer. constData never detaches, so asking for
  // the pointer can't itself cause a copy.
  EXPECT_EQ(ConversationFilter::folded(lower).constData(), lower.constData()) << "shared, not copied";
}

// Title and preview are the two texts a query is looked up in; the id serves to tell rows apart.
ConversationItem item(int i, const QString& title, const QString& preview) {
  ConversationItem row;
  row.id = QStringLiteral("c%1").arg(i);
  row.title = title;
  row.preview = preview;
  return row;
}

QStringList idsOf(const QList<ConversationItem>& rows) {
  QStringList ids;
  for (const ConversationItem& row : rows) ids.append(row.id);
  return ids;
}

// Typing, deleting, replacing and pasting, with the rows changing between keystrokes: every
// answer is the full filter's, in the rows' order, and so is every row's own answer.
TEST(ConversationFilter, NarrowingGivesWhatFilteringEveryRowGives) {
  // Many words share beginnings or differ only in case, so a longer query drops some rows and
  // keeps others instead of emptying the list at once.
  const QStringList words = {QStringLiteral("Anna"), QStringLiteral("anneau"), QStringLiteral("Ännchen"),
                             QStringLiteral("Straße"), QStringLiteral("team"), QStringLiteral("TEAM-2"),
                             QStringLiteral("Ωmega"), QStringLiteral("ωmega"), QStringLiteral("Ρ"),
                             QStringLiteral("報告"), QStringLiteral("meeting at 10"), QStringLiteral("😀 ok")};
  // A fixed seed, so a failure comes back when the test is run again.
  std::mt19937 random(12);
  QList<ConversationItem> plain;
  // Goes on counting through all cases, so a row added later never reuses an id. RowList::distinct
  // and the lookup by id depend on that.
  int next = 0;
  const auto made = [&] {
    const QString title = words.at(int(random() % words.size())) + u' ' + QString::number(next);
    const QString preview = words.at(int(random() % words.size())) + u' ' + words.at(int(random() % words.size()));
    return item(next++, title, preview);
  };
  for (int i = 0; i < 300; ++i) plain.append(made());

  struct Case {
    const char* name;
    QStringList queries;
    bool rowsChange;
  };
  // Growing queries allow narrowing; "te" after "tea" has to bring rows back, and "tem" after
  // "team" is no extension at all. "ΩMEGA" extends "Ωme" only once both are folded. After "zz" has
  // emptied the result, "z" and the empty query must start again from all rows.
  const std::vector<Case> cases = {
      {"typing", {"a", "an", "ann", "anne", "annea", "anneau"}, false},
      {"backspace", {"t", "te", "tea", "team", "tea", "te", "t", ""}, false},
      {"a letter in the middle", {"team", "tem", "teXm", "team"}, false},
      {"pasted and cleared", {"meeting at", "", "ω", "ωm", "Ωme", "ΩMEGA"}, false},
      {"case and spaces", {" A", " AN ", "ann", "ÄNN", "änn"}, false},
      {"typing while rows change", {"a", "an", "ann", "anne", "ann", "an", "a"}, true},
      {"folded forms while rows change", {"s", "st", "str", "stra", "straß", "straße"}, true},
      {"no match then more", {"zz", "zzz", "z", ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row list and the filter are new for each case, while plain keeps the changes made by
    // earlier ones.
    RowList rows = RowList::distinct(plain);
    ConversationFilter filter;
    filter.setRows(rows);
    for (const QString& query : c.queries) {
      SCOPED_TRACE(query.toStdString());
      if (c.rowsChange) {
        // One conversation goes, one changes its preview and moves to the top, one comes.
        QList<qsizetype> removed{qsizetype(random() % plain.size()), qsizetype(random() % plain.size())};
        // Two draws may hit the same row. Sorting and removing repeats turns 7 and 7 into a single
        // 7, so that row is not removed twice.
        std::sort(removed.begin(), removed.end());
        removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
        // Copied before the removal below, which shifts or erases what this index refers to.
        ConversationItem moved = plain.at(removed.last());
        moved.preview = words.at(int(random() % words.size()));
        // From the highest index down: with 7 and 40, removing 40 first leaves 7 pointing at the
        // right row.
        for (auto at = removed.crbegin(); at != removed.crend(); ++at) plain.removeAt(*at);
        const ConversationItem added = made();
        plain.insert(0, moved);
        plain.insert(5, added);
        // Removed indexes refer to the old list, while 0 and 5 are places in the finished one,
        // matching the two inserts on plain just above.
        rows = rows.edited(removed, {{0, moved}, {5, added}});
        // Stops the test if the two lists differ, since comparing filter results over different
        // rows would say nothing.
        ASSERT_EQ(rows.toList(), plain);
        // The same filter gets the new rows in the middle of a query run, so results kept from the
        // last query must not bring back a row that is gone or hide one that changed.
        filter.setRows(rows);
      }
      const QList<ConversationItem> expected = ConversationList::filterItems(plain, query);
      EXPECT_EQ(idsOf(filter.matches(query).toList()), idsOf(expected));
      // matchesId has to agree with the full filter for each row, including those that do not
      // match; a blank query counts as a match for any row.
      for (const ConversationItem& row : plain)
        EXPECT_EQ(filter.matchesId(row.id, query), query.trimmed().isEmpty() || expected.contains(row)) << row.id.toStdString();
    }
  }

  // Rows whose ids may repeat are filtered row by row.
  QList<ConversationItem> repeated = plain.mid(0, 20);
  repeated.append(item(3, QStringLiteral("other"), QStringLiteral("ANNA again")));
  // The fourth row is given the id of the appended one, so c3 is sure to occur twice, with
  // different texts.
  repeated[3].id = QStringLiteral("c3");
  ConversationFilter filter;
  filter.setRows(RowList(repeated));
  for (const QString& query : {QStringLiteral("anna"), QStringLiteral("again"), QStringLiteral("team")}) {
    // Whole rows are compared here, because with repeated ids a list of ids could not tell which
    // row was returned.
    EXPECT_EQ(filter.matches(query).toList(), ConversationList::filterItems(repeated, query)) << query.toStdString();
    // A repeated id matches as soon as one of its rows does: "again" occurs just in the appended
    // row's preview, and that is enough for c3.
    EXPECT_EQ(filter.matchesId(QStringLiteral("c3"), query),
              !ConversationList::filterItems(repeated, query).isEmpty() &&
                  std::any_of(repeated.cbegin(), repeated.cend(), [&](const ConversationItem& row) {
                    return row.id == QLatin1String("c3") && (row.title.contains(query, Qt::CaseInsensitive) ||
                                                              row.preview.contains(query, Qt::CaseInsensitive));
                  }));
  }
}


// Every part of a long list made per update or keystroke hands on the rows the list holds: a list of
// 100,000 conversations is not copied row by row for a folder or a search.
TEST(ConversationFilter, PartsOfAListHoldItsVeryRows) {
  QList<ConversationItem> plain;
  // The remainders mix the properties so that the rules below keep some rows and drop others. Row
  // 99 is divisible by 3 but not by 5 and leaves 3 by 4, so it is g_99, not archived, with 3
  // unread; the pinned g_3 is likewise present and not archived.
  for (int i = 0; i < 200; ++i) {
    ConversationItem row = item(i, QStringLiteral("Title %1").arg(i), QStringLiteral("preview %1").arg(i % 7));
    row.id = QStringLiteral("%1_%2").arg(i % 3 == 0 ? QStringLiteral("g") : QStringLiteral("s")).arg(i);
    row.archived = i % 5 == 0;
    row.unread = quint64(i % 4);
    plain.append(row);
  }
  FolderRules groups;
  groups.include_types = {QStringLiteral("group")};
  groups.pinned_conv_ids = {QStringLiteral("g_99"), QStringLiteral("g_3")};
  groups.exclude_archived = true;
  FolderRules unread;
  unread.include_types = {QStringLiteral("single"), QStringLiteral("group")};
  unread.exclude_read = true;
  struct Case {
    const char* what;
    std::function<RowList(const RowList&)> part;
    QStringList expected;
  };
  // Expected ids come from the overload that takes a plain list, so both forms of
  // folderConversations are held to the same result.
  const auto folderIds = [&plain](const FolderRules& rules) { return idsOf(folderConversations(plain, rules)); };
  QStringList sixes;
  // The digit in a preview is the row number modulo 7, so a 6 appears in rows 6, 13, 20 and so on.
  // Titles are left aside, as the query "preview 6" can't match them.
  for (const ConversationItem& row : plain)
    if (row.preview.contains(u'6')) sixes.append(row.id);
  const std::vector<Case> cases = {
      {"a folder with pinned chats", [&](const RowList& rows) { return folderConversations(rows, groups); }, folderIds(groups)},
      {"a folder of unread chats", [&](const RowList& rows) { return folderConversations(rows, unread); }, folderIds(unread)},
      {"a search", [](const RowList& rows) {
         ConversationFilter filter;
         filter.setRows(rows);
         return filter.matches(QStringLiteral("preview 6"));
       }, sixes},
  };
  // The ids are distinct in both rounds, but only the first list is declared so; a part must pass
  // on the mark of the list it came from.
  for (const bool distinct : {true, false}) {
    const RowList rows = distinct ? RowList::distinct(plain) : RowList(plain);
    // Plain addresses, valid because rows keeps its items alive for the whole round.
    QHash<QString, const ConversationItem*> held;
    for (auto at = rows.begin(); at != rows.end(); ++at) held.insert(at->id, at.shared().get());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (distinct ? ", distinct ids" : ""));
      const RowList part = c.part(rows);
      // With an empty result the loop over the part would compare nothing and the case would pass
      // without showing anything.
      ASSERT_FALSE(c.expected.isEmpty());
      EXPECT_EQ(idsOf(part.toList()), c.expected);
      EXPECT_EQ(part.hasDistinctIds(), distinct);
      for (qsizetype k = 0; k < part.size(); ++k)
        EXPECT_EQ(part.sharedAt(k).get(), held.value(part.at(k).id)) << "a copy of " << part.at(k).id.toStdString();
    }
  }
}

}  // namespace
}  // namespace pellumo::desktop
