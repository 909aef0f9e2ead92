/*
 * Exercises the member picker in two layers: first the free functions that sort, letter and filter
 * entries, then the dialog itself, driven by real mouse clicks on its rows. The dialog tests go
 * through one fixture, which loads the English texts, builds and shows a dialog, and finds rows by
 * their accessible text. What the dialog reports, such as the texts listed, the picks in two
 * different orders, the count, the error and the finish state, is compared after each step. Later
 * tests bound the number of widgets and of name lookups for 100,000 candidates, and a themed
 * variant saves pictures.
 */
#include "desktop/groups/member_picker_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/gallery.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

QList<PickerEntry> sampleEntries() {
  // Each row holds the display name, the full pinyin and its abbreviation. The emoji row has
  // neither reading, so it is the one entry that ends up under "#".
  const char* const rows[][3] = {
      {"阿杰", "ajie", "aj"},   {"阿美", "amei", "am"},       {"陈晨", "chenchen", "cc"}, {"丁一", "dingyi", "dy"},
      {"李四", "lisi", "ls"},   {"林小雨", "linxiaoyu", "lxy"}, {"王五", "wangwu", "ww"},   {"小王", "xiaowang", "xw"},
      {"张三", "zhangsan", "zs"}, {"赵六", "zhaoliu", "zl"},   {"Tom", "tom", "t"},        {"Lucy", "lucy", "l"},
      {"🙂", "", ""},
  };
  QList<PickerEntry> entries;
  // Ids are row positions counted from 1, so 张三 is "9" and Lucy "12". Inserting a row shifts the
  // ids after it, which is why the tests look ids up by name through idOf().
  int id = 1;
  for (const auto& row : rows) {
    entries.append(PickerEntry{QString::number(id++), QString::fromUtf8(row[0]), QString::fromUtf8(row[1]),
                               QString::fromUtf8(row[2])});
  }
  return entries;
}

QString idOf(const QString& name) {
  for (const PickerEntry& e : sampleEntries()) {
    if (e.displayName == name) return e.userId;
  }
  // A name that is not in the samples gives an empty id, so a misspelt name shows up as a failed
  // expectation and not as a crash.
  return {};
}

QStringList names(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* t : texts) out.append(QString::fromUtf8(t));
  return out;
}

TEST(PickerRules, SectionLettersAndOrder) {
  struct Case {
    PickerEntry entry;
    char letter;
  };
  // The letter is looked for in the abbreviation first, then the pinyin, then the name: "zs" gives
  // Z, "9l" is passed over for "li" and gives L, and "bob" without readings gives B. "Émile" and
  // "张" start with no plain A to Z letter and fall to "#".
  const Case cases[] = {
      {{"1", "x", "zhang", "zs"}, 'Z'},
      {{"1", "x", "li", "9l"}, 'L'},  // an abbreviation starting with a digit falls through
      {{"1", "Émile", "", ""}, '#'},
      {{"1", "bob", "", ""}, 'B'},
      {{"1", "", "", ""}, '#'},
      {{"1", "张", "", ""}, '#'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pickerSectionLetter(c.entry), QChar(c.letter)) << c.entry.displayName.toStdString();
  }
  // "#" has a lower character code than the letters, so a plain comparison of section letters
  // would put the emoji first. The order has to treat "#" as the last section, in both directions
  // of the comparison.
  EXPECT_TRUE(pickerEntryLess({"1", "z", "", ""}, {"2", "🙂", "", ""}));
  EXPECT_FALSE(pickerEntryLess({"2", "🙂", "", ""}, {"1", "z", "", ""}));
  // Both names are in section A and are compared without regard to case: b comes before l. By
  // character code "Al" would win, as a capital A sorts before a small one.
  EXPECT_TRUE(pickerEntryLess({"1", "ab", "", ""}, {"2", "Al", "", ""}));
  EXPECT_FALSE(pickerEntryLess({"2", "Al", "", ""}, {"1", "ab", "", ""}));
  // Names that differ in case alone count as equal both ways, and the differing ids do not break
  // the tie. A comparison that said "less" both ways would not be a valid order for sorting.
  EXPECT_FALSE(pickerEntryLess({"1", "same", "", ""}, {"2", "Same", "", ""}));
  EXPECT_FALSE(pickerEntryLess({"2", "Same", "", ""}, {"1", "same", "", ""}));
}

