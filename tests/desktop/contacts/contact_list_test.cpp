// The contacts column offscreen, read through its row texts: sections, folding, tags, starred
// duplicates, search, badges and the kept selection.
#include "desktop/contacts/contact_list.h"

#include <QLabel>
#include <QAbstractItemModel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>

#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Covers the awkward tags: " family " and "work " count as "family" and "work" after trimming, and
// Carl's blank tag counts as none. That leaves two tags, with "work" shared by Alice and Bobby.
ContactBook sampleBook() {
  return bookOf({
      {"1", "", "Alice", "A", {"work", " family "}, true},
      {"2", "Bobby", "Bob", "B", {"work "}, false},
      {"3", "", "Carl", "C", {"  "}, false},
      {"4", "", "", "#", {}, false},
  });
}

// Finds the first row whose whole text matches, or -1. For a starred friend that is the row in the
// starred section, not the one under the letter.
int rowOf(const ContactList& list, const QString& text) { return int(list.rowTexts().indexOf(text)); }

// Emits the view's own signal instead of sending mouse events, so the row need not be visible. The
// row is looked up at each click because folding moves the rows; a failed lookup leaves just this
// helper, not the calling test.
void clickRow(ContactList& list, const QString& text) {
  const int row = rowOf(list, text);
  ASSERT_GE(row, 0) << text.toStdString();
  emit list.listView()->clicked(list.listView()->model()->index(row, 0));
}

class ContactListTest : public ::testing::Test {
 protected:
  void SetUp() override { list = std::make_unique<ContactList>(english(), nullptr); }
  std::unique_ptr<ContactList> list;
};

TEST_F(ContactListTest, EmptyBookShowsFoldedHeadersAndThePlaceholder) {
  // The group without a name still counts, so the folded header says 2.
  list->setGroupsAndChannels({{"g_1", "Team"}, {"g_2", ""}}, {{"c_9", "News"}});
  EXPECT_EQ(list->rowTexts(), (QStringList{"New friends", "▸ Group (2)", "▸ Tags (0)", "▸ Channel (1)"}));
  EXPECT_EQ(list->placeholderText(), "No friends yet");
  list->setSearchText(QStringLiteral("zzz"));
  EXPECT_EQ(list->rowTexts(), QStringList());
  EXPECT_EQ(list->placeholderText(), "No friends yet") << "an empty book says so in search mode too";
}

TEST_F(ContactListTest, SectionsStarredDuplicatesAndLetters) {
  list->setContacts(sampleBook());
  EXPECT_EQ(list->rowTexts(), (QStringList{"New friends", "▸ Group (0)", "▸ Tags (2)", "▸ Channel (0)", "Starred Friends",
                                           "Alice", "A", "Alice", "B", "Bobby", "C", "Carl", "#", "Unnamed user"}));
  EXPECT_EQ(list->placeholderText(), QString());
}

TEST_F(ContactListTest, FoldingTagsAndConversations) {
  list->setContacts(sampleBook());
  // Puts an id with the channel prefix among the groups and leaves it without a name, to separate
  // what depends on the section from what depends on the id.
  list->setGroupsAndChannels({{"g_1", "Team"}, {"c_5", ""}}, {});
  QSignalSpy selected(list.get(), &ContactList::contactSelected);
  QSignalSpy activated(list.get(), &ContactList::conversationActivated);
  // Tags must be opened first, because the "work" row does not exist until then. The arrow is part
  // of the text, so each click also confirms that the row was still folded.
  clickRow(*list, QStringLiteral("▸ Tags (2)"));
  clickRow(*list, QStringLiteral("▸ work (2)"));
  clickRow(*list, QStringLiteral("▸ Channel (0)"));
  clickRow(*list, QStringLiteral("▸ Group (2)"));
  EXPECT_EQ(list->rowTexts().mid(0, 11),
            (QStringList{"New friends", "▾ Group (2)", "Team", "Group", "▾ Tags (2)", "▾ work (2)", "Alice", "Bobby",
                         "▸ family (1)", "▾ Channel (0)", "No channels"}));
  // A click on a conversation reports through `conversationActivated` alone and leaves the contact
  // selection signal silent.
  clickRow(*list, QStringLiteral("Team"));
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.first().first().toString(), "g_1");
  EXPECT_EQ(selected.count(), 0);
  // The channel badge follows the id, even inside the groups section.
  list->show();
  // Row widgets are made when the list is on screen, so it has to be shown and laid out before one
  // can be fetched.
  QCoreApplication::processEvents();
  const int channelRow = rowOf(*list, QStringLiteral("Group"));
  QWidget* row = list->rowWidget(channelRow);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->findChild<QWidget*>(QStringLiteral("channelBadge")), nullptr);
  clickRow(*list, QStringLiteral("▾ Group (2)"));
  EXPECT_EQ(rowOf(*list, QStringLiteral("Team")), -1);
}

