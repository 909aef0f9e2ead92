#include "desktop/chat/history/chat_history_dialog.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/ui/reading_direction.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// Uses local time, so at(2, 9) matches the "2026-03-02 09:00" expected in row texts whatever the
// time zone of the machine.
qint64 at(int d, int h) { return QDateTime(QDate(2026, 3, d), QTime(h, 0)).toMSecsSinceEpoch(); }

// Files need only a name and a time; sender and preview key stay null unless a test groups by
// member or wants a typed label.
HistoryItem item(quint64 seq, qint64 ms, const QString& text, const QString& sender = QString(),
                 const QString& previewKey = QString()) {
  HistoryItem i;
  i.seq = seq;
  i.sendTimeMs = ms;
  i.text = text;
  i.senderId = sender;
  i.previewKey = previewKey;
  return i;
}

class ChatHistoryDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<ChatHistoryDialog>(
        QStringLiteral("Team"),
        [this](const QString& q) {
          // Logged before matching, so a query without hits is counted too.
          queries << q;
          QList<HistorySearchHit> hits;
          // Hits keep the order of the stored list, which is oldest first. Rows that come out
          // newest first therefore prove that the dialog sorts them itself.
          for (const HistorySearchHit& h : stored)
            if (h.text.contains(q, Qt::CaseInsensitive)) hits << h;
          return hits;
        },
        test::englishTexts());
  }
  void installItems() {
    dialog->setItemProvider([this](HistoryCategory c) {
      // A category that was never asked for has no entry here, which lets a test tell "not read"
      // from "read and empty".
      ++collected[int(c)];
      switch (c) {
        case HistoryCategory::Files:
          return QList<HistoryItem>{item(9, at(5, 10), QStringLiteral("plan.pdf")), item(4, at(3, 10), QStringLiteral("budget.xlsx"))};
        case HistoryCategory::Date:
        case HistoryCategory::Members:
          // Newest first, with two messages on 10 March and one on the 4th, so the day before and
          // the days between can be tested. By sender, u2 has two messages and u1 has one.
          return QList<HistoryItem>{item(30, at(10, 18), QStringLiteral("late"), QStringLiteral("u2")),
                                    item(20, at(10, 9), QStringLiteral("early"), QStringLiteral("u1")),
                                    item(12, at(4, 12), QStringLiteral("menu.pdf"), QStringLiteral("u2"), QStringLiteral("conv.preview.file"))};
        default:
          return QList<HistoryItem>();
      }
    });
  }

  std::unique_ptr<ChatHistoryDialog> dialog;
  // Query "a" matches both entries, "abc" only sequence 7 and "alpha" only sequence 5.
  QList<HistorySearchHit> stored{{QStringLiteral("g_1"), 5, QStringLiteral("alpha beta"), at(1, 9)},
                                 {QStringLiteral("g_1"), 7, QStringLiteral("abc newer"), at(2, 9)}};
  QStringList queries;
  QHash<int, int> collected;
};

// No provider means no tabs at all; the item provider brings five and the member provider adds the
// sixth.
TEST_F(ChatHistoryDialogTest, TabsAppearWithTheirProviders) {
  EXPECT_TRUE(dialog->tabTitles().isEmpty());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Chat history with \"Team\""));
  installItems();
  EXPECT_EQ(dialog->tabTitles(), (QStringList{QStringLiteral("All"), QStringLiteral("Files"), QStringLiteral("Photos & videos"),
                                              QStringLiteral("Links"), QStringLiteral("Date")}));
  dialog->setMemberProvider([] { return QList<HistoryMember>(); });
  EXPECT_EQ(dialog->tabTitles().size(), 6);
  EXPECT_TRUE(collected.isEmpty());  // nothing is read before a tab needs it
}