TEST(PickerRules, SearchByLowerCasedNameOrStoredPinyin) {
  const QList<PickerEntry> entries = sampleEntries();
  auto shown = [&entries](const QString& query) {
    QStringList out;
    for (const PickerEntry& e : filterPickerEntries(entries, query)) out.append(e.displayName);
    return out;
  };
  // The query is trimmed and lower-cased to "zs", which matches the stored abbreviation. The full
  // pinyin "zhangsan" does not contain it.
  EXPECT_EQ(shown(QStringLiteral(" ZS ")), names({"张三"}));
  // A match may sit anywhere in the text, so 赵六 is found through the l in "zhaoliu". The results
  // keep the order of the candidates, with Lucy last, and are not sorted by section.
  EXPECT_EQ(shown(QStringLiteral("L")), names({"李四", "林小雨", "赵六", "Lucy"}));
  EXPECT_EQ(shown(QStringLiteral("   ")).size(), 13);
  EXPECT_TRUE(shown(QStringLiteral("7")).isEmpty()) << "ids are not searched";
  // Only the query and the name are lower-cased, while the stored pinyin is compared as it stands.
  // "zhang" therefore misses "ZhangSan", and callers have to supply pinyin in lower case.
  const QList<PickerEntry> upper{{"1", "x", "ZhangSan", ""}};
  EXPECT_TRUE(filterPickerEntries(upper, QStringLiteral("zhang")).isEmpty());
}

// Shared setup for the dialog tests. The I18n member is passed to each dialog and, being part of
// the fixture, outlives the dialogs the test bodies hold.
class MemberPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A widget cannot be constructed without a QApplication, so this has to come before any dialog
    // is made.
    test::qtApp();
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
  }

  std::unique_ptr<MemberPickerDialog> make(QSet<QString> existing = {}, int minPicked = 1,
                                           QList<PickerEntry> entries = sampleEntries()) {
    auto dialog = std::make_unique<MemberPickerDialog>(i18n, QStringLiteral("Create Group"), std::move(entries),
                                                       std::move(existing), minPicked, nullptr);
    // Showing the dialog and running the pending events lets the layout finish, so that click()
    // reads real row rectangles from the list view.
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
  }

  // Clicks the row whose text role is `text` in the named list, where the view draws it.
  static void click(MemberPickerDialog& dialog, const char* list, const QString& text) {
    auto* view = dialog.findChild<QListView*>(QString::fromUtf8(list));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    // Letter headers are rows of the same model, so a header such as "A" can be clicked through
    // this helper too. The first row with the text is taken.
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(Qt::AccessibleTextRole).toString() != text) continue;
      // The click is aimed at the rectangle the view reports. A row outside the viewport would
      // have a rectangle the mouse event cannot hit, so it is scrolled in first.
      view->scrollTo(index);
      QCoreApplication::processEvents();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
      return;
    }
    FAIL() << "no row " << text.toStdString();
  }

  static void clickName(MemberPickerDialog& dialog, const char* name) {
    click(dialog, "pickerList", QString::fromUtf8(name));
  }

  I18n i18n;
};

TEST_F(MemberPickerTest, ListsSectionsWithHashLast) {
  auto dialog = make();
  // Within L the order follows the pinyin: "linxiaoyu" comes before "lisi" because n sorts before
  // s, although 李四 comes first among the candidates. The 13 names and 9 section headers make 22
  // rows.
  EXPECT_EQ(dialog->listTexts(), names({"A", "阿杰", "阿美", "C", "陈晨", "D", "丁一", "L", "林小雨", "李四", "Lucy", "T", "Tom", "W",
                                        "王五", "X", "小王", "Z", "张三", "赵六", "#", "🙂"}));
  EXPECT_EQ(dialog->shownNames().size(), 13);
  EXPECT_FALSE(dialog->finishEnabled());
  EXPECT_TRUE(dialog->countText().isEmpty());
  EXPECT_TRUE(dialog->chosenTexts().isEmpty());
  EXPECT_FALSE(dialog->errorVisible());
}

