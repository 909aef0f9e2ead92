// The contact manager window offscreen: filters, rows and search, the selection across filters,
// and the batch accounting of tag and delete batches.
#include "desktop/contacts/contact_manager_window.h"

#include <QSignalSpy>

#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Twenty is the most tags a friend can have, so whoever gets this list must be skipped when
// another tag is added.
std::vector<std::string> twentyTags() {
  std::vector<std::string> tags;
  for (int i = 0; i < 20; ++i) tags.push_back("t" + std::to_string(i));
  return tags;
}

// Alice has the same tag twice, Carl has no room for another tag, and the last friend has no name
// at all.
ContactBook managerBook() {
  return bookOf({
      {"1", "", "Alice", "A", {"work", "work"}, true},
      {"2", "Bobby", "Bob", "B", {"family"}},
      {"3", "", "Carl", "C", twentyTags()},
      {"4", "", "", "#"},
  });
}

class ContactManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<ContactManagerWindow>(english(), nullptr);
    window->setContacts(managerBook());
  }
  // Looks the row up by name at each click, because filters and searches move the rows.
  void clickName(const QString& name) {
    const int row = int(window->rowNames().indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    window->clickRow(row);
  }
  std::unique_ptr<ContactManagerWindow> window;
};

TEST(ContactManagerEmpty, NewWindowHasTwoEmptyFilters) {
  ContactManagerWindow window(english(), nullptr);
  // Without friends there are no tag filters, just the two fixed ones.
  EXPECT_EQ(window.filterTexts(), (QStringList{"All Friends (0)", "Starred Friends (0)"}));
  EXPECT_EQ(window.filterKey(), "all");
  EXPECT_EQ(window.countText(), "0 total");
  EXPECT_FALSE(window.selectionBarShown());
  EXPECT_EQ(window.size(), QSize(640, 560));
}

TEST_F(ContactManagerTest, FiltersRowsAndSearch) {
  // The two fixed filters come first and the tags follow in sorted order.
  EXPECT_EQ(window->filterTexts().mid(0, 4),
            (QStringList{"All Friends (4)", "Starred Friends (1)", "family (1)", "t0 (1)"}));
  EXPECT_TRUE(window->filterTexts().contains("work (1)")) << "a repeated tag counts the friend once";
  EXPECT_EQ(window->rowNames(), (QStringList{"Alice", "Bobby", "Carl", "Unnamed user"}));
  EXPECT_EQ(window->countText(), "4 total");
  window->selectFilterRow(1);
  EXPECT_EQ(window->rowNames(), QStringList{"Alice"});
  // Bobby would match this search, but he is not starred and the starred filter still applies.
  window->setSearchText(QStringLiteral("bob"));
  EXPECT_EQ(window->rowNames(), QStringList()) << "the search narrows the filter, never widens it";
  EXPECT_EQ(window->countText(), "0 total");
  window->setSearchText(QStringLiteral("  "));
  EXPECT_EQ(window->rowNames(), QStringList{"Alice"});
  window->selectFilterRow(int(window->filterTexts().indexOf("work (1)")));
  EXPECT_EQ(window->rowNames(), QStringList{"Alice"});

  // The tag filter survives a new book while the tag exists, and falls back to all when it is gone.
  ContactBook moved = managerBook();
  // Takes away "family" and adds "aaa", so the set of filters changes while the chosen "work"
  // remains.
  moved.friends["2"].tags = {"aaa"};
  window->setContacts(moved);
  EXPECT_EQ(window->filterKey(), "tag:work");
  // Alice was the only friend tagged "work", so the filter disappears and the window shows
  // everyone again.
  moved.friends["1"].tags = {};
  window->setContacts(moved);
  EXPECT_EQ(window->filterKey(), "all");
  EXPECT_EQ(window->rowNames().size(), 4);
}