// Contrasts the two ways in: edits to the search field wait for a pause, while setQuery() has its
// rows ready when it returns.
TEST_F(ChatHistoryDialogTest, TypingRunsOneSearchAfterThePause) {
  EXPECT_EQ(dialog->placeholderText(), QStringLiteral("Enter keywords to search this chat's history"));
  for (const char* text : {"a", "ab", "abc"}) dialog->searchField()->setText(QString::fromLatin1(text));
  // The three edits ran without returning to the event loop, so no delayed search can have started
  // yet.
  EXPECT_TRUE(queries.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !queries.isEmpty(); }, 2000));
  // One entry, not three: each edit replaced the pending search, and only the last text was looked
  // up.
  EXPECT_EQ(queries, QStringList{QStringLiteral("abc")});
  EXPECT_EQ(dialog->rowTexts().size(), 1);
  dialog->setQuery(QStringLiteral("a"));
  const QStringList rows = dialog->rowTexts();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("2026-03-02 09:00  ")));  // newest first
  QSignalSpy requested(dialog.get(), &ChatHistoryDialog::messageRequested);
  // Row 0 is sequence 7, so row 1 is the older hit, sequence 5. Row 2 lies past the end and must
  // emit nothing, which is why one signal is expected from two calls.
  dialog->activateRow(1);
  dialog->activateRow(2);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested[0][0].toULongLong(), 5u);
  dialog->setQuery(QStringLiteral("zzz"));
  EXPECT_EQ(dialog->placeholderText(), QStringLiteral("No matching messages found"));
  // Clearing is an edit like typing, so the hint is waited for instead of being read at once.
  dialog->searchField()->clear();
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->placeholderText().startsWith(QStringLiteral("Enter")); }, 2000));
}

// A runner that returns true takes the query over and may call the answer whenever it likes; false
// hands the query back to the callback given to the constructor. The test holds the answers and
// releases them out of order.
TEST_F(ChatHistoryDialogTest, ALaterAnsweredSearchShowsOnlyTheNewestQuerysHits) {
  // Filled in the order of asking: 0 is "ab", 1 "ok", 2 "zz", 3 "none", 4 "pl" and 5 "pl" asked
  // again. "alpha" never gets here.
  QList<QPair<QString, ChatHistoryDialog::SearchAnswer>> waiting;
  dialog->setSearchRunner([&](const QString& q, ChatHistoryDialog::SearchAnswer answer) {
    if (q == QLatin1String("alpha")) return false;  // left to the provider
    waiting.append({q, std::move(answer)});
    return true;
  });
  const auto hitsFor = [](const QString& q, quint64 seq) {
    return QList<HistorySearchHit>{{QStringLiteral("g_1"), seq, QStringLiteral("older ") + q, at(1, 9)},
                                   {QStringLiteral("g_1"), seq + 1, QStringLiteral("newer ") + q, at(2, 9)}};
  };
  QSignalSpy requested(dialog.get(), &ChatHistoryDialog::messageRequested);
  dialog->setQuery(QStringLiteral("ab"));
  dialog->setQuery(QStringLiteral("ok"));
  ASSERT_EQ(waiting.size(), 2);
  // A query that the runner has taken must not reach the constructor's callback as well.
  EXPECT_TRUE(queries.isEmpty());
  EXPECT_TRUE(dialog->rowTexts().isEmpty());  // nothing until an answer comes
  EXPECT_TRUE(dialog->placeholderText().isEmpty());

  // The newer query's answer comes first and is shown, newest first; the older one's is dropped.
  waiting[1].second(hitsFor(QStringLiteral("ok"), 10));
  // hitsFor() lists the older hit first, so answers from the runner pass through the same
  // newest-first sorting.
  EXPECT_EQ(dialog->rowTexts(), (QStringList{QStringLiteral("2026-03-02 09:00  newer ok"),
                                             QStringLiteral("2026-03-01 09:00  older ok")}));
  waiting[0].second(hitsFor(QStringLiteral("ab"), 20));
  EXPECT_EQ(dialog->rowTexts().first(), QStringLiteral("2026-03-02 09:00  newer ok"));
  // The second row is the older "ok" hit, which carries the base number 10.
  dialog->activateRow(1);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested[0][0].toULongLong(), 10u);

  // A query the runner leaves is answered at once; a late answer of an older one cannot replace it.
  dialog->setQuery(QStringLiteral("zz"));
  // Answered inside this call by the fixture's callback, so "zz", still waiting, is now the
  // outdated query.
  dialog->setQuery(QStringLiteral("alpha"));
  ASSERT_EQ(waiting.size(), 3);
  EXPECT_EQ(queries, QStringList{QStringLiteral("alpha")});
  waiting[2].second(hitsFor(QStringLiteral("zz"), 30));
  EXPECT_EQ(dialog->rowTexts().size(), 1);
  EXPECT_TRUE(dialog->rowTexts().first().endsWith(QStringLiteral("alpha beta")));

  // An empty answer says so; an answer after the user moved to another tab is dropped.
  dialog->setQuery(QStringLiteral("none"));
  waiting[3].second({});
  EXPECT_EQ(dialog->placeholderText(), QStringLiteral("No matching messages found"));
  installItems();
  dialog->setQuery(QStringLiteral("pl"));
  // The query stays in force across tabs: "pl" keeps plan.pdf and filters out budget.xlsx, giving
  // one row before and after the late answer.
  dialog->selectTab(int(HistoryCategory::Files));
  waiting[4].second(hitsFor(QStringLiteral("pl"), 40));
  EXPECT_EQ(dialog->rowTexts().size(), 1);
  EXPECT_TRUE(dialog->rowTexts().first().startsWith(QStringLiteral("plan.pdf")));

  // Gone before the answer: nothing happens.
  dialog->selectTab(int(HistoryCategory::All));
  // Returning to the All tab asked "pl" anew, which makes the sixth request.
  ASSERT_EQ(waiting.size(), 6);
  // The held answer outlives the dialog, so calling it next must not touch the destroyed object.
  dialog.reset();
  waiting[5].second(hitsFor(QStringLiteral("pl"), 50));
}