TEST_F(MemberPickerTest, SearchFiltersWithoutTouchingPicks) {
  auto dialog = make();
  clickName(*dialog, "张三");
  auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("pickerSearch"));
  ASSERT_NE(search, nullptr);
  search->setText(QStringLiteral("L"));
  // The filtered list is still grouped by letter, whereas shownNames() below leaves out the
  // headers and keeps candidate order, so 李四 and 林小雨 swap places between the two.
  EXPECT_EQ(dialog->listTexts(), names({"L", "林小雨", "李四", "Lucy", "Z", "赵六"}));
  EXPECT_EQ(dialog->shownNames(), names({"李四", "林小雨", "赵六", "Lucy"}));
  // 张三 does not match "L" and has no row now, yet stays chosen: picks are kept apart from the rows
  // on show.
  EXPECT_EQ(dialog->chosenTexts(), names({"张三"}));
  EXPECT_EQ(dialog->countText(), QStringLiteral("1 contact selected"));
  search->setText(QStringLiteral("nobody"));
  EXPECT_TRUE(dialog->findChild<QListView*>(QStringLiteral("pickerList"))->isHidden());
  EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("pickerEmpty"))->isHidden());
  search->clear();
  EXPECT_EQ(dialog->shownNames().size(), 13);
  EXPECT_EQ(dialog->pickedIds(), QStringList{idOf(QString::fromUtf8("张三"))});
  // Ticks are counted over all the candidates, so a tick that came back on a wrong row would be
  // noticed as well as a lost one.
  int checked = 0;
  for (const PickerEntry& entry : sampleEntries()) checked += dialog->isTicked(entry.userId) ? 1 : 0;
  EXPECT_EQ(checked, 1) << "checked again after the search is cleared";
}

TEST_F(MemberPickerTest, PickOrderAndCandidateOrder) {
  auto dialog = make();
  clickName(*dialog, "赵六");
  clickName(*dialog, "阿杰");
  // Two orders are kept for the same picks. The chosen list follows the clicks, 赵六 then 阿杰, while
  // pickedIds() follows the candidates and gives "1" before "10".
  EXPECT_EQ(dialog->chosenTexts(), names({"赵六", "阿杰"}));
  EXPECT_EQ(dialog->pickedIds(), (QStringList{idOf(QString::fromUtf8("阿杰")), idOf(QString::fromUtf8("赵六"))}));
  EXPECT_TRUE(dialog->finishEnabled());
  // The first click takes the pick away and the second adds it anew, so 赵六 loses its first place
  // and goes behind 阿杰.
  clickName(*dialog, "赵六");
  clickName(*dialog, "赵六");
  EXPECT_EQ(dialog->chosenTexts(), names({"阿杰", "赵六"})) << "picked again: to the end";
  // A click on a row in the chosen list removes that pick. Once the last one is gone, the count
  // text and the finish button go back to their initial state.
  click(*dialog, "pickerChosen", QString::fromUtf8("阿杰"));
  click(*dialog, "pickerChosen", QString::fromUtf8("赵六"));
  EXPECT_TRUE(dialog->chosenTexts().isEmpty());
  EXPECT_TRUE(dialog->countText().isEmpty());
  EXPECT_FALSE(dialog->finishEnabled());
  click(*dialog, "pickerList", QStringLiteral("A"));
  EXPECT_TRUE(dialog->chosenTexts().isEmpty()) << "a letter header is no pick";
}

TEST_F(MemberPickerTest, FixedRowsCannotBePicked) {
  const QString fixedId = idOf(QStringLiteral("Tom"));
  auto dialog = make({fixedId}, 0);
  // The click, setPicked() and togglePick() are three separate ways to a pick, and each has to
  // refuse an existing member.
  clickName(*dialog, "Tom");
  dialog->setPicked(fixedId, true);
  dialog->togglePick(fixedId);
  EXPECT_TRUE(dialog->pickedIds().isEmpty());
  EXPECT_TRUE(dialog->countText().isEmpty());
  EXPECT_TRUE(dialog->rowTexts().contains(QStringLiteral("Tom  \u00B7 Already a member")));
  EXPECT_TRUE(dialog->isTicked(fixedId)) << "shown ticked, though never picked";
  clickName(*dialog, "Lucy");
  EXPECT_TRUE(dialog->finishEnabled()) << "a minimum of 0 behaves as 1";
}