TEST_F(ContactManagerTest, SelectionSurvivesFiltersAndComesInSortedOrder) {
  QSignalSpy activated(window.get(), &ContactManagerWindow::contactActivated);
  // Clicked in the opposite order to the list, which shows below that `selectedIds()` follows the
  // list and not the clicks.
  clickName(QStringLiteral("Carl"));
  clickName(QStringLiteral("Alice"));
  EXPECT_EQ(window->selectedText(), "2 selected");
  EXPECT_TRUE(window->selectionBarShown());
  // Carl is not starred and has no row here, but he stays selected and is checked again once all
  // friends are shown.
  window->selectFilterRow(1);
  EXPECT_EQ(window->rowChecks(), QList<bool>{true});
  window->selectFilterRow(0);
  EXPECT_EQ(window->rowChecks(), (QList<bool>{true, false, true, false}));
  EXPECT_EQ(window->selectedIds(), (QStringList{"1", "3"}));
  // A second click on a selected row takes it out, and the bar goes away with the last one.
  clickName(QStringLiteral("Carl"));
  clickName(QStringLiteral("Alice"));
  EXPECT_FALSE(window->selectionBarShown());
  // Activation is separate from selection: it reports Bobby's id although nobody is selected.
  window->activateRow(1);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.first().first().toString(), "2");
}

TEST_F(ContactManagerTest, TagBatchWithOneSkippedFriend) {
  QList<QPair<QString, QStringList>> sent;
  QObject::connect(window.get(), &ContactManagerWindow::friendTagsRequested, window.get(),
          [&sent](const QString& id, const QStringList& tags) { sent.append({id, tags}); });
  clickName(QStringLiteral("Bobby"));
  clickName(QStringLiteral("Carl"));
  window->clickSetTag();
  EXPECT_TRUE(window->isTagEditShown());
  EXPECT_TRUE(sent.isEmpty()) << "the first click only opens the field";
  window->setTagEditText(QStringLiteral("  "));
  window->clickSetTag();
  EXPECT_TRUE(window->isTagEditShown()) << "a blank tag is refused";
  window->setTagEditText(QStringLiteral(" vip "));
  window->clickSetTag();
  // Two friends are selected but one request goes out. It holds Bobby's full new list, with the
  // blanks around "vip" removed.
  ASSERT_EQ(sent.size(), 1) << "Carl already has 20 tags";
  EXPECT_EQ(sent[0].first, "2");
  EXPECT_EQ(sent[0].second, (QStringList{"family", "vip"}));
  EXPECT_FALSE(window->isTagEditShown());
  EXPECT_TRUE(window->isBusy());
  // The skipped friend is reported at once, while the batch is still running.
  EXPECT_EQ(window->statusText(), "1 friend could not be updated. Please try again later");
  EXPECT_EQ(window->applyTagToSelected(QStringLiteral("more")), -1) << "no second batch while one runs";
  EXPECT_EQ(window->currentTags(QStringLiteral("2")), (QStringList{"family", "vip"}));
  // This book still has Bobby's old tags, as one fetched before the change would; during a batch
  // the pending list wins over it.
  window->setContacts(managerBook());
  EXPECT_EQ(window->currentTags(QStringLiteral("2")), (QStringList{"family", "vip"})) << "pending tags survive a run";
  // Zero failed requests plus one skipped friend still make one in the final status.
  window->finishBatch(0);
  EXPECT_FALSE(window->isBusy());
  EXPECT_EQ(window->statusText(), "1 friend could not be updated. Please try again later")
      << "the skipped friend counts at the end too";
  // A second batch before the new friend list arrives adds to the pending list.
  EXPECT_EQ(window->applyTagToSelected(QStringLiteral("gold")), 1);
  // Bobby's stored list is still just "family"; building on the pending list is what keeps "vip"
  // from being lost in this request.
  EXPECT_EQ(sent.last().second, (QStringList{"family", "vip", "gold"}));
  window->dropPendingTags(QStringLiteral("2"));
  // One failed request plus Carl, skipped again in this batch, make two.
  window->finishBatch(1);
  EXPECT_EQ(window->statusText(), "2 friends could not be updated. Please try again later");
  // No batch is running and the pending tags were dropped, so the stored tags show again.
  window->setContacts(managerBook());
  EXPECT_EQ(window->currentTags(QStringLiteral("2")), QStringList{"family"});
}