// The query is trimmed and matched in any case, so " PLAN " finds plan.pdf. The name is the first
// line of a row's text, hence the newline after it.
TEST_F(ChatHistoryDialogTest, FilesAreFilteredByNameAndCollectedOnce) {
  installItems();
  dialog->selectTab(1);
  EXPECT_EQ(dialog->rowTexts().size(), 2);
  dialog->setQuery(QStringLiteral(" PLAN "));
  const QStringList rows = dialog->rowTexts();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("plan.pdf\n")));
  // Leaving the tab and coming back must reuse the list already collected, so the count stays at
  // one.
  dialog->selectTab(0);
  dialog->selectTab(1);
  EXPECT_EQ(collected.value(int(HistoryCategory::Files)), 1);
}

// 10 March holds sequence 20 at 09:00 and 30 at 18:00, so a click on it yields 20. The 6th is
// empty and moves forward to the 10th, again 20, and the 4th yields 12. After the 10th there is
// nothing to move to, so the 11th shows the hint and emits no signal.
TEST_F(ChatHistoryDialogTest, CalendarJumpsToTheEarliestMessageOfTheDayOrTheNextDay) {
  installItems();
  // This text matches none of the items; the jumps below would fail if the query filtered the
  // calendar's messages.
  dialog->setQuery(QStringLiteral("ignored here"));
  dialog->selectTab(4);
  EXPECT_FALSE(dialog->searchField()->isEnabled());
  // The calendar opens on the day of the newest message.
  EXPECT_EQ(dialog->calendar()->selectedDate(), QDate(2026, 3, 10));
  QSignalSpy requested(dialog.get(), &ChatHistoryDialog::messageRequested);
  dialog->clickDate(QDate(2026, 3, 10));
  dialog->clickDate(QDate(2026, 3, 6));  // between two days: the later one
  dialog->clickDate(QDate(2026, 3, 4));
  ASSERT_EQ(requested.size(), 3);
  EXPECT_EQ(requested[0][0].toULongLong(), 20u);
  EXPECT_EQ(requested[1][0].toULongLong(), 20u);
  EXPECT_EQ(requested[2][0].toULongLong(), 12u);
  dialog->clickDate(QDate(2026, 3, 11));
  EXPECT_EQ(dialog->placeholderText(), QStringLiteral("No matching messages found"));
  EXPECT_EQ(requested.size(), 3);
  dialog->selectTab(0);
  EXPECT_TRUE(dialog->searchField()->isEnabled());
}