TEST_F(MemberPickerTest, MaximumRefusesFurtherPicks) {
  auto dialog = make({}, 2);
  dialog->setPicked(idOf(QStringLiteral("Tom")), true);
  dialog->setPicked(idOf(QStringLiteral("Lucy")), true);
  dialog->setPicked(idOf(QString::fromUtf8("李四")), true);
  // The maximum is set below the three picks already made. It bars new picks but takes none away,
  // so the count may stand above it for a while.
  dialog->setMaxPicks(2, QStringLiteral("At most 3 people"));
  EXPECT_EQ(dialog->pickedIds().size(), 3) << "earlier picks stay";
  EXPECT_FALSE(dialog->errorVisible());
  clickName(*dialog, "张三");
  EXPECT_TRUE(dialog->errorVisible()) << "refused while the count is not below the maximum";
  // Removing 李四 brings the count from 3 to 2 and clears the error, but 2 is still not below the
  // maximum of 2, so 张三 is refused again. Only after Tom goes is there room for one.
  clickName(*dialog, "李四");
  EXPECT_FALSE(dialog->errorVisible());
  clickName(*dialog, "张三");
  EXPECT_TRUE(dialog->errorVisible());
  EXPECT_EQ(dialog->pickedIds().size(), 2);
  clickName(*dialog, "Tom");
  EXPECT_FALSE(dialog->errorVisible());
  clickName(*dialog, "张三");
  EXPECT_EQ(dialog->chosenTexts(), names({"Lucy", "张三"}));
  clickName(*dialog, "阿杰");
  EXPECT_TRUE(dialog->errorVisible());
  EXPECT_EQ(dialog->chosenTexts(), names({"Lucy", "张三"}));
}

// Candidates of any number, as a group call offers a group's members: one row each (and a header
// per letter) in a view that makes no widget per row; a pick is found by id.
TEST_F(MemberPickerTest, CandidateListsOfAnyLengthMakeNoWidgetPerRow) {
  // The widget count of a dialog without candidates is the yardstick: a dialog with 2,000 or
  // 100,000 candidates must have exactly as many.
  const qsizetype widgetsWithoutRows = make({}, 1, {})->findChildren<QWidget*>().size();
  for (const int count : {2000, 100000}) {
    QList<PickerEntry> entries;
    for (int i = 0; i < count; ++i) {
      // The leading letter cycles through A to Z, so entry 27 is "B Member 27". Without pinyin the
      // section comes from this name, which gives 26 headers, or 2,026 rows for 2,000 entries.
      entries.append(PickerEntry{QString::number(10000000 + i), QStringLiteral("%1 Member %2").arg(QChar(u'A' + i % 26)).arg(i),
                                 QString(), QString()});
    }
    auto dialog = make({}, 1, entries);
    ASSERT_EQ(dialog->findChildren<QWidget*>().size(), widgetsWithoutRows) << count;
    EXPECT_EQ(dialog->listTexts().size(), count + 26) << count;
    // The last candidate is picked by id without being scrolled to, which shows that a pick does
    // not depend on its row having been drawn.
    dialog->setPicked(QString::number(10000000 + count - 1), true);
    EXPECT_EQ(dialog->chosenTexts(), QStringList{entries.last().displayName});
    EXPECT_EQ(dialog->findChildren<QWidget*>().size(), widgetsWithoutRows) << "a pick makes no row widget";
  }
}