TEST_F(ContactManagerTest, TagLengthIsCountedInUtf16Units) {
  QStringList sent;
  QObject::connect(window.get(), &ContactManagerWindow::friendTagsRequested, window.get(),
                   [&sent](const QString&, const QStringList& tags) { sent << tags.last(); });
  clickName(QStringLiteral("Bobby"));
  // The limit lies at 16 units: 17 letters are refused, nine emoji are 18 units and refused, and
  // eight emoji are exactly 16 and accepted once the blanks are trimmed.
  const struct {
    QString tag;
    int result;
  } cases[] = {
      {QStringLiteral("   "), -1},
      {QStringLiteral("abcdefghijklmnopq"), -1},
      {QStringLiteral("😀😀😀😀😀😀😀😀😀"), -1},
      {QStringLiteral(" 😀😀😀😀😀😀😀😀 "), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window->applyTagToSelected(c.tag), c.result) << c.tag.toStdString();
    // An accepted tag starts a batch, and while it runs every further tag would be refused with -1
    // whatever its length.
    if (window->isBusy()) window->finishBatch(0);
  }
  EXPECT_EQ(sent, QStringList{QStringLiteral("😀😀😀😀😀😀😀😀")});
}

TEST_F(ContactManagerTest, TagEveryoneHasDoesNotStartABatch) {
  clickName(QStringLiteral("Alice"));
  // Zero means the tag was valid but nobody needed it, unlike -1 for a refusal. Alice is not
  // counted as a failure, so the status stays empty.
  EXPECT_EQ(window->applyTagToSelected(QStringLiteral("work")), 0);
  EXPECT_FALSE(window->isBusy());
  EXPECT_EQ(window->statusText(), QString());
}

TEST_F(ContactManagerTest, DeleteNeedsTwoClicksAndEmitsInSortedOrder) {
  QStringList deleted;
  QObject::connect(window.get(), &ContactManagerWindow::friendDeleteRequested, window.get(),
          [&deleted](const QString& id) { deleted << id; });
  clickName(QStringLiteral("Carl"));
  clickName(QStringLiteral("Alice"));
  window->clickDelete();
  EXPECT_EQ(window->deleteButtonText(), "Remove the 2 selected friends? Chat history will be kept.");
  // The question named two friends; with a third selected it would no longer be true, so the
  // button has to ask again.
  clickName(QStringLiteral("Bobby"));
  EXPECT_EQ(window->deleteButtonText(), "Remove") << "a selection change disarms";
  window->clickDelete();
  window->clickDelete();
  EXPECT_EQ(deleted, (QStringList{"1", "2", "3"}));
  // The selection is emptied as soon as the requests are out, so the same friends cannot be sent
  // again during the batch.
  EXPECT_TRUE(window->selectedIds().isEmpty());
  EXPECT_FALSE(window->selectionBarShown());
  EXPECT_EQ(window->rowChecks(), (QList<bool>{false, false, false, false}));
  window->finishBatch(0);
  // Nobody is selected now, yet the bar comes back, because it carries the status text.
  EXPECT_TRUE(window->selectionBarShown());
  EXPECT_EQ(window->statusText(), "Done");
  window->setContacts(bookOf({{"4", "", "", "#"}}));
  EXPECT_EQ(window->rowNames(), QStringList{"Unnamed user"});
}

TEST_F(ContactManagerTest, FriendsMissingFromANewBookLeaveTheSelection) {
  clickName(QStringLiteral("Alice"));
  clickName(QStringLiteral("Bobby"));
  // Alice is gone from this book, so she leaves the selection and later batches cannot include
  // her; Bobby stays selected.
  window->setContacts(bookOf({{"2", "Bobby", "Bob", "B"}}));
  EXPECT_EQ(window->selectedText(), "1 selected");
  EXPECT_EQ(window->selectedIds(), QStringList{"2"});
}

}  // namespace
}  // namespace pellumo::desktop