TEST_F(ChatHistoryDialogTest, MembersListThenOneMembersMessagesWithABackRow) {
  installItems();
  QList<HistoryMember> members;
  // Captures the list by reference, so the test can fill it later and announce it with
  // onMembersChanged().
  dialog->setMemberProvider([&members] { return members; });
  dialog->selectTab(5);
  EXPECT_EQ(dialog->placeholderText(), QStringLiteral("No matching messages found"));  // not loaded yet
  members = {{QStringLiteral("u1"), QStringLiteral("Ann")}, {QStringLiteral("u2"), QStringLiteral("Bo")},
             {QStringLiteral("u3"), QStringLiteral("Cy")}};
  dialog->onMembersChanged();
  EXPECT_EQ(dialog->rowTexts(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy")}));
  // Picks Bo, whose id u2 has two messages; with the way back on top that makes three rows.
  dialog->activateRow(1);
  const QStringList rows = dialog->rowTexts();
  ASSERT_EQ(rows.size(), 3);
  // The way back to every member, its chevron before the name as the page reads.
  EXPECT_EQ(rows[0], textWithChevron(dialog.get(), QStringLiteral("Bo"), Chevron::Back));
  // The preview key puts the translated "[File]" label before the name.
  EXPECT_TRUE(rows[2].endsWith(QStringLiteral("  [File] menu.pdf")));
  QSignalSpy requested(dialog.get(), &ChatHistoryDialog::messageRequested);
  // Row 0 is the way back, so messages start at row 1, here the newest one of u2.
  dialog->activateRow(1);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested[0][0].toULongLong(), 30u);
  dialog->onMembersChanged();  // a picked member stays
  EXPECT_EQ(dialog->rowTexts().size(), 3);
  dialog->activateRow(0);
  EXPECT_EQ(dialog->rowTexts().size(), 3);
  EXPECT_EQ(dialog->rowTexts().first(), QStringLiteral("Ann"));
  // Cy has no messages. Only the way back is left, and as the list is not empty no hint appears.
  dialog->showMember(QStringLiteral("u3"));
  EXPECT_EQ(dialog->rowTexts(), QStringList{textWithChevron(dialog.get(), QStringLiteral("Cy"), Chevron::Back)});
  EXPECT_TRUE(dialog->placeholderText().isEmpty());
}

TEST_F(ChatHistoryDialogTest, GridReadsOnlyThePicturesOfCellsInView) {
  const QString dir = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/history-lazy-grid");
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/photo.png");
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 40));
  ASSERT_TRUE(picture.save(path));
  QList<HistoryItem> media;
  for (int i = 0; i < 400; ++i) {
    // Newest first and one minute apart; row i carries sequence 1000 - i, and all rows share one
    // picture file.
    HistoryItem cell = item(quint64(1000 - i), at(20, 12) - i * 60000, QStringLiteral("p%1.png").arg(i));
    cell.localPath = path;
    media << cell;
  }
  dialog->setItemProvider([&media](HistoryCategory c) { return c == HistoryCategory::Media ? media : QList<HistoryItem>(); });
  dialog->resize(420, 520);
  dialog->show();
  dialog->selectTab(2);
  ASSERT_EQ(dialog->rowTexts().size(), 400);
  EXPECT_FALSE(dialog->hasGridPicture(0));  // nothing is read before the grid paints
  // grab() renders the dialog, and that painting is what loads the pictures of the visible cells.
  const QImage shown = dialog->grab().toImage();
  auto* grid = dialog->findChild<QListWidget*>(QStringLiteral("historyGrid"));
  ASSERT_NE(grid, nullptr);
  int made = 0;
  for (int row = 0; row < 400; ++row) made += dialog->hasGridPicture(row) ? 1 : 0;
  EXPECT_TRUE(dialog->hasGridPicture(0));
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 40);  // one screen of cells, not the 400
  EXPECT_FALSE(dialog->hasGridPicture(399));
  // The first cell shows the picture itself, cut to a square from its centre.
  const QRect first = grid->visualItemRect(grid->item(0)).translated(grid->viewport()->mapTo(dialog.get(), QPoint()));
  EXPECT_EQ(shown.pixelColor(first.center()), QColor(200, 40, 40));

  // Scrolling alone does not prove a load; the second grab() paints the last cells and so reads
  // their picture.
  grid->scrollToItem(grid->item(399));
  dialog->grab();
  EXPECT_TRUE(dialog->hasGridPicture(399));
  QSignalSpy requested(dialog.get(), &ChatHistoryDialog::messageRequested);
  dialog->activateRow(399);
  ASSERT_EQ(requested.size(), 1);
  // Row 399 carries 1000 - 399 = 601.
  EXPECT_EQ(requested[0][0].toULongLong(), 601u);
  dialog->selectTab(0);  // pictures are made anew for every showing
  EXPECT_FALSE(dialog->hasGridPicture(399));
}

// A line break becomes a space. Thirty characters stay as they are; from 31 on the first thirty
// are kept and an ellipsis is added.
TEST(ChatHistoryDialogText, LinesAreFlattenedAndCut) {
  EXPECT_EQ(ChatHistoryDialog::elideHistoryLine(QStringLiteral("a\nb")), QStringLiteral("a b"));
  EXPECT_EQ(ChatHistoryDialog::elideHistoryLine(QString(30, QLatin1Char('x'))), QString(30, QLatin1Char('x')));
  EXPECT_EQ(ChatHistoryDialog::elideHistoryLine(QString(31, QLatin1Char('x'))), QString(30, QLatin1Char('x')) + QChar(0x2026));
}

}  // namespace
}  // namespace pellumo::desktop