// A list named as it is read, as a group call offers a group of 100,000: the rows in view are named,
// a search names what it looks at, a pick names its one member; nothing is named twice.
TEST_F(MemberPickerTest, NamedAsReadTheRowsInViewAreNamedOnly) {
  constexpr int kCount = 100000;
  QList<PickerEntry> entries;
  for (int i = 0; i < kCount; ++i) entries.append(PickerEntry{QString::number(10000000 + i), QString(), QString(), QString()});
  // Counts the calls of the naming function, which holds a reference to it. It is declared before
  // the dialog and so outlives it.
  int named = 0;
  auto dialog = std::make_unique<MemberPickerDialog>(
      i18n, QStringLiteral("Select members"), entries,
      [&named](const QString& id) {
        ++named;
        return QStringLiteral("Member %1").arg(id.toInt() - 10000000);
      },
      QSet<QString>{QStringLiteral("10000001")}, 1, nullptr);
  dialog->show();
  // Names are asked for when rows are painted, so nothing can be counted before the window is
  // exposed. The short wait further down lets late repaints ask too, before the count is compared.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  ASSERT_TRUE(QTest::qWaitFor([&named] { return named > 0; })) << "the rows in view are painted";
  QTest::qWait(50);
  QListView* view = dialog->candidateView();
  // Sorting into letters would take a name for each candidate, so a list named on demand has one
  // row per candidate and no headers.
  EXPECT_EQ(view->model()->rowCount(), kCount) << "no letter sections";
  // Two more rows are allowed for those cut off at the top and bottom: a 400 pixel view with 40
  // pixel rows gives 12. The lower bound of 1 avoids dividing by zero or by the -1 Qt gives when
  // there is no row.
  const int inView = view->viewport()->height() / std::max(1, view->sizeHintForRow(0)) + 2;
  EXPECT_LE(named, inView);
  EXPECT_EQ(dialog->namesAsked(), named);
  EXPECT_EQ(dialog->findChildren<QWidget*>().size(), make({}, 1, {})->findChildren<QWidget*>().size());

  dialog->setPicked(QStringLiteral("10099999"), true);
  EXPECT_EQ(dialog->chosenTexts(), QStringList{QStringLiteral("Member 99999")});
  EXPECT_LE(named, inView + 1);
  dialog->findChild<QLineEdit*>(QStringLiteral("pickerSearch"))->setText(QStringLiteral("member 9999"));
  // "member 9999" is found in Member 9999 and in Member 99990 to 99999, which makes 11. Member
  // 19999 does not contain it, as the digits must follow the space.
  EXPECT_EQ(dialog->shownNames().size(), 11);
  // The total equals the number of candidates although some were named before by painting and by
  // the pick. Names once fetched are therefore kept and reused.
  EXPECT_EQ(named, kCount) << "a search looks at every name, once";
  dialog->findChild<QLineEdit*>(QStringLiteral("pickerSearch"))->setText(QStringLiteral("member 99999"));
  EXPECT_EQ(dialog->shownNames(), QStringList{QStringLiteral("Member 99999")});
  EXPECT_EQ(named, kCount);
  EXPECT_EQ(dialog->pickedIds(), QStringList{QStringLiteral("10099999")});
}

TEST_F(MemberPickerTest, EmptyCandidatesCannotFinish) {
  auto dialog = make({}, 2, {});
  EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("pickerEmpty"))->isHidden());
  EXPECT_FALSE(dialog->finishEnabled());
  EXPECT_TRUE(dialog->listTexts().isEmpty());
}

TEST_F(MemberPickerTest, FinishAcceptsAndCancelRejects) {
  auto dialog = make();
  clickName(*dialog, "Tom");
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pickerFinish")), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  auto other = make();
  QTest::mouseClick(other->findChild<QPushButton*>(QStringLiteral("pickerCancel")), Qt::LeftButton);
  EXPECT_EQ(other->result(), QDialog::Rejected);
}

// Runs the fixture once per theme, with true standing for dark, to save pictures of the dialog.
class MemberPickerGallery : public MemberPickerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MemberPickerTest::SetUp();
    setThemeOverrides({}, {});
    // The preference is stored before the controller is built and applied, so it is already in
    // place whichever of those two steps reads it.
    saveThemePreference(GetParam() ? ThemePreference::Dark : ThemePreference::Light);
    controller = std::make_unique<ThemeController>();
    controller->apply();
  }
  // The style sheet belongs to the application and the preference to the stored settings. Both
  // would outlast this test and colour the ones after it.
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }
  std::unique_ptr<ThemeController> controller;
};

TEST_P(MemberPickerGallery, Pictures) {
  auto dialog = make({idOf(QStringLiteral("Tom"))}, 2);
  clickName(*dialog, "赵六");
  clickName(*dialog, "阿杰");
  clickName(*dialog, "Lucy");
  // Clicking scrolled the list to the clicked rows, so it goes back to the top to give the picture
  // a fixed starting point.
  dialog->findChild<QListView*>(QStringLiteral("pickerList"))->scrollToTop();
  test::saveGalleryPicture(dialog.get(), QStringLiteral("member_picker"), GetParam(), QSize(744, 560));
  // With three picks made and a maximum of three, the click on 李四 is refused, which brings up the
  // limit text for the second picture.
  dialog->setMaxPicks(3, QStringLiteral("At most 4 people can join the call"));
  clickName(*dialog, "李四");
  auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("pickerSearch"));
  search->setText(QStringLiteral("l"));
  test::saveGalleryPicture(dialog.get(), QStringLiteral("member_picker_search_limit"), GetParam(), QSize(744, 560));
  auto empty = make({}, 2, {});
  test::saveGalleryPicture(empty.get(), QStringLiteral("member_picker_empty"), GetParam(), QSize(744, 560));
}

INSTANTIATE_TEST_SUITE_P(Themes, MemberPickerGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