// An open groups section reads its rows from the list it was given, kept shared: one group of
// thousands renamed makes no row per group, and the new name shows in its place.
TEST_F(ContactListTest, OpenGroupsSectionSharesTheGroupsAndShowsARename) {
  NamedConversations groups;
  for (int i = 0; i < 2000; ++i)
    groups.append({QStringLiteral("g_%1").arg(i), QStringLiteral("Club %1").arg(i, 4, 10, QChar(u'0'))});
  list->setGroupsAndChannels(groups, {{"c_9", ""}});
  clickRow(*list, QStringLiteral("▸ Group (2000)"));
  clickRow(*list, QStringLiteral("▸ Channel (1)"));
  const int table = list->tableRowCount();
  // The table leaves out the entries of the open sections: 2000 groups and the one channel make
  // the 2001 additional rows.
  EXPECT_EQ(list->rowCount(), table + 2001);
  EXPECT_TRUE(list->groups().isSharedWith(groups));
  const int renamedRow = rowOf(*list, QStringLiteral("Club 1500"));
  // Two rows come before the groups, "New friends" and the section header, so the group at index
  // 1500 is row 1502.
  ASSERT_EQ(renamedRow, 2 + 1500);

  // The copy shares its data until the write in the next line detaches it. From then on the two
  // lists are separate, and sharing with `renamed` proves that the list took over the new one.
  NamedConversations renamed = groups;
  renamed[1500].second = QStringLiteral("Renamed");
  const int rebuilds = list->rebuildCount();
  list->setGroupsAndChannels(renamed, {{"c_9", ""}});
  EXPECT_EQ(list->rebuildCount(), rebuilds + 1);
  EXPECT_TRUE(list->groups().isSharedWith(renamed)) << "the groups are shared, not copied";
  EXPECT_EQ(list->tableRowCount(), table) << "no row is made per group";
  // The last group is at 2 + 1999 = 2001, so the four texts from there show the end of the groups
  // and the sections that follow.
  const QStringList texts = list->rowTexts();
  EXPECT_EQ(texts.at(renamedRow), QStringLiteral("Renamed"));
  EXPECT_EQ(texts.indexOf(QStringLiteral("Club 1500")), -1);
  // The rows after the section keep their places and texts.
  EXPECT_EQ(texts.mid(2001, 4), (QStringList{"Club 1999", "▸ Tags (0)", "▾ Channel (1)", "Channel"}));
  QSignalSpy activated(list.get(), &ContactList::conversationActivated);
  // Clicks below the section header and after the section both have to find the right id, though
  // neither row has an entry of its own in the table.
  clickRow(*list, QStringLiteral("Renamed"));
  clickRow(*list, QStringLiteral("Channel"));
  ASSERT_EQ(activated.count(), 2);
  EXPECT_EQ(activated.at(0).first().toString(), "g_1500");
  EXPECT_EQ(activated.at(1).first().toString(), "c_9");
}

TEST_F(ContactListTest, TagsHintWhenNoFriendHasATag) {
  // A tag made of blanks does not count as a tag, so the section is empty and shows its hint when
  // opened.
  list->setContacts(bookOf({{"1", "", "Ann", "A", {" "}}}));
  clickRow(*list, QStringLiteral("▸ Tags (0)"));
  EXPECT_EQ(list->rowTexts().mid(2, 2),
            (QStringList{"▾ Tags (0)", "No tags yet. You can add tags to a friend from Set remark and tags"}));
}

