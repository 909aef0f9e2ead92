// The files page: filters, search, sizes, empty states, provider calls and the row actions.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/favorites/files_page.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::test {
namespace {

// Every entry gets the same size, 1536 bytes, which the row tests expect to read as 1.5 KB. The
// sender name is built from the id, so "u1" becomes "Name u1"; tests that need another name
// overwrite senderName afterwards. An empty local path stands for a file that is not downloaded.
ChatFileEntry entry(const QString& conv, const QString& title, quint64 seq, const QString& name, qint64 time,
                    const QString& sender, bool mine = false, const QString& local = QString()) {
  ChatFileEntry e;
  e.convId = conv;
  e.convTitle = title;
  e.seq = seq;
  e.fileName = name;
  e.fileSize = 1536;
  e.sendTimeMs = time;
  e.senderId = sender;
  e.senderName = QStringLiteral("Name ") + sender;
  e.isMine = mine;
  e.localPath = local;
  return e;
}

class FilesPageTest : public ::testing::Test {
 protected:
  // Qt widgets can't be built without an application object, so this runs before each test body.
  void SetUp() override { qtApp(); }

  // The times 1000, 3000, 2000 are deliberately out of order, so a page that kept the provider's
  // order would fail. Newest first gives photo.png, notes.txt, Report.pdf, and row numbers in the
  // tests refer to that order, not to positions here. Only photo.png has a local path, and
  // notes.txt has an empty sender id. GoogleTest builds a new fixture for each test, so tests may
  // edit this list freely.
  QList<ChatFileEntry> entries = {
      entry(QStringLiteral("c1"), QStringLiteral("Team"), 1, QStringLiteral("Report.pdf"), 1000, QStringLiteral("u1")),
      entry(QStringLiteral("c2"), QStringLiteral("Family"), 2, QStringLiteral("photo.png"), 3000, QStringLiteral("me"), true,
            QStringLiteral("/tmp/photo.png")),
      entry(QStringLiteral("c1"), QStringLiteral("Team"), 3, QStringLiteral("notes.txt"), 2000, QString()),
  };
  int calls = 0;
  // The lambda reads the member list at call time, so an edit to entries shows up at the next
  // reload. It holds the fixture's this pointer, which outlives the pages made in a test body.
  FilesPage::Provider provider() {
    return [this] {
      ++calls;
      return entries;
    };
  }
};

// Comparing names in list order checks which files were kept and how they were sorted in one go.
QStringList names(const QList<ChatFileEntry>& list) {
  QStringList out;
  for (const ChatFileEntry& e : list) out.append(e.fileName);
  return out;
}

TEST_F(FilesPageTest, FilterAndSortTable) {
  struct Case {
    const char* name;
    QString query;
    QString chat;
    QString sender;
    QStringList expected;
  };
  // The query "tea" is in no file name and matches only the title "Team", so both c1 files come
  // back, 2000 before 1000. "Name u1" is exactly the sender name of Report.pdf, so an empty result
  // proves that sender names are left out of the search.
  const QList<Case> cases = {
      {"all, newest first", {}, {}, {}, {"photo.png", "notes.txt", "Report.pdf"}},
      {"spaces filter nothing", QStringLiteral("   "), {}, {}, {"photo.png", "notes.txt", "Report.pdf"}},
      {"trimmed, any case", QStringLiteral("  report "), {}, {}, {"Report.pdf"}},
      {"chat title lists the chat", QStringLiteral("tea"), {}, {}, {"notes.txt", "Report.pdf"}},
      {"sender names are not searched", QStringLiteral("Name u1"), {}, {}, {}},
      {"inner spaces are literal", QStringLiteral("Rep ort"), {}, {}, {}},
      {"chat filter", {}, QStringLiteral("c1"), {}, {"notes.txt", "Report.pdf"}},
      {"sender filter", {}, {}, QStringLiteral("u1"), {"Report.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(filterAndSortFiles(entries, c.query, c.chat, c.sender)), c.expected);
  }
  // Equal times keep the provider's order.
  QList<ChatFileEntry> same = {entry("a", "A", 1, "one", 5, "x"), entry("a", "A", 2, "two", 5, "x"),
                               entry("a", "A", 3, "three", 5, "x")};
  EXPECT_EQ(names(filterAndSortFiles(same, {}, {}, {})), (QStringList{"one", "two", "three"}));
}

TEST_F(FilesPageTest, SizeTexts) {
  // The pairs sit on the edges of the format. Below ten units there is one decimal: 10239 / 1024
  // is 9.999, shown as 10.0 KB, while 10240 drops the decimal. The unit is picked before rounding,
  // so 1048575 bytes reads 1024 KB and not 1.0 MB. GB is the largest unit here, so 5 * 2^40 bytes
  // becomes 5120 GB. The LL suffix keeps that shift in 64 bits.
  const QList<QPair<qint64, QString>> cases = {
      {0, "0 B"},         {1023, "1023 B"},      {1024, "1.0 KB"},      {1536, "1.5 KB"},
      {10239, "10.0 KB"}, {10240, "10 KB"},      {1048575, "1024 KB"},  {1048576, "1.0 MB"},
      {5LL << 40, "5120 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

TEST_F(FilesPageTest, ChoicesRowsAndEmptyStates) {
  const I18n& en = englishTexts();
  FilesPage page(provider(), en, nullptr);
  // Building the page must not read anything; the first read comes with reload().
  EXPECT_EQ(calls, 0);
  page.reload();
  EXPECT_EQ(calls, 1);
  // Two entries share chat c1, yet Team is offered once, after the choice for all chats.
  EXPECT_EQ(page.chatFilterTexts(),
            (QStringList{en.tr(QStringLiteral("files.all_chats")), QStringLiteral("Family"), QStringLiteral("Team")}));
  // The user's own entry appears under the "me" text instead of "Name me", and notes.txt adds no
  // choice because its sender id is empty.
  EXPECT_EQ(page.senderFilterTexts(),
            (QStringList{en.tr(QStringLiteral("files.all_senders")), en.tr(QStringLiteral("files.me")), QStringLiteral("Name u1")}));
  const QStringList rows = page.rowTexts();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("photo.png \u00B7 1.5 KB \u00B7 ") + en.tr(QStringLiteral("files.downloaded")) + u'\n'));
  EXPECT_FALSE(rows[1].contains(en.tr(QStringLiteral("files.downloaded"))));
  EXPECT_TRUE(page.rowHasIcon(0));
  // Three rows end at index 2, so index 3 checks that a row past the end answers false.
  EXPECT_FALSE(page.rowHasIcon(3));
  EXPECT_EQ(page.emptyHintText(), QString());

  page.setQuery(QStringLiteral("nothing like it"));
  EXPECT_EQ(page.emptyHintText(), en.tr(QStringLiteral("files.not_found")));
  EXPECT_TRUE(page.fileList()->isHidden());
  // Searching filters the entries already read, so the provider count stays at 1.
  EXPECT_EQ(calls, 1);
  page.setQuery(QString());

  // The chosen chat goes away on the next reload: the filter is dropped.
  page.setChatFilter(QStringLiteral("c2"));
  EXPECT_EQ(page.rowTexts().size(), 1);
  // This removes photo.png, the only file of c2. Had the c2 filter survived the reload, no row
  // would be left; two rows show that it fell back to all chats.
  entries.removeAt(1);
  page.reload();
  EXPECT_EQ(page.rowTexts().size(), 2);
  EXPECT_EQ(page.chatFilterTexts().size(), 2);

  entries.clear();
  page.reload();
  EXPECT_EQ(page.emptyHintText(), en.tr(QStringLiteral("files.empty")));

  // An empty provider counts as having no files: reload() must cope with it and show the same hint
  // as an empty list.
  FilesPage none({}, en, nullptr);
  none.reload();
  EXPECT_EQ(none.emptyHintText(), en.tr(QStringLiteral("files.empty")));
}

// A row names who sent the file, as the sender choice does, never the chat it was sent into.
TEST_F(FilesPageTest, RowsNameTheSenderNotTheChat) {
  const I18n& en = englishTexts();
  // The chat is titled Ben but the user is the sender, so a row built from the chat title would
  // wrongly say Ben here.
  ChatFileEntry sentToBen = entry(QStringLiteral("s_ben"), QStringLiteral("Ben"), 1, QStringLiteral("plan.pdf"), 3000,
                                  QStringLiteral("u_me"), true);
  ChatFileEntry fromBen = entry(QStringLiteral("s_ben"), QStringLiteral("Ben"), 2, QStringLiteral("menu.pdf"), 2000,
                                QStringLiteral("u_ben"));
  fromBen.senderName = QStringLiteral("Ben");
  ChatFileEntry inGroup = entry(QStringLiteral("g_team"), QStringLiteral("Team"), 3, QStringLiteral("deck.pdf"), 1000,
                                QStringLiteral("u_carol"));
  inGroup.senderName = QStringLiteral("Carol");
  entries = {sentToBen, fromBen, inGroup};
  FilesPage page(provider(), en, nullptr);
  page.reload();
  const QStringList rows = page.rowTexts();
  ASSERT_EQ(rows.size(), 3);
  // Takes the text after the row's first newline, up to the first dot separator, which is where
  // the sender stands.
  const auto secondLine = [](const QString& row) { return row.section(u'\n', 1).section(QStringLiteral(" \u00B7 "), 0, 0); };
  EXPECT_EQ(secondLine(rows[0]), en.tr(QStringLiteral("files.from_me")));
  EXPECT_EQ(secondLine(rows[1]), en.tr(QStringLiteral("files.from"), {{QStringLiteral("name"), QStringLiteral("Ben")}}));
  EXPECT_EQ(secondLine(rows[2]), en.tr(QStringLiteral("files.from"), {{QStringLiteral("name"), QStringLiteral("Carol")}}));
  EXPECT_EQ(page.senderFilterTexts(), (QStringList{en.tr(QStringLiteral("files.all_senders")), en.tr(QStringLiteral("files.me")),
                                                   QStringLiteral("Ben"), QStringLiteral("Carol")}));
}

TEST_F(FilesPageTest, ATabSwitchAsksTheProviderOnce) {
  QStackedWidget stack;
  auto* other = new QWidget(&stack);
  auto* page = new FilesPage(provider(), englishTexts(), &stack);
  // The first widget added becomes the current one, so the files page stays hidden when the stack
  // is shown and the count is still 0.
  stack.addWidget(other);
  stack.addWidget(page);
  stack.show();
  EXPECT_EQ(calls, 0);
  // What the main window does on a switch: show the page, then reload it.
  stack.setCurrentWidget(page);
  page->reload();
  EXPECT_EQ(calls, 1);
  // Runs whatever showing the page may have queued. A read deferred that way would push the count
  // to 3 after the next reload instead of 2.
  QCoreApplication::processEvents();
  page->reload();  // a later reload (a finished download) reads again
  EXPECT_EQ(calls, 2);
}

// Read elsewhere: the same choices and rows once delivered; only the newest read counts, and a page
// that went takes nothing.
TEST_F(FilesPageTest, DeliveredEntriesShowAsReadOnesAndOnlyTheNewestCounts) {
  const I18n& en = englishTexts();
  FilesPage reference(provider(), en, nullptr);
  reference.reload();

  // Keeps each read's delivery callback, so the test decides when the reads finish and in which
  // order.
  QList<FilesPage::Delivery> pending;
  // Held by pointer so that the page can be destroyed while a read is still open.
  auto page = std::make_unique<FilesPage>(FilesPage::Provider(), en, nullptr);
  page->setAsyncProvider([&](FilesPage::Delivery deliver) { pending.append(std::move(deliver)); });
  page->reload();
  ASSERT_EQ(pending.size(), 1);
  EXPECT_TRUE(page->isReading());
  // Nothing read yet: no rows and no empty hint.
  EXPECT_TRUE(page->rowTexts().isEmpty());
  EXPECT_EQ(page->emptyHintText(), QString());
  page->reload();
  ASSERT_EQ(pending.size(), 2);
  // The second reload() has replaced this read, so its single entry must be dropped and the page
  // stays without rows.
  pending[0]({entries[0]});
  EXPECT_TRUE(page->rowTexts().isEmpty());
  pending[1](entries);
  EXPECT_FALSE(page->isReading());
  EXPECT_EQ(page->rowTexts(), reference.rowTexts());
  EXPECT_EQ(page->chatFilterTexts(), reference.chatFilterTexts());
  EXPECT_EQ(page->senderFilterTexts(), reference.senderFilterTexts());

  // The shown rows stay while the next read runs.
  page->reload();
  EXPECT_EQ(page->rowTexts(), reference.rowTexts());
  // The third read is still open when the page dies. Calling its delivery afterwards must not
  // touch the destroyed page.
  page.reset();
  pending[2]({});
}

TEST_F(FilesPageTest, RowsOpenAndLocateTheirEntries) {
  FilesPage page(provider(), englishTexts(), nullptr);
  page.reload();
  QSignalSpy opened(&page, &FilesPage::openRequested);
  QSignalSpy located(&page, &FilesPage::locateRequested);
  // Row 1 is notes.txt in the sorted order, whereas entries[1] is photo.png, so this also checks
  // that a row maps to the entry it shows.
  emit page.fileList()->itemDoubleClicked(page.fileList()->item(1));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].value<ChatFileEntry>().fileName, QStringLiteral("notes.txt"));
  // Row 2 is Report.pdf, the oldest entry, hence chat c1 and sequence number 1.
  page.locateRow(2);
  ASSERT_EQ(located.size(), 1);
  EXPECT_EQ(located[0][0].toString(), QStringLiteral("c1"));
  EXPECT_EQ(located[0][1].toULongLong(), 1u);
  // Rows 3 and -1 lie just outside the list, and neither may emit a signal.
  page.openRow(3);
  page.locateRow(-1);
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(located.size(), 1);

  // The menu's rows are those of the moment it was built.
  page.resize(400, 600);
  // The item rectangles used below need a laid-out list, and the height leaves blank space under
  // the three rows.
  page.show();
  int menus = 0;
  // Takes the place of running the menu on screen, which would wait for a user. The action at
  // index 1 is the one that locates the file, as the second located signal shows.
  page.menuRunner = [&](const QList<QAction*>& actions) {
    ++menus;
    actions.at(1)->trigger();
  };
  const QRect first = page.fileList()->visualItemRect(page.fileList()->item(0));
  emit page.fileList()->customContextMenuRequested(first.center());
  EXPECT_EQ(menus, 1);
  ASSERT_EQ(located.size(), 2);
  EXPECT_EQ(located[1][0].toString(), QStringLiteral("c2"));
  // This point is two pixels above the bottom of the viewport, below the last row, so no menu is
  // run and the count stays at 1.
  emit page.fileList()->customContextMenuRequested(QPoint(5, page.fileList()->viewport()->height() - 2));
  EXPECT_EQ(menus, 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