TEST_F(ContactListTest, SearchShowsOnlyMatchesAndBlanksDoNot) {
  list->setContacts(sampleBook());
  // Blanks alone are not a search, so the sections stay.
  list->setSearchText(QStringLiteral("   "));
  EXPECT_EQ(list->rowTexts().first(), "New friends");
  // The search ignores case and gives a flat list of friends, without section or letter headers.
  list->setSearchText(QStringLiteral("bo"));
  EXPECT_EQ(list->rowTexts(), QStringList{"Bobby"});
  list->setSearchText(QStringLiteral("nobody"));
  EXPECT_EQ(list->rowTexts(), QStringList());
  EXPECT_EQ(list->placeholderText(), "No matching friends");
}

TEST_F(ContactListTest, SelectionIsKeptAcrossRebuildsAndEmitsNothing) {
  list->setContacts(sampleBook());
  QSignalSpy selected(list.get(), &ContactList::contactSelected);
  // Moving the current index acts as the user's own selection and is the one step in this test
  // that emits.
  list->listView()->setCurrentIndex(list->listView()->model()->index(rowOf(*list, QStringLiteral("Bobby")), 0));
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.first().first().toString(), "2");
  // The search and its end rebuild the rows and move Bobby, so the selection has to be found again
  // by id, not by row number.
  list->setSearchText(QStringLiteral("bob"));
  list->setSearchText(QString());
  EXPECT_EQ(list->rowId(list->currentRow()), "2");
  list->selectContact(QStringLiteral("1"));
  EXPECT_EQ(list->currentRow(), rowOf(*list, QStringLiteral("Alice")))
      << "the first row of a starred friend wins";
  // Alice was selected last and is missing from this book, so no row is current, even though Bobby
  // is still there.
  list->setContacts(bookOf({{"2", "Bobby", "Bob", "B"}}));
  EXPECT_EQ(list->currentRow(), -1) << "the friend is gone";
  // The fixed first row has an id too and can be selected like a contact.
  list->selectContact(QStringLiteral("new_friends"));
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(selected.count(), 1) << "rebuilds and selectContact never emit";
}

TEST_F(ContactListTest, UnchangedInputsDoNotRebuild) {
  list->setContacts(sampleBook());
  list->setGroupsAndChannels({{"g_1", "Team"}}, {});
  list->setNewFriendsBadge(3);
  const int rebuilds = list->rebuildCount();
  // `sampleBook()` builds a new object each time, so the list has to compare contents to see that
  // nothing changed.
  list->setContacts(sampleBook());
  list->setGroupsAndChannels({{"g_1", "Team"}}, {});
  list->setNewFriendsBadge(3);
  EXPECT_EQ(list->rebuildCount(), rebuilds);
  ContactBook changed = sampleBook();
  // One changed field is enough for a rebuild, and for exactly one.
  changed.friends["2"].remark = "Robert";
  list->setContacts(changed);
  EXPECT_EQ(list->rebuildCount(), rebuilds + 1);
  EXPECT_GE(rowOf(*list, QStringLiteral("Robert")), 0);
}

TEST_F(ContactListTest, NewFriendsBadge) {
  // Zero shows no number, small counts are shown as they are, and 100 is cut to "99+".
  const struct {
    int count;
    QString text;
  } cases[] = {{0, "New friends"}, {5, "New friends 5"}, {100, "New friends 99+"}};
  for (const auto& c : cases) {
    list->setNewFriendsBadge(c.count);
    EXPECT_EQ(list->rowTexts().first(), c.text);
    list->show();
    QCoreApplication::processEvents();
    ASSERT_NE(list->rowWidget(0), nullptr);
    auto* badge = list->rowWidget(0)->findChild<QLabel*>("convBadge");
    ASSERT_NE(badge, nullptr);
    // The label exists even for zero and is just hidden. `isHidden()` asks about the label itself,
    // whatever the state of its parents.
    EXPECT_EQ(badge->isHidden(), c.count == 0);
  }
}

TEST_F(ContactListTest, RowsInViewHaveTheirWidgetsAfterScrolling) {
  std::vector<FriendSpec> specs;
  // 300 rows are far more than a list 600 pixels high can show, so the first and last rows are
  // never in view together.
  for (int i = 0; i < 300; ++i) specs.push_back({std::to_string(100 + i), "", "Friend " + std::to_string(i), "F"});
  list->setContacts(bookOf(specs));
  list->resize(260, 600);
  list->show();
  QCoreApplication::processEvents();
  const int count = list->rowCount();
  EXPECT_NE(list->rowWidget(0), nullptr);
  EXPECT_EQ(list->rowWidget(count - 1), nullptr) << "far rows wait until they are seen";
  list->listView()->scrollToBottom();
  QCoreApplication::processEvents();
  QWidget* last = list->rowWidget(count - 1);
  ASSERT_NE(last, nullptr);
  auto* title = last->findChild<QLabel*>(QStringLiteral("convTitle"));
  ASSERT_NE(title, nullptr);
  // The widget was made during scrolling and must carry the text of the row it now stands for.
  EXPECT_EQ(title->text(), list->rowTexts().at(count - 1));
  EXPECT_EQ(list->rowWidget(0), nullptr) << "the first rows gave theirs back, far above";
}

TEST_F(ContactListTest, ALetterHeaderKeepsToTheLeadingSideRightToLeft) {
  list->setLayoutDirection(Qt::RightToLeft);
  list->setContacts(sampleBook());
  list->resize(260, 600);
  list->show();
  QCoreApplication::processEvents();
  QWidget* header = list->rowWidget(rowOf(*list, QStringLiteral("C")));
  ASSERT_NE(header, nullptr);
  auto* letter = header->findChild<QLabel*>(QStringLiteral("contactGroup"));
  ASSERT_NE(letter, nullptr);
  // QLabel resolves the alignment of plain text by the text's own direction, which is left to
  // right for a Latin letter. The list's direction therefore does not mirror it, and the rectangle
  // is worked out the same way.
  const QRect drawn = QStyle::alignedRect(Qt::LeftToRight, QStyle::visualAlignment(Qt::LeftToRight, letter->alignment()),
                                          letter->fontMetrics().size(0, letter->text()), letter->contentsRect());
  EXPECT_GT(drawn.center().x(), letter->width() / 2) << "a Latin letter sits on the right of a right-to-left list";
}

TEST(ContactListLanguage, ChineseCountsUseFullWidthParentheses) {
  ContactList list(chinese(), nullptr);
  // Row 1 is the groups header; its count stands between full-width parentheses in Chinese.
  EXPECT_TRUE(list.rowTexts().at(1).endsWith(QStringLiteral("（0）"))) << list.rowTexts().at(1).toStdString();
}

TEST(ContactRowFunctions, NamedLabelAndRowMetrics) {
  // Widgets need a running application object, and this test has no fixture that would create one.
  test::qtApp();
  QWidget parent;
  QLabel* label = makeNamedLabel(QStringLiteral("contactSub"), &parent);
  EXPECT_EQ(label->parent(), &parent);
  EXPECT_EQ(label->objectName(), "contactSub");
  EXPECT_TRUE(label->text().isEmpty());
  // The row needs its layout before `setRowMetrics` is called, since the margins are set on the
  // layout. The parent owns both widgets and deletes them.
  auto* row = new QWidget(&parent);
  new QHBoxLayout(row);
  // Returns the widget it was given, so a caller can build a row and pass it on in one expression.
  EXPECT_EQ(setRowMetrics(row), row);
  EXPECT_EQ(row->layout()->contentsMargins(), QMargins(0, 4, 0, 4));
  EXPECT_EQ(row->minimumHeight(), 50);
  EXPECT_EQ(contactDisplayName(entryOf({"9", "", ""}), english()), "Unnamed user");
}

}  // namespace
}  // namespace pellumo::desktop
