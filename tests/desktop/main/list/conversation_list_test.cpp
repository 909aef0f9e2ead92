// The conversation list offscreen: rows and their widgets, the archive row and view, flat mode,
// clicks, the context menu, the unread walk, updates that keep rows and selection, and colours.
#include <QContextMenuEvent>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "desktop/host/text_bounds.h"
#include "desktop/main/list/conversation_list.h"
#include "tests/desktop/main/list/list_test_support.h"

namespace pellumo::desktop {
namespace {

using testing::row;
using testing::tables;
using testing::ThemeScope;

// Fixture: a fresh, parentless list for each test, shown at 320 by 600 and with its events run, so
// rows already have geometry when a test begins. The helpers turn an id into a row through its
// place in `visibleIds()`, which holds because row r of the widget carries the r-th visible id.
class ConversationListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is constructed, so this call must
    // stay ahead of the list.
    test::qtApp();
    list_ = std::make_unique<ConversationList>(nullptr, &tables("en"));
    // With rows 65 pixels high, about nine fit into 600, so the tests with 40 rows or more are
    // sure to scroll and to have rows out of view.
    list_->resize(320, 600);
    list_->show();
    QCoreApplication::processEvents();
  }

  // Answers null in three cases: the id is not shown, its row has no widget built yet, or the
  // widget has no child of that name. Tests rely on this both to check that a label is absent and
  // to skip rows out of view. An update can give a row a new widget, so look the label up again
  // after `setItems` instead of keeping the pointer.
  QLabel* label(const QString& id, const char* name) const {
    const int r = static_cast<int>(list_->visibleIds().indexOf(id));
    if (r < 0) return nullptr;
    QWidget* widget = list_->itemWidget(list_->item(r));
    return widget == nullptr ? nullptr : widget->findChild<QLabel*>(QLatin1String(name));
  }
  // The point is in viewport coordinates, which is where the mouse events are sent. Pending events
  // run first because a list just filled may not have laid out its rows yet. The id must be shown;
  // there is no null answer here as in `label()`.
  QPoint centreOf(const QString& id) const {
    QCoreApplication::processEvents();
    const int r = static_cast<int>(list_->visibleIds().indexOf(id));
    return list_->visualItemRect(list_->item(r)).center();
  }

  // Owned here because the list has no parent. One test replaces it halfway to start again from an
  // unused list, so pointers to rows or widgets must not outlive such a replacement.
  std::unique_ptr<ConversationList> list_;
};

// Gives x, a0, a1, a2, a3, a4, where the five a's are archived. a0 has 3 unread messages and a1
// has 2 but is muted, which lets the tests tell a count of conversations from a count of messages.
QList<ConversationItem> archivedMix() {
  QList<ConversationItem> items;
  for (int i = 0; i < 5; ++i) {
    auto item = row(QStringLiteral("a%1").arg(i), QStringLiteral("Archived %1").arg(i));
    item.archived = true;
    items.append(item);
  }
  // These indexes are taken before x is put in front, so 0 and 1 mean a0 and a1 here. In the list
  // that is returned, the same rows stand at 1 and 2.
  items[0].unread = 3;
  items[1].unread = 2;
  items[1].muted = true;
  items.prepend(row(QStringLiteral("x"), QStringLiteral("Shown")));
  return items;
}

// The title counts the archived conversations, five, while the badge counts those that are both
// unread and not muted. a0 with 3 unread adds one and the muted a1 adds nothing, so the badge
// reads 1, not 3 or 5.
TEST_F(ConversationListTest, ArchiveRowFoldsArchivedChatsAndCountsUnmutedUnreadOnes) {
  list_->setItems(archivedMix(), false);
  EXPECT_EQ(list_->visibleIds(), (QStringList{QStringLiteral("#archive"), QStringLiteral("x")}));
  EXPECT_EQ(list_->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Archived Chats (5)"));
  EXPECT_EQ(label(QStringLiteral("#archive"), "convBadge")->text(), QStringLiteral("1"));
  EXPECT_NE(label(QStringLiteral("#archive"), "convArchiveIcon"), nullptr);

  // The archive row is there just as long as something is archived: with x alone it goes away
  // instead of staying with a count of zero.
  QList<ConversationItem> none{row(QStringLiteral("x"), QStringLiteral("Shown"))};
  list_->setItems(none, false);
  EXPECT_EQ(list_->visibleIds(), QStringList{QStringLiteral("x")});
}

TEST_F(ConversationListTest, ArchiveRowOpensTheArchiveViewAndTheBackRowLeavesIt) {
  QSignalSpy activated(list_.get(), &ConversationList::conversationActivated);
  list_->setItems(archivedMix(), false);
  // The last arguments of the clicks are their times in milliseconds. 1000 and 5000 lie far enough
  // apart that the second click is not taken for the second half of a double click.
  testing::click(list_->viewport(), centreOf(QStringLiteral("#archive")), 1000);
  EXPECT_FALSE(list_->isArchiveView()) << "the toggle runs after the click handling";
  QCoreApplication::processEvents();
  ASSERT_TRUE(list_->isArchiveView());
  const QStringList ids = list_->visibleIds();
  // Six rows: the back row and the five archived chats. x is not among them.
  ASSERT_EQ(ids.size(), 6);
  EXPECT_EQ(ids.first(), QStringLiteral("#archive-back"));
  EXPECT_EQ(list_->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("← Back"));
  EXPECT_EQ(label(QStringLiteral("#archive-back"), "convBadge"), nullptr);

  testing::click(list_->viewport(), centreOf(QStringLiteral("#archive-back")), 5000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(list_->isArchiveView());
  // The rows whose ids start with # switch the view and are not conversations, so clicking them
  // must not announce an activation.
  EXPECT_EQ(activated.count(), 0);

  // The archive view closes by itself once nothing is archived any more.
  list_->setArchiveView(true);
  QList<ConversationItem> unarchived = archivedMix();
  for (auto& item : unarchived) item.archived = false;
  list_->setItems(unarchived, false);
  EXPECT_FALSE(list_->isArchiveView());
  // x and the five former archived chats, and no archive row in front of them.
  EXPECT_EQ(list_->visibleIds().size(), 6);
}

// A list without translation tables must still work. The archive row falls back to its id, and the
// back row shows its arrow before the untranslated key, so the arrow is not part of the translated
// text.
TEST_F(ConversationListTest, WithoutTranslationsTheKeysShow) {
  ConversationList bare(nullptr, nullptr);
  bare.setItems(archivedMix(), false);
  EXPECT_EQ(bare.item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("#archive"));
  bare.setArchiveView(true);
  EXPECT_EQ(bare.item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("← conv.archive_back"));
}

TEST_F(ConversationListTest, FlatListShowsArchivedChatsInPlaceWithoutLines) {
  QList<ConversationItem> items = archivedMix();
  // x stands first in the returned list, so index 2 is a1. The flat list keeps the given order and
  // adds no archive row, so a1 is also row 2 there, where its pinned background is checked below.
  items[2].pinned = true;
  list_->setItems(items, false);
  // The archive view is opened before the list turns flat. Flat mode sets the view aside without
  // closing it: all six chats show now, and the back row is there again once `setItems` is called
  // with false.
  list_->setArchiveView(true);
  list_->setItems(items, true);
  EXPECT_EQ(list_->visibleIds().size(), 6);
  EXPECT_FALSE(list_->visibleIds().contains(QStringLiteral("#archive")));
  EXPECT_TRUE(list_->isArchiveView()) << "the view comes back when the list stops being flat";
  // An invalid value for these three roles means the row offers no line colour. They are checked
  // on all six rows because a line left over from the earlier, not flat, list would show here.
  for (int i = 0; i < list_->count(); ++i) {
    EXPECT_FALSE(list_->item(i)->data(DividerColorRole).isValid());
    EXPECT_FALSE(list_->item(i)->data(SelectedEdgeColorRole).isValid());
    EXPECT_FALSE(list_->item(i)->data(SelectedDividerColorRole).isValid());
  }
  EXPECT_TRUE(list_->item(2)->data(RowBackgroundRole).isValid()) << "pinned rows keep their background";
  list_->setItems(items, false);
  EXPECT_EQ(list_->visibleIds().first(), QStringLiteral("#archive-back"));
}

TEST_F(ConversationListTest, RowsShowBadgesDotsMarksAndPrefixes) {
  // One entry per look of a row: `change` edits a plain item and the other fields say what the row
  // must show. A null `mark` means that the badge or dot label exists but stays hidden, not that
  // it is missing.
  struct Case {
    const char* name;
    std::function<void(ConversationItem&)> change;
    const char* mark;  // "convBadge", "convDot" or nullptr for no visible mark
    QString badge;
    QString mention;   // text of convMention when visible
    const char* state; // visible send-state mark, or nullptr
    QString preview;
  };
  // The entries fix the order of precedence. 150 unread is capped at 99+. A muted chat swaps the
  // badge for a dot and moves its count into the preview, so 5 unread gives "[5] hello". A draft
  // beats both: with failed state, mute and 4 unread, the row shows [Draft] in the mention label,
  // no send mark and no count, and the draft's runs of white space shrink to single blanks.
  const Case cases[] = {
      {"150 unread", [](ConversationItem& c) { c.unread = 150; }, "convBadge", QStringLiteral("99+"), {}, nullptr,
       QStringLiteral("hello")},
      {"muted with unread", [](ConversationItem& c) { c.unread = 5; c.muted = true; }, "convDot", {}, {}, nullptr,
       QStringLiteral("[5] hello")},
      {"marked unread", [](ConversationItem& c) { c.marked_unread = true; }, "convDot", {}, {}, nullptr,
       QStringLiteral("hello")},
      {"draft wins over state and prefix",
       [](ConversationItem& c) { c.draft = QStringLiteral("  see   you\n soon "); c.send_state = 2; c.muted = true; c.unread = 4; },
       "convDot", {}, QStringLiteral("[Draft]"), nullptr, QStringLiteral("see you soon")},
      {"mentioned", [](ConversationItem& c) { c.mentioned = true; c.unread = 1; }, "convBadge", QStringLiteral("1"),
       QStringLiteral("[You were mentioned]"), nullptr, QStringLiteral("hello")},
      {"sending", [](ConversationItem& c) { c.send_state = 0; }, nullptr, {}, {}, "sending", QStringLiteral("hello")},
      {"failed", [](ConversationItem& c) { c.send_state = 2; }, nullptr, {}, {}, "failed", QStringLiteral("hello")},
      {"odd state counts as sent", [](ConversationItem& c) { c.send_state = 7; }, nullptr, {}, {}, nullptr,
       QStringLiteral("hello")},
  };
  for (const Case& c : cases) {
    ConversationItem item = row(QStringLiteral("s_1_2"), QStringLiteral("Alice"));
    c.change(item);
    // The id is the same in each entry, so after the first one this updates a row that is already
    // shown. A mark left over from the entry before would therefore fail the test, which a fresh
    // list per entry would not reveal.
    list_->setItems({item}, false);
    QWidget* widget = list_->itemWidget(list_->item(0));
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->objectName(), QStringLiteral("convRow"));
    auto* badge = widget->findChild<QLabel*>(QStringLiteral("convBadge"));
    auto* dot = widget->findChild<QLabel*>(QStringLiteral("convDot"));
    // A row carries either the badge or the dot label, so whichever is found is the mark, and its
    // object name is then checked against the wanted one.
    QLabel* mark = badge != nullptr ? badge : dot;
    ASSERT_NE(mark, nullptr) << c.name;
    if (c.mark == nullptr) {
      // `isVisibleTo` asks whether the label would show if the row did. `isVisible` would also
      // depend on the list and its window being on screen.
      EXPECT_FALSE(mark->isVisibleTo(widget)) << c.name;
    } else {
      EXPECT_EQ(mark->objectName(), QLatin1String(c.mark)) << c.name;
      EXPECT_TRUE(mark->isVisibleTo(widget)) << c.name;
      // A dot has no text. Its entry leaves `badge` a null string, which compares equal to the
      // label's empty text, so the same check serves both marks.
      EXPECT_EQ(mark->text(), c.badge) << c.name;
    }
    auto* mention = widget->findChild<QLabel*>(QStringLiteral("convMention"));
    EXPECT_EQ(mention->isVisibleTo(widget), !c.mention.isEmpty()) << c.name;
    if (!c.mention.isEmpty()) {
      EXPECT_EQ(mention->text(), c.mention) << c.name;
    }
    auto* state = widget->findChild<QLabel*>(QStringLiteral("convSendState"));
    EXPECT_EQ(state->isVisibleTo(widget), c.state != nullptr) << c.name;
    if (c.state != nullptr) {
      // The state is published as a dynamic property as well as a picture. The property is
      // compared because it can be told apart by name; of the picture it is enough that there is
      // one.
      EXPECT_EQ(state->property("state").toString(), QLatin1String(c.state)) << c.name;
      EXPECT_FALSE(state->pixmap().isNull()) << c.name;
    }
    EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("convPreview"))->text(), c.preview) << c.name;
    EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("convMuted"))->isVisibleTo(widget), item.muted) << c.name;
  }
}

// Shows how a row shares its width. At 320 pixels a title that is too long is cut with an ellipsis
// and the time stays; at 140 pixels the time is hidden to leave the title a minimum.
TEST_F(ConversationListTest, LockedChannelRowsShowBothMarksAndKeepLongTitlesBesideTheTime) {
  ConversationItem channel = row(QStringLiteral("c_9"), QStringLiteral("News"));
  channel.locked = true;
  // 200 wide letters cannot fit at any width used here, so this title is sure to be cut, while
  // "Hi" fits even in the narrow list.
  ConversationItem longTitle = row(QStringLiteral("g_1"), QString(200, u'W'));
  ConversationItem shortTitle = row(QStringLiteral("g_2"), QStringLiteral("Hi"));
  list_->setItems({channel, longTitle, shortTitle}, false);
  // The title elides at the width its row is laid out to.
  QCoreApplication::processEvents();
  EXPECT_TRUE(label(QStringLiteral("c_9"), "convLock")->isVisibleTo(label(QStringLiteral("c_9"), "convLock")->parentWidget()));
  EXPECT_TRUE(label(QStringLiteral("c_9"), "convChannelMark")->isVisibleTo(label(QStringLiteral("c_9"), "convLock")->parentWidget()));
  EXPECT_TRUE(label(QStringLiteral("g_1"), "convTitle")->text().endsWith(QStringLiteral("…")));
  EXPECT_TRUE(label(QStringLiteral("g_1"), "convTime")->isVisibleTo(label(QStringLiteral("g_1"), "convTime")->parentWidget()));
  // Too narrow for three CJK characters beside the time: the time gives way.
  list_->resize(140, 600);
  QCoreApplication::processEvents();
  EXPECT_FALSE(label(QStringLiteral("g_1"), "convTime")->isVisibleTo(label(QStringLiteral("g_1"), "convTime")->parentWidget()));
  // The short title keeps its time at the same width, so hiding the time depends on what the title
  // needs and not on the row's width alone.
  EXPECT_TRUE(label(QStringLiteral("g_2"), "convTime")->isVisibleTo(label(QStringLiteral("g_2"), "convTime")->parentWidget()));
}

TEST_F(ConversationListTest, CompactModeUsesSmallerRowsAndInset) {
  list_->setItems({row(QStringLiteral("a"), QStringLiteral("A"))}, false);
  EXPECT_EQ(list_->rowHeight(), 65);
  EXPECT_EQ(list_->item(0)->data(Qt::SizeHintRole).toSize(), QSize(0, 65));
  // No `setItems` follows: changing the mode must by itself bring the height, size hint, divider
  // inset and avatar of the existing rows up to date.
  list_->setCompact(true);
  EXPECT_TRUE(list_->property("compact").toBool());
  EXPECT_EQ(list_->rowHeight(), 50);
  EXPECT_EQ(list_->item(0)->data(Qt::SizeHintRole).toSize(), QSize(0, 50));
  // The inset follows the mode: 52 in compact rows against 58 in normal ones, the value the colour
  // tests below check.
  EXPECT_EQ(list_->item(0)->data(DividerInsetRole).toInt(), 52);
  EXPECT_EQ(label(QStringLiteral("a"), "convAvatar")->size(), QSize(30, 30));
}

// A row reads its colours through its list: taken out of it, the row keeps its texts and answers
// no colours.
TEST_F(ConversationListTest, ARowTakenOutOfTheListKeepsItsTextsWithoutColours) {
  ConversationItem pinned = row(QStringLiteral("a"), QStringLiteral("A"));
  pinned.pinned = true;
  list_->setItems({pinned, row(QStringLiteral("b"), QStringLiteral("B"))}, false);
  ASSERT_TRUE(list_->item(0)->data(RowBackgroundRole).isValid());
  // `takeItem` hands the row over to the caller, so it is held in a smart pointer and dies with
  // the test, apart from the list.
  std::unique_ptr<QListWidgetItem> taken(list_->takeItem(0));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->data(Qt::UserRole).toString(), QStringLiteral("a"));
  EXPECT_TRUE(taken->data(PinnedRole).toBool());
  // The roles come from different enums, and a braced list in a range-for needs one element type,
  // hence the casts to int.
  for (const int role : {int(RowBackgroundRole), int(DividerColorRole), int(SelectedDividerColorRole),
                         int(SelectedEdgeColorRole), int(DividerInsetRole)})
    EXPECT_FALSE(taken->data(role).isValid()) << role;
  // The row that moved up to place 0 still belongs to the list and so still has its colours.
  EXPECT_TRUE(list_->item(0)->data(DividerColorRole).isValid());
}

// Two ways lead to a separate window: a second plain press soon after the first, and a real
// double-click event. Both must give one window signal, and in the first way the second press must
// not activate the conversation again.
TEST_F(ConversationListTest, ClickActivatesAndASecondClickOpensInAWindow) {
  QSignalSpy activated(list_.get(), &ConversationList::conversationActivated);
  QSignalSpy window(list_.get(), &ConversationList::conversationOpenInWindow);
  list_->setItems({row(QStringLiteral("a"), QStringLiteral("A")), row(QStringLiteral("b"), QStringLiteral("B"))}, false);
  const QPoint a = centreOf(QStringLiteral("a"));
  // The limit is read from the platform's style hints instead of being written down, so that the
  // late click below is late wherever the test runs.
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

  testing::click(list_->viewport(), a, 10000);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("a"));
  EXPECT_EQ(list_->selectedId(), QStringLiteral("a"));

  // The platform delivers a plain second press: the armed press opens the window.
  testing::click(list_->viewport(), a + QPoint(1, 0), 10000 + 100);
  EXPECT_EQ(activated.count(), 1);
  ASSERT_EQ(window.count(), 1);
  EXPECT_EQ(window.at(0).at(0).toString(), QStringLiteral("a"));

  // Too late for a double click: a plain activation again.
  testing::click(list_->viewport(), a, 30000);
  // 50 ms over the limit, so the press armed at 30000 has expired. Both clicks activate, which
  // takes the count from 1 to 3, and the window count stays at 1.
  testing::click(list_->viewport(), a, 30000 + static_cast<quint64>(interval) + 50);
  EXPECT_EQ(activated.count(), 3);
  EXPECT_EQ(window.count(), 1);

  // Through the double-click event.
  testing::click(list_->viewport(), centreOf(QStringLiteral("b")), 60000);
  // Here the second press comes as a double-click event 100 ms after the click, as on platforms
  // that join the presses themselves. Sent alone, without the click before it, it would not be the
  // sequence Qt delivers.
  testing::sendMouse(list_->viewport(), QEvent::MouseButtonDblClick, Qt::LeftButton, centreOf(QStringLiteral("b")), 60100);
  ASSERT_EQ(window.count(), 2);
  EXPECT_EQ(window.at(1).at(0).toString(), QStringLiteral("b"));
}

TEST_F(ConversationListTest, RightClickOnlyAsksForTheMenu) {
  QSignalSpy activated(list_.get(), &ConversationList::conversationActivated);
  QSignalSpy menu(list_.get(), &ConversationList::conversationMenuRequested);
  list_->setItems(archivedMix(), false);
  const QPoint x = centreOf(QStringLiteral("x"));
  // The right click and the menu event are sent separately, so the test can show that the click
  // itself neither activates nor selects and that the request comes from the menu event.
  testing::click(list_->viewport(), x, 1000, Qt::RightButton);
  QContextMenuEvent mouseMenu(QContextMenuEvent::Mouse, x, list_->viewport()->mapToGlobal(x));
  QApplication::sendEvent(list_->viewport(), &mouseMenu);
  EXPECT_EQ(activated.count(), 0);
  EXPECT_TRUE(list_->selectedId().isEmpty());
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu.at(0).at(0).toString(), QStringLiteral("x"));
  // The signal carries the position in global coordinates, ready for opening a menu there.
  EXPECT_EQ(menu.at(0).at(1).toPoint(), list_->viewport()->mapToGlobal(x));

  const QPoint archive = centreOf(QStringLiteral("#archive"));
  QContextMenuEvent onArchive(QContextMenuEvent::Mouse, archive, list_->viewport()->mapToGlobal(archive));
  QApplication::sendEvent(list_->viewport(), &onArchive);
  // The count is still 1: the archive row has no conversation menu, so a menu event on it raises
  // no signal.
  EXPECT_EQ(menu.count(), 1);
}

TEST_F(ConversationListTest, MenuKeyScrollsTheSelectedRowIntoViewAndAimsAtItsMiddle) {
  QList<ConversationItem> items;
  for (int i = 0; i < 40; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  list_->setItems(items, false);
  QSignalSpy menu(list_.get(), &ConversationList::conversationMenuRequested);
  // A keyboard menu event goes to the list itself, not to its viewport. Its position of 5, 5 is a
  // decoy: the menu has to be placed by the selected row, and the later check would fail if the
  // event's own point were used.
  QContextMenuEvent none(QContextMenuEvent::Keyboard, QPoint(5, 5), list_->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(list_.get(), &none);
  EXPECT_EQ(menu.count(), 0) << "nothing selected";

  list_->selectConversation(QStringLiteral("r35"));
  // Selecting may have scrolled the row into view, so the bar is set back to the top. r35 then
  // begins 35 * 65 = 2275 pixels down, well below the 600 in view, and the menu key has to bring
  // it back.
  list_->verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), list_->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(list_.get(), &key);
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu.at(0).at(0).toString(), QStringLiteral("r35"));
  // The row may end up partly outside the viewport, so the menu is expected at the middle of the
  // part that can be seen. The assertion after it ensures the row was scrolled in at all;
  // otherwise the middle of an empty rectangle would be compared.
  const QRect shown = list_->visualItemRect(list_->item(35)).intersected(list_->viewport()->rect());
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(menu.at(0).at(1).toPoint(),
            list_->viewport()->mapToGlobal(QPoint((shown.left() + shown.right()) / 2, (shown.top() + shown.bottom()) / 2)));
  EXPECT_NE(label(QStringLiteral("r35"), "convTitle"), nullptr) << "rows scrolled into view get their widgets";
}

TEST_F(ConversationListTest, NextUnreadWalksDownAndWrapsAround) {
  QList<ConversationItem> items;
  for (int i = 0; i < 40; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  list_->setItems(items, false);
  // With nothing unread the walk answers an empty id and leaves the scroll position alone.
  EXPECT_TRUE(list_->nextUnread().isEmpty());
  EXPECT_EQ(list_->verticalScrollBar()->value(), 0);

  // r2 and r30 have unread messages and r20 is only marked unread, which counts as well. r5 has 9
  // unread but is muted, so the walk has to pass over it: r2, r20, r30 and then r2 again.
  items[2].unread = 1;
  items[5].muted = true;
  items[5].unread = 9;
  items[20].marked_unread = true;
  items[30].unread = 4;
  list_->setItems(items, false);
  EXPECT_EQ(list_->nextUnread(), QStringLiteral("r2"));
  EXPECT_EQ(list_->nextUnread(), QStringLiteral("r20"));
  EXPECT_EQ(list_->nextUnread(), QStringLiteral("r30"));
  EXPECT_EQ(list_->nextUnread(), QStringLiteral("r2")) << "continues from the first row";

  // Only rows above the view are unread: the walk still finds them.
  items[20].marked_unread = false;
  items[30].unread = 0;
  list_->setItems(items, false);
  // At the bottom the view begins about 2000 pixels down, while r2 ends at 195. No unread row is
  // left at or below the view, so the walk must wrap to the top to find r2.
  list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_EQ(list_->nextUnread(), QStringLiteral("r2"));
}

TEST_F(ConversationListTest, UpdatesKeepRowsWidgetsAndSelection) {
  QList<ConversationItem> items;
  for (int i = 0; i < 6; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  list_->setItems(items, false);
  list_->selectConversation(QStringLiteral("r3"));
  // The spies are made after the first selection, so their counts cover the updates alone. Both
  // are checked at the very end, which makes them apply to the whole sequence.
  QSignalSpy selection(list_.get(), &QListWidget::itemSelectionChanged);
  QSignalSpy activated(list_.get(), &ConversationList::conversationActivated);
  QListWidgetItem* row3 = list_->item(3);
  QWidget* widget1 = list_->itemWidget(list_->item(1));
  // Kept for comparison only. Once the row has changed, the old widget may be gone, so this
  // pointer must not be read through after that.
  QWidget* widget3 = list_->itemWidget(row3);

  // Same order: only the changed row gets a new widget.
  items[3].preview = QStringLiteral("changed");
  list_->setItems(items, false);
  EXPECT_EQ(list_->item(3), row3);
  EXPECT_EQ(list_->itemWidget(list_->item(1)), widget1);
  EXPECT_NE(list_->itemWidget(row3), widget3);
  EXPECT_EQ(label(QStringLiteral("r3"), "convPreview")->text(), QStringLiteral("changed"));
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r3"));
  // The new widget starts out selected: the row's selection has to be copied to a widget made
  // during an update, since no selection change follows that would do it.
  EXPECT_TRUE(list_->itemWidget(row3)->property("selected").toBool());

  // One conversation moves to the top: one row moves, the others keep their widgets.
  items.move(3, 0);
  items[0].unread = 2;
  list_->setItems(items, false);
  EXPECT_EQ(list_->visibleIds().first(), QStringLiteral("r3"));
  EXPECT_EQ(list_->item(0), row3);
  // The order is now r3, r0, r1, r2, r4, r5, so r1 has shifted from row 1 to row 2. It must still
  // have the widget it had before.
  EXPECT_EQ(list_->itemWidget(list_->item(2)), widget1);
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r3"));
  EXPECT_EQ(label(QStringLiteral("r3"), "convBadge")->text(), QStringLiteral("2"));

  // A new conversation arrives on top, another one goes.
  items.prepend(row(QStringLiteral("new"), QStringLiteral("New")));
  list_->setItems(items, false);
  // The list reads new, r3, r0, r1, r2, r4, r5 at this point, so index 4 takes out r2 and leaves
  // the selected r3 in place.
  items.removeAt(4);
  list_->setItems(items, false);
  QStringList expected;
  for (const auto& item : items) expected.append(item.id);
  EXPECT_EQ(list_->visibleIds(), expected);
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r3"));

  // A full reshuffle rebuilds and keeps the selection; the selected row gone clears it.
  std::reverse(items.begin(), items.end());
  list_->setItems(items, false);
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r3"));
  items.removeIf([](const ConversationItem& c) { return c.id == QStringLiteral("r3"); });
  list_->setItems(items, false);
  EXPECT_TRUE(list_->selectedId().isEmpty());
  // None of the updates may look like something the user did. That includes the last one, which
  // clears the selection because its row is gone, yet does so without a selection signal.
  EXPECT_EQ(selection.count(), 0);
  EXPECT_EQ(activated.count(), 0);
}

// Whatever the next list looks like, the rows end up exactly as a fresh list would show them.
TEST_F(ConversationListTest, AnySequenceOfUpdatesMatchesAFreshList) {
  // The seed is fixed, so a failing step, whose number is in the message, comes again on the next
  // run of the same build.
  std::mt19937 random(7);
  QList<ConversationItem> items;
  for (int i = 0; i < 30; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  // New ids go on counting from 30, so an inserted row never takes the id of one that is or was in
  // the list.
  int next = 30;
  // Each step makes one random change to `items` and then compares the long-lived list with one
  // built from nothing. Errors of earlier steps would stay in the long-lived list, so later steps
  // check the sum of the updates and not just the latest one.
  for (int step = 0; step < 200; ++step) {
    switch (random() % 6) {
      case 0: items.move(int(random() % items.size()), 0); break;
      case 1: items.move(int(random() % items.size()), int(random() % items.size())); break;
      // The size plus one lets the new row also land behind the last one, a place that
      // `items.size()` alone would never give.
      case 2: items.insert(int(random() % (items.size() + 1)), row(QStringLiteral("r%1").arg(next++), QStringLiteral("New"))); break;
      // At least two items always remain, so the remainders by `items.size()` in the other
      // branches never divide by zero.
      case 3: if (items.size() > 2) items.removeAt(int(random() % items.size())); break;
      case 4: items[int(random() % items.size())].archived ^= true; break;
      default: {
        ConversationItem& changed = items[int(random() % items.size())];
        changed.preview = QStringLiteral("step %1").arg(step);
        changed.pinned ^= true;
        changed.unread = random() % 150;
      }
    }
    if (step % 50 == 0) items.append(items.first());  // a repeated id keeps its first row
    list_->setItems(items, false);
    // The reference list has the same size and language, so any difference in ids or row data
    // comes from the way the long-lived list was updated.
    ConversationList fresh(nullptr, &tables("en"));
    fresh.resize(list_->size());
    fresh.setItems(items, false);
    ASSERT_EQ(list_->visibleIds(), fresh.visibleIds()) << "step " << step;
    for (int r = 0; r < list_->count(); ++r) {
      for (int role : {int(Qt::AccessibleTextRole), int(PinnedRole), int(RowBackgroundRole), int(Qt::ToolTipRole)})
        ASSERT_EQ(list_->item(r)->data(role), fresh.item(r)->data(role)) << "step " << step << " row " << r;
      QWidget* widget = list_->itemWidget(list_->item(r));
      // Rows away from the view have no widget, and the archive row is not a conversation with a
      // preview, so both are left out of the label check. Their row data has been compared above.
      if (widget == nullptr || list_->visibleIds().at(r).startsWith(u'#')) continue;
      const QString id = list_->visibleIds().at(r);
      auto* preview = widget->findChild<QLabel*>(QStringLiteral("convPreview"));
      ASSERT_NE(preview, nullptr);
      // A preview too wide for its label ends in an ellipsis instead of its own last characters,
      // so either ending is accepted.
      ASSERT_EQ(preview->text().endsWith(list_->itemById(id).preview) || preview->text().endsWith(QStringLiteral("…")), true)
          << "step " << step << " row " << r;
    }
    // Takes off the repeated row added in the same step, so that `items` goes into the next change
    // with distinct ids again.
    if (step % 50 == 0) items.removeLast();
  }
}

// The usual small updates touch only their rows: every other row keeps its item and widget, and
// the selection, the current row and the scroll position stay; the rows still equal a fresh list.
TEST_F(ConversationListTest, SmallChangesTouchOnlyTheirRowsAndMatchAFreshList) {
  struct Case {
    const char* name;
    std::function<void(QList<ConversationItem>&)> change;
    QStringList touched;  // ids whose row may be made anew
    bool flat = false;
    bool selectedMoves = false;  // the selected row is scrolled into view where it lands
  };
  // Returns a reference into the list, so it holds just until the list is next changed. An id that
  // is not there falls back to the first item, so a case must name one that exists.
  const auto at = [](QList<ConversationItem>& items, const QString& id) -> ConversationItem& {
    for (ConversationItem& item : items)
      if (item.id == id) return item;
    return items.first();
  };
  // This is a place in `items`, where archived conversations count too. It is not a row number:
  // the main list hides the archived ones and puts the archive row in front.
  const auto indexOf = [](const QList<ConversationItem>& items, const QString& id) {
    for (int i = 0; i < items.size(); ++i)
      if (items.at(i).id == id) return i;
    return -1;
  };
  // A pattern, not an id: `r.arg(22)` gives "r22".
  const QString r = QStringLiteral("r%1");
  // `touched` excuses rows from keeping their item and widget. Rows new to the list need no entry
  // because they had neither before. An empty list is therefore the strictest case: even when a
  // copy of r50 is put in at place 3, the row of r50 must remain the same object.
  const std::vector<Case> cases = {
      {"preview in view", [&](auto& items) { at(items, r.arg(22)).preview = QStringLiteral("new"); }, {r.arg(22)}},
      {"preview far off", [&](auto& items) { at(items, r.arg(55)).preview = QStringLiteral("new"); }, {r.arg(55)}},
      {"selected row changes", [&](auto& items) { at(items, r.arg(24)).unread = 7; }, {r.arg(24)}},
      {"two neighbours change", [&](auto& items) {
         at(items, r.arg(20)).unread = 1;
         at(items, r.arg(21)).muted = true;
       }, {r.arg(20), r.arg(21)}},
      {"pin flips", [&](auto& items) { at(items, r.arg(23)).pinned = true; }, {r.arg(23)}},
      {"row below moves to the top", [&](auto& items) {
         // After the move the conversation stands at index 0, so the next line changes r40 itself.
         items.move(indexOf(items, r.arg(40)), 0);
         items[0].preview = QStringLiteral("moved");
       }, {r.arg(40)}},
      {"row above moves to the top", [&](auto& items) { items.move(indexOf(items, r.arg(10)), 0); }, {r.arg(10)}},
      {"selected row moves to the top", [&](auto& items) {
         items.move(indexOf(items, r.arg(24)), 0);
         items[0].unread = 3;
       }, {r.arg(24)}, false, true},
      {"top row moves down", [&](auto& items) { items.move(0, 30); }, {r.arg(0)}},
      {"moved row and a shifted one change", [&](auto& items) {
         items.move(indexOf(items, r.arg(26)), 0);
         // r26 has just gone from below r12 to the top, so r12 shifts down by one and changes in
         // the same update. It has to be found at its new place and still be recognised as
         // changed.
         at(items, r.arg(12)).preview = QStringLiteral("also");
       }, {r.arg(26), r.arg(12)}},
      {"new row on top", [&](auto& items) { items.prepend(row(QStringLiteral("n1"), QStringLiteral("New"))); }, {}},
      {"new row in view", [&](auto& items) { items.insert(22, row(QStringLiteral("n2"), QStringLiteral("New"))); }, {}},
      {"row above goes", [&](auto& items) { items.removeAt(indexOf(items, r.arg(5))); }, {}},
      {"last row goes", [&](auto& items) { items.removeLast(); }, {}},
      {"archived row changes", [&](auto& items) { at(items, r.arg(8)).unread = 9; }, {QStringLiteral("#archive")}},
      {"row archived", [&](auto& items) { at(items, r.arg(30)).archived = true; }, {QStringLiteral("#archive")}},
      {"move and a hidden row changes", [&](auto& items) {
         items.move(indexOf(items, r.arg(40)), 0);
         // r7 is archived and has no row of its own outside the flat list. Its change can be seen
         // only on the archive row, whose count goes from one conversation, r8, to two.
         at(items, r.arg(7)).unread = 5;
       }, {r.arg(40), QStringLiteral("#archive")}},
      {"new row repeats a shown id", [&](auto& items) { items.insert(3, at(items, r.arg(50))); }, {}},
      {"flat: row moves to the top", [&](auto& items) { items.move(indexOf(items, r.arg(33)), 0); }, {r.arg(33)}, true},
      {"flat: archived row changes", [&](auto& items) { at(items, r.arg(7)).unread = 4; }, {r.arg(7)}, true},
      // A sync pass brings several changes at once.
      {"five rows move to the top", [&](auto& items) {
         // Each one is put on top of the one before, so the list then begins r5, r30, r55, r12,
         // r40.
         for (int i : {40, 12, 55, 30, 5}) {
           items.move(indexOf(items, r.arg(i)), 0);
           items[0].preview = QStringLiteral("pass");
         }
       }, {r.arg(40), r.arg(12), r.arg(55), r.arg(30), r.arg(5)}},
      {"two move up, one comes, one goes", [&](auto& items) {
         items.move(indexOf(items, r.arg(45)), 0);
         items.move(indexOf(items, r.arg(33)), 0);
         // r33 was moved last and is on top, so it gets the unread count. With n3 put above it,
         // the list begins n3, r33, r45, and r50 is gone from further down.
         items[0].unread = 2;
         items.prepend(row(QStringLiteral("n3"), QStringLiteral("New")));
         items.removeAt(indexOf(items, r.arg(50)));
       }, {r.arg(45), r.arg(33)}},
      {"one archived while two move up", [&](auto& items) {
         at(items, r.arg(30)).archived = true;
         items.move(indexOf(items, r.arg(44)), 0);
         items.move(indexOf(items, r.arg(15)), 0);
       }, {r.arg(44), r.arg(15), QStringLiteral("#archive")}},
      {"an archived row comes back on top, another moves", [&](auto& items) {
         at(items, r.arg(8)).archived = false;
         items.move(indexOf(items, r.arg(8)), 0);
         // Index 1 puts r52 right under r8, which has just come out of the archive, so a returning
         // row and a moved one land side by side.
         items.move(indexOf(items, r.arg(52)), 1);
       }, {r.arg(8), r.arg(52), QStringLiteral("#archive")}},
      {"the selected row and two others move up", [&](auto& items) {
         // The selected r24 is moved first and then pushed down by the other two, so it ends third
         // among the conversations, below r19 and r41, and not at the very top.
         items.move(indexOf(items, r.arg(24)), 0);
         items.move(indexOf(items, r.arg(41)), 0);
         items.move(indexOf(items, r.arg(19)), 0);
       }, {r.arg(24), r.arg(41), r.arg(19)}, false, true},
      {"flat: three rows move to the top", [&](auto& items) {
         for (int i : {7, 36, 58}) items.move(indexOf(items, r.arg(i)), 0);
       }, {r.arg(7), r.arg(36), r.arg(58)}, true},
  };
  for (const Case& c : cases) {
    QList<ConversationItem> items;
    for (int i = 0; i < 60; ++i) items.append(row(r.arg(i), QStringLiteral("Row %1").arg(i)));
    items[7].archived = true;
    items[8].archived = true;
    items[8].unread = 2;
    items[2].pinned = true;
    // Emptying the list first, in the mode of the case, makes the next call a full build. Without
    // it each case would begin as an update of the rows left by the one before.
    list_->setItems({}, c.flat);
    list_->setItems(items, c.flat);
    list_->selectConversation(r.arg(24));
    QCoreApplication::processEvents();
    // 18 rows down puts rows 18 to 27 in view. r24 is row 23 in the main list, since the two
    // archived chats are missing above it and the archive row is added, and row 24 in the flat
    // one. The selected row is thus in view with rows hidden on both sides of it.
    list_->verticalScrollBar()->setValue(18 * list_->rowHeight());
    QCoreApplication::processEvents();
    const int scroll = list_->verticalScrollBar()->value();
    // The rows and widgets before the change, by id and not by row number, because the changes
    // shift rows. Widgets are null for rows that had none built.
    QHash<QString, QListWidgetItem*> rows;
    QHash<QString, QWidget*> widgets;
    for (int i = 0; i < list_->count(); ++i) {
      rows.insert(list_->visibleIds().at(i), list_->item(i));
      widgets.insert(list_->visibleIds().at(i), list_->itemWidget(list_->item(i)));
    }

    c.change(items);
    list_->setItems(items, c.flat);
    ConversationList fresh(nullptr, &tables("en"));
    fresh.resize(list_->size());
    fresh.setItems(items, c.flat);
    ASSERT_EQ(list_->visibleIds(), fresh.visibleIds()) << c.name;
    EXPECT_EQ(list_->selectedId(), r.arg(24)) << c.name;
    ASSERT_NE(list_->currentItem(), nullptr) << c.name;
    // The current row is a separate notion in Qt from the selected one and moves differently when
    // rows are taken out, so it is checked in its own right.
    EXPECT_EQ(list_->currentItem()->data(Qt::UserRole).toString(), r.arg(24)) << c.name;
    if (c.selectedMoves) {
      QCoreApplication::processEvents();
      // The whole rectangle of the row must lie inside the viewport, so a row that is merely
      // partly scrolled in fails.
      EXPECT_TRUE(list_->viewport()->rect().contains(list_->visualItemRect(list_->currentItem()))) << c.name;
    } else {
      // The scroll value itself stays, to the pixel. When rows come or go above the view, the rows
      // seen through it shift; the position is not adjusted to follow them.
      EXPECT_EQ(list_->verticalScrollBar()->value(), scroll) << c.name;
    }
    for (int i = 0; i < list_->count(); ++i) {
      const QString id = list_->visibleIds().at(i);
      for (int role : {int(Qt::AccessibleTextRole), int(PinnedRole), int(RowBackgroundRole), int(Qt::ToolTipRole)})
        EXPECT_EQ(list_->item(i)->data(role), fresh.item(i)->data(role)) << c.name << " row " << i;
      // Rows that are new or named in `touched` may be fresh objects. Their contents have already
      // been compared above, so just the identity checks are skipped.
      if (!rows.contains(id) || c.touched.contains(id)) continue;
      EXPECT_EQ(list_->item(i), rows.value(id)) << c.name << " row " << i;
      QWidget* widget = list_->itemWidget(list_->item(i));
      // A row can gain or lose its widget as it enters or leaves the area near the view. Identity
      // is required just where there was a widget before and there is one now.
      if (widget != nullptr && widgets.value(id) != nullptr) {
        EXPECT_EQ(widget, widgets.value(id)) << c.name << " " << id.toStdString();
      }
    }
    // The opposite check: rows that did change must show the new item and not keep the old labels.
    // A null label, for a row out of view or no longer shown, is passed over. The preview is
    // compared by its ending because a muted chat has its count in front.
    for (const QString& id : c.touched) {
      QLabel* preview = label(id, "convPreview");
      if (preview != nullptr) {
        EXPECT_TRUE(preview->text().endsWith(list_->itemById(id).preview)) << c.name;
      }
      QLabel* badge = label(id, "convBadge");
      const quint64 unread = list_->itemById(id).unread;
      // Muted chats show a dot in place of a count, and without unread messages the badge is
      // hidden, so neither has a number to compare.
      if (badge != nullptr && unread > 0 && !list_->itemById(id).muted) {
        EXPECT_EQ(badge->text(), badgeText(unread)) << c.name;
      }
    }
  }
}

// The next rows made from the shown ones by edits, as the sync makes them: the rows of `changed`
// ids taken out where they stood and put in where they now stand.
RowList editedRows(const RowList& shown, const QList<ConversationItem>& next, const QStringList& changed) {
  QList<qsizetype> removed;
  QList<QPair<qsizetype, ConversationItem>> inserted;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (changed.contains(shown.at(i).id)) removed.append(i);
  for (qsizetype i = 0; i < next.size(); ++i)
    if (changed.contains(next.at(i).id)) inserted.append({i, next.at(i)});
  return shown.edited(removed, inserted);
}

// Rows that follow the sync's edits touch only the rows those name: every other row keeps its item
// and widget, the rows sit where Qt's own layout would put them, the selection and the scroll
// position stay; the rows equal a fresh list's. In the list, the archive view and the flat list.
TEST_F(ConversationListTest, RowsFollowTheEditsThatMadeTheItems) {
  enum View { kMain, kArchive, kFlat };
  for (const View view : {kMain, kArchive, kFlat}) {
    SCOPED_TRACE(view);
    // Another seed for each view, so the three views do not go through the same sequence of edits.
    std::mt19937 random(3 + view);
    QList<ConversationItem> items;  // the rest first, then the archived, as the sync orders them
    for (int i = 0; i < 70; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
    for (int i = 60; i < 70; ++i) items[i].archived = true;
    items[2].pinned = true;
    items[63].unread = 4;
    const bool flat = view == kFlat;
    list_->setItems({}, flat);
    RowList shown = RowList::distinct(items);
    list_->setItems(shown, flat);
    if (view == kArchive) {
      // The archive view is opened after the items are in, because the list closes it by itself
      // when nothing is archived, as it would be for the empty list set above.
      list_->setArchiveView(true);
      list_->selectConversation(QStringLiteral("r64"));
    } else {
      list_->selectConversation(QStringLiteral("r24"));
      list_->verticalScrollBar()->setValue(18 * list_->rowHeight());
    }
    QCoreApplication::processEvents();
    int next = 70;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      const QString selected = list_->selectedId();
      const int scroll = list_->verticalScrollBar()->value();
      QHash<QString, QListWidgetItem*> rows;
      QHash<QString, QWidget*> widgets;
      for (int i = 0; i < list_->count(); ++i) {
        rows.insert(list_->visibleIds().at(i), list_->item(i));
        widgets.insert(list_->visibleIds().at(i), list_->itemWidget(list_->item(i)));
      }
      // Counted as the step begins and used for all of its edits. In the starting order it is also
      // the index of the first archived conversation.
      const int main = int(std::count_if(items.cbegin(), items.cend(), [](const auto& c) { return !c.archived; }));
      // One to five conversations change: a new message moves one to the top of its part, one is
      // read where it stands, one comes, one goes.
      QStringList changed;
      const int edits = 1 + int(random() % 5);
      for (int e = 0; e < edits; ++e) {
        const unsigned kind = random() % 6;
        // In the archive view the edits go to archived conversations, in the main list to the
        // others. The flat list shows both, so about a third of its edits go to the archived part.
        const bool archivedPart = view == kArchive || (view == kFlat && random() % 3 == 0);
        const int from = archivedPart ? main + int(random() % unsigned(items.size() - main))
                                      : int(random() % unsigned(main));
        // A conversation is edited at most once in a step, so `changed` names it once. A step can
        // therefore make fewer edits than were drawn.
        if (changed.contains(items.at(from).id)) continue;
        if (kind < 3) {
          ConversationItem moved = items.takeAt(from);
          moved.preview = QStringLiteral("step %1").arg(step);
          moved.unread += 1;
          items.insert(archivedPart ? main - (from < main ? 1 : 0) : 0, moved);
          changed.append(moved.id);
        } else if (kind == 3) {
          items[from].unread = 0;
          items[from].muted = !items[from].muted;
          changed.append(items[from].id);
        } else if (kind == 4) {
          ConversationItem added = row(QStringLiteral("r%1").arg(next++), QStringLiteral("New"));
          added.archived = archivedPart;
          items.insert(archivedPart ? main : 0, added);
          changed.append(added.id);
        } else if (items.size() - main > 2 && main > 2) {
          changed.append(items.at(from).id);
          items.removeAt(from);
        }
      }
      // `shown` is carried from step to step by edits alone and is never built again from `items`.
      // An error in one edit would thus show in all later comparisons with the fresh list, which
      // is given the plain items.
      shown = editedRows(shown, items, changed);
      list_->setItems(shown, flat);

      QCoreApplication::processEvents();

      ConversationList fresh(nullptr, &tables("en"));
      fresh.resize(list_->size());
      fresh.setItems(items, flat);
      if (view == kArchive) fresh.setArchiveView(true);
      ASSERT_EQ(list_->visibleIds(), fresh.visibleIds());
      // The selection may be lost in one case only: the selected conversation was among the
      // changed ones and has no row any more. If it merely moved or changed, it must still be
      // selected.
      EXPECT_EQ(list_->selectedId(), changed.contains(selected) && !list_->visibleIds().contains(selected) ? QString() : selected);
      if (!changed.contains(selected)) {
        // Rows that go make the list shorter, so the old position can lie past the new end; it is
        // then cut to the maximum. If the selected row itself changed, the list may have scrolled
        // to it, so nothing is asked in that case.
        EXPECT_EQ(list_->verticalScrollBar()->value(), std::min(scroll, list_->verticalScrollBar()->maximum()));
      }
      for (int i = 0; i < list_->count(); ++i) {
        const QString id = list_->visibleIds().at(i);
        for (int role : {int(Qt::AccessibleTextRole), int(PinnedRole), int(RowBackgroundRole), int(Qt::ToolTipRole)})
          ASSERT_EQ(list_->item(i)->data(role), fresh.item(i)->data(role)) << " row " << i;
        // Adding the scroll value turns the viewport coordinate into one within the whole list,
        // where row i begins at i times the row height: row 3 at 195 for rows of 65. A gap or
        // overlap left by an edit shows up here.
        ASSERT_EQ(list_->visualItemRect(list_->item(i)).top() + list_->verticalScrollBar()->value(),
                  i * list_->rowHeight())
            << " row " << i;
        QWidget* widget = list_->itemWidget(list_->item(i));
        if (widget != nullptr && !id.startsWith(u'#')) {
          EXPECT_TRUE(widget->findChild<QLabel*>(QStringLiteral("convPreview"))->text().endsWith(list_->itemById(id).preview) ||
                      widget->findChild<QLabel*>(QStringLiteral("convPreview"))->text().endsWith(QStringLiteral("…")))
              << " row " << i;
          // The widget must lie exactly over its row. A widget that was kept while its row shifted
          // would otherwise still be drawn at the old place.
          EXPECT_EQ(widget->geometry(), list_->visualItemRect(list_->item(i))) << " row " << i;
        }
        if (!rows.contains(id) || changed.contains(id)) continue;
        EXPECT_EQ(list_->item(i), rows.value(id)) << " row " << i;
        if (widget != nullptr && widgets.value(id) != nullptr) {
          EXPECT_EQ(widget, widgets.value(id)) << id.toStdString();
        }
      }
      // The scroll range has to follow the number of rows: 61 rows of 65 pixels are 3965, which
      // leaves 3365 below a viewport of 600. Rows that fit into the view give 0, not a negative
      // range.
      EXPECT_EQ(list_->verticalScrollBar()->maximum(),
                std::max(0, list_->count() * list_->rowHeight() - list_->viewport()->height()));
    }
  }
}

TEST_F(ConversationListTest, SelectionIsCopiedIntoTheRowWidgets) {
  ConversationItem failed = row(QStringLiteral("a"), QStringLiteral("A"));
  failed.send_state = 2;
  list_->setItems({failed, row(QStringLiteral("b"), QStringLiteral("B"))}, false);
  // Only the selection changes from here on and `setItems` is not called again, so these two
  // pointers stay usable to the end of the test.
  QWidget* a = list_->itemWidget(list_->item(0));
  QWidget* b = list_->itemWidget(list_->item(1));
  // Selects through Qt's own call, the way keys and clicks do, while the next step uses
  // `selectConversation`. The row widgets have to learn of the selection by either way.
  list_->setCurrentRow(0);
  EXPECT_TRUE(a->property("selected").toBool());
  EXPECT_FALSE(b->property("selected").toBool());
  list_->selectConversation(QStringLiteral("b"));
  EXPECT_FALSE(a->property("selected").toBool());
  EXPECT_TRUE(b->property("selected").toBool());
  // An id that is not in the list clears the selection instead of leaving the old one in place.
  list_->selectConversation(QStringLiteral("nobody"));
  EXPECT_TRUE(list_->selectedId().isEmpty());
  EXPECT_FALSE(b->property("selected").toBool());
}

TEST_F(ConversationListTest, LongListsBuildWidgetsOnlyNearTheView) {
  QList<ConversationItem> items;
  for (int i = 0; i < 2000; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  list_->setItems(items, false);
  EXPECT_LT(list_->builtRowCount(), 30);
  while (list_->pendingRowCount() > 0) QCoreApplication::processEvents();
  EXPECT_EQ(list_->count(), 2000);
  // The rest of the rows have been made by now, but without widgets: making a row and building its
  // widget are separate steps, and the second goes by the view.
  EXPECT_LT(list_->builtRowCount(), 30);
  list_->verticalScrollBar()->setValue(1000 * 65);
  QCoreApplication::processEvents();
  // The bound is twice the one above because widgets built at the top may still be there after the
  // jump. It also shows that the thousand rows jumped over were not built on the way.
  EXPECT_LT(list_->builtRowCount(), 60);
  // Nothing is archived, so the row number equals the number in the id: with row 1000 at the top,
  // r1003 is the fourth row in view.
  EXPECT_NE(label(QStringLiteral("r1003"), "convTitle"), nullptr);
  EXPECT_EQ(label(QStringLiteral("r1003"), "convTitle")->text(), QStringLiteral("Row 1003"));
  EXPECT_EQ(list_->item(1003)->data(Qt::ToolTipRole).toString().contains(QStringLiteral("Row 1003")), true);
}

// A list of any length makes the rows in view in its first turn and a bounded slice of rows per
// turn after it; the later slices keep the selection, the scroll place and the row widgets made
// (no widget made again), and a new list while rows are pending is made from the newest items.
TEST_F(ConversationListTest, LongListsMakeABoundedSliceOfRowsPerTurn) {
  constexpr int kSlice = ConversationList::kRowsPerTurn;
  constexpr int kFirst = ConversationList::kRowsFirstTurn;
  // Chosen so that the rest takes exactly three turns: with a first turn of f rows and slices of
  // s, there remain 3s + 17 - f. That is at most 3s if f is 17 or more, and more than 2s if f is
  // below s + 17. If either constant leaves this range, the expected number of turns below has to
  // change.
  const int total = 3 * kSlice + 17;
  QList<ConversationItem> items;
  for (int i = 0; i < total; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  list_->setItems(items, false);
  EXPECT_EQ(list_->count(), kFirst);
  EXPECT_EQ(list_->pendingRowCount(), total - kFirst);
  list_->selectConversation(QStringLiteral("r10"));
  list_->verticalScrollBar()->setValue(7 * 65);
  // The rows in view, from the eighth on.
  QList<QWidget*> widgets;
  // Nine rows of 65 pixels are 585, so rows 7 to 15 are completely in view and must already have
  // their widgets.
  for (int r = 7; r < 16; ++r) widgets.append(list_->itemWidget(list_->item(r)));

  int turns = 0;
  // The limit of 10 turns makes a list that never finishes fail the count below instead of hanging
  // the test.
  while (list_->pendingRowCount() > 0 && turns < 10) {
    const int before = list_->count();
    QCoreApplication::processEvents();
    // The slices are made from the event loop, so one `processEvents` stands for one turn, and the
    // growth during it must stay within one slice.
    EXPECT_LE(list_->count() - before, kSlice) << "turn " << turns;
    ++turns;
  }
  EXPECT_EQ(turns, 3);
  ASSERT_EQ(list_->count(), total);
  EXPECT_EQ(list_->visibleIds().last(), QStringLiteral("r%1").arg(total - 1));
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r10"));
  EXPECT_EQ(list_->verticalScrollBar()->value(), 7 * 65);
  EXPECT_LT(list_->builtRowCount(), 40);
  for (int r = 7; r < 16; ++r) {
    EXPECT_NE(widgets.at(r - 7), nullptr) << "row " << r;
    EXPECT_EQ(list_->itemWidget(list_->item(r)), widgets.at(r - 7)) << "row " << r;
  }

  // A selected conversation whose row is still to come is selected once its row is made.
  list_->selectConversation(QStringLiteral("r%1").arg(total - 2));
  const QList<ConversationItem> reversed(items.rbegin(), items.rend());
  // In the reversed order the selected conversation, last but one before, is row 1. It is made in
  // the first turn, so it is selected at once although most rows are still to come.
  list_->setItems(reversed, false);
  EXPECT_EQ(list_->count(), kFirst);
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r%1").arg(total - 2));
  // Back in the first order, the selected conversation lies far past the first rows and has no row
  // for now. It must be remembered and selected when its row is made, which the last line checks.
  list_->setItems(items, false);  // rows pending: the made ones show the new order
  EXPECT_EQ(list_->count(), kFirst);
  EXPECT_EQ(list_->pendingRowCount(), total - kFirst);
  while (list_->pendingRowCount() > 0 && turns < 20) {
    QCoreApplication::processEvents();
    ++turns;
  }
  ASSERT_EQ(list_->count(), total);
  EXPECT_EQ(list_->visibleIds().at(0), QStringLiteral("r0"));
  EXPECT_EQ(list_->selectedId(), QStringLiteral("r%1").arg(total - 2));
}

// How the changes of a long list arrive while its rows are still being made.
enum class ArrivingChange {
  Edits,      // one conversation moves to the top, with the edit that made the new rows (the sync)
  Compared,   // the same without the edit: found by comparing the rows
  Scattered,  // five conversations spread over a flat list change place
  NewOrder,   // the whole list in the other order
  Sinks,      // a made row goes down among those still to come (the selected one, then back up)
};

// The text of a row widget's label, empty without one.
QString labelText(QWidget* row, const char* name) {
  auto* label = row->findChild<QLabel*>(QLatin1String(name));
  return label == nullptr ? QString() : label->text();
}

// A long list receiving a change every turn edits the rows already made (the same row objects, no
// new first slice) and still makes the rest a bounded slice per turn from the newest rows, keeping
// the selection; once made it shows the newest rows in their order. Every made row shows the item at
// its place, in its data and in its widget's labels, after each turn and after each step of a seeded
// random run of edits, sign-outs and theme switches between the turns.
TEST_F(ConversationListTest, ChangesWhileRowsAreToComeEditTheMadeRowsAndTheSlicesComplete) {
  constexpr int kSlice = ConversationList::kRowsPerTurn;
  // Large enough that rows are still to come over several turns, so the changes below meet a list
  // that is only partly made.
  constexpr int kMain = 20000;
  constexpr int kArchived = 40;
  for (const ArrivingChange kind :
       {ArrivingChange::Edits, ArrivingChange::Compared, ArrivingChange::Scattered, ArrivingChange::NewOrder,
        ArrivingChange::Sinks}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A new list for each kind of change, so that no rows, pending slices or selection are carried
    // over from the kind before.
    list_ = std::make_unique<ConversationList>(nullptr, &tables("en"));
    list_->resize(320, 600);
    list_->show();
    const bool flat = kind == ArrivingChange::Scattered;
    QList<ConversationItem> plain;
    for (int i = 0; i < kMain + kArchived; ++i) {
      plain.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
      plain.last().archived = i >= kMain;
    }
    RowList rows = RowList::distinct(plain);
    list_->setItems(rows, flat);
    ASSERT_EQ(list_->count(), ConversationList::kRowsFirstTurn);
    list_->selectConversation(QStringLiteral("r10"));

    // The rows as shown once all are made: the archive row first outside the flat list.
    const auto expectedIds = [&] {
      QStringList ids;
      if (!flat) ids.append(QStringLiteral("#archive"));
      for (const ConversationItem& item : rows)
        if (flat || !item.archived) ids.append(item.id);
      return ids;
    };
    int completedAt = -1;
    int startedAt = -1;  // the turn after which the list was last given whole
    // Each made row against the item at its place.
    const auto expectRowsShowTheirItems = [&](const char* when, int turn) {
      QList<const ConversationItem*> shown;
      for (const ConversationItem& item : rows)
        if (flat || !item.archived) shown.append(&item);
      const int first = flat ? 0 : 1;
      int wrong = 0;
      // Stops after three wrong rows: one shifted row makes all rows below it wrong, and thousands
      // of messages would hide the first.
      for (int r = first; r < list_->count() && wrong < 3; ++r) {
        QListWidgetItem* made = list_->item(r);
        if (r - first >= shown.size()) {
          ++wrong;
          ADD_FAILURE() << when << ", turn " << turn << ": row " << r << " past the items";
          continue;
        }
        const ConversationItem& item = *shown.at(r - first);
        QStringList texts{made->data(Qt::UserRole).toString(), made->data(Qt::AccessibleTextRole).toString()};
        const QStringList wanted{item.id, item.title + u'\n' + item.preview};
        QStringList labels;
        QStringList wantedLabels;
        // A row without a widget leaves both label lists empty, so they compare equal and just the
        // row's own data counts.
        if (QWidget* widget = list_->itemWidget(made)) {
          labels = {labelText(widget, "convTitle"), labelText(widget, "convPreview"), labelText(widget, "convTime")};
          wantedLabels = {item.title, item.preview, item.time_text};
        }
        if (texts == wanted && labels == wantedLabels) continue;
        ++wrong;
        ADD_FAILURE() << when << ", turn " << turn << ": row " << r << " shows " << texts.join('|').toStdString()
                      << " " << labels.join('|').toStdString() << " for " << wanted.join('|').toStdString();
      }
    };
    std::mt19937 random(96 + static_cast<unsigned>(kind));
    // Holds the theme of the current turn. `emplace` ends the earlier scope before it starts the
    // next, so two scopes never overlap.
    std::optional<ThemeScope> theme;
    bool dark = false;
    int edits = 0;
    // Between the turns: an edit of a conversation (in place or up to the top, by the sync's edit or
    // by comparison), a sign-out and in again, or a switch of the theme.
    const auto between = [&](int turn) {
      const int action = static_cast<int>(random() % 4);
      if (action == 0) return;
      if (action == 1) {
        const qsizetype at = static_cast<qsizetype>(random() % static_cast<unsigned>(kMain));
        ConversationItem changed = rows.at(at);
        changed.preview = QStringLiteral("edit %1").arg(++edits);
        if (random() % 2 == 0) changed.title = QStringLiteral("Title %1").arg(edits);
        const qsizetype to = random() % 2 == 0 ? at : 0;
        // The same change is brought either as an edit or as a whole new list to be compared,
        // chosen at random. The rows must come out the same, so the check after it does not ask
        // which way was taken.
        if (random() % 2 == 0) {
          rows = rows.edited({at}, {{to, changed}});
        } else {
          QList<ConversationItem> next = rows.toList();
          // Taking the row out first does not disturb `to`: it is either 0 or the place that has
          // just become free.
          next.removeAt(at);
          next.insert(to, changed);
          rows = RowList::distinct(next);
        }
        list_->setItems(rows, flat);
        expectRowsShowTheirItems("after an edit", turn);
        return;
      }
      if (action == 2) {
        // Only early enough for the slices to complete before the turns end.
        if (turn > 5) return;
        // An empty list must also drop the rows still to come. Otherwise the next turn would add
        // rows of the list that is gone.
        list_->setItems(RowList(), flat);
        EXPECT_EQ(list_->count(), 0) << "turn " << turn;
        // Signed in again, the window selects the conversation it shows, made or still to come.
        list_->setItems(rows, flat);
        list_->selectConversation(QStringLiteral("r10"));
        // The rows are made again from the first slice, so the count of turns starts again here,
        // and an earlier completion no longer counts.
        startedAt = turn;
        completedAt = -1;
        expectRowsShowTheirItems("after a sign-out", turn);
        return;
      }
      dark = !dark;
      theme.emplace(dark);
      QCoreApplication::processEvents();
      expectRowsShowTheirItems("after a theme switch", turn);
    };
    const QString steady = QStringLiteral("r%1").arg(kSlice / 2);  // made, never changed
    for (int turn = 0; turn < 12; ++turn) {
      const int made = list_->count();
      const bool pending = list_->pendingRowCount() > 0;
      QListWidgetItem* steadyRow = list_->item(static_cast<int>(list_->visibleIds().indexOf(steady)));
      // The places lie from `kSlice + 7` to `kMain - 1`; turn 0 begins at exactly `kSlice + 7`.
      // The odd steps spread them over the list from turn to turn without a random generator.
      QList<qsizetype> from;
      for (int k = 0; k < (kind == ArrivingChange::Scattered ? 5 : 1); ++k)
        from.append(kSlice + 7 + (turn * 4099 + k * 2311) % (kMain - kSlice - 7));  // rows still to come
      // The removal below goes from the last place to the first and needs ascending order for
      // that.
      std::sort(from.begin(), from.end());
      switch (kind) {
        case ArrivingChange::Edits: {
          ConversationItem moved = rows.at(from.first());
          moved.preview = QStringLiteral("new %1").arg(turn);
          rows = rows.edited({from.first()}, {{0, moved}});
          break;
        }
        case ArrivingChange::Compared:
        case ArrivingChange::Scattered: {
          QList<ConversationItem> next = rows.toList();
          QList<ConversationItem> up;
          // Going backwards, a removal shifts only places that have already been handled. With
          // places 5 and 9, taking 5 first would move the wanted 9 to 8. Putting each one in front
          // restores the ascending order in `up`.
          for (auto at = from.crbegin(); at != from.crend(); ++at) up.prepend(next.takeAt(*at));
          for (qsizetype k = 0; k < up.size(); ++k) {
            up[k].preview = QStringLiteral("new %1").arg(turn);
            // The five conversations land 600 apart, at 20, 620, 1220, 1820 and 2420, so a single
            // update touches places far from each other. With just one conversation it lands at
            // 20.
            next.insert(20 + k * 600, up.at(k));
          }
          rows = RowList::distinct(next);
          break;
        }
        case ArrivingChange::NewOrder: {
          const QList<ConversationItem> now = rows.toList();
          rows = RowList::distinct(QList<ConversationItem>(now.rbegin(), now.rend()));
          break;
        }
        case ArrivingChange::Sinks: {
          QList<ConversationItem> next = rows.toList();
          // Turn 2 sends the selected r10 down and turn 3 brings it back to place 5. The other
          // turns each sink a different row, r30, r31, r34 and so on.
          const QString id = turn == 2 || turn == 3 ? QStringLiteral("r10") : QStringLiteral("r%1").arg(30 + turn);
          const auto at = std::find_if(next.cbegin(), next.cend(), [&](const ConversationItem& c) { return c.id == id; });
          const ConversationItem item = next.takeAt(at - next.cbegin());
          // Near the end of the unarchived part: 19988 in turn 2. Taking off the turn number gives
          // each sinking row a place of its own.
          next.insert(turn == 3 ? 5 : kMain - 10 - turn, item);
          rows = RowList::distinct(next);
          break;
        }
      }
      list_->setItems(rows, flat);
      // The selected conversation whose row went among those still to come is selected again as
      // soon as an edit makes its row.
      if (kind == ArrivingChange::Sinks && turn == 2) {
        // The row has gone among those not made yet, so nothing can be selected for now; the list
        // must still remember the choice for the next turn.
        EXPECT_EQ(list_->selectedId(), QString());
      }
      if (kind == ArrivingChange::Sinks && turn == 3) {
        EXPECT_EQ(list_->selectedId(), QStringLiteral("r10"));
      }
      if (pending) {
        // The made rows stay made, the one not changed in its own row object.
        EXPECT_GE(list_->count(), made) << "turn " << turn;
        // A new order of the whole list may put other rows at the made places, so the same row
        // object is not asked for in that kind. The number of made rows must hold there too.
        if (kind != ArrivingChange::NewOrder) {
          EXPECT_EQ(list_->item(static_cast<int>(list_->visibleIds().indexOf(steady))), steadyRow) << "turn " << turn;
        }
      }
      // The made rows are at all times the beginning of the final list, without gaps: a change
      // among rows still to come must not leave a hole or bring a later row early.
      EXPECT_EQ(list_->visibleIds(), expectedIds().mid(0, list_->count())) << "turn " << turn;
      expectRowsShowTheirItems("after the change", turn);
      const int before = list_->count();
      QCoreApplication::processEvents();
      EXPECT_LE(list_->count() - before, kSlice) << "turn " << turn;
      expectRowsShowTheirItems("after a slice", turn);
      if (completedAt < 0 && list_->pendingRowCount() == 0) completedAt = turn;
      between(turn);
    }
    // The first slice and one per turn after it, from the last time the list was given whole.
    EXPECT_GE(completedAt, 0);
    // Turns after the one that made the first slice. For a list given at the start `startedAt` is
    // -1, so this is `completedAt` itself. After a sign-out in turn 3, a list complete in turn 8
    // has taken 8 - 3 - 1 = 4.
    EXPECT_LE(completedAt - startedAt - 1, kMain / kSlice);
    // A new order of a list all made is made again from its first slice.
    for (int k = 0; k < 8 && list_->pendingRowCount() > 0; ++k) QCoreApplication::processEvents();
    EXPECT_EQ(list_->pendingRowCount(), 0);
    EXPECT_EQ(list_->visibleIds(), expectedIds());
    expectRowsShowTheirItems("all made", 12);
    EXPECT_EQ(list_->selectedId(), QStringLiteral("r10"));
  }
}

TEST_F(ConversationListTest, OverlayBarShowsOnlyWhenTheListScrollsAndFollowsIt) {
  auto* overlay = list_->findChild<QScrollBar*>(QStringLiteral("convOverlayScrollBar"));
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(list_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  list_->setItems({row(QStringLiteral("a"), QStringLiteral("A"))}, false);
  // Visibility and range of the overlay are read only after the events have run, because the
  // list's scroll range depends on the layout of the new rows.
  QCoreApplication::processEvents();
  EXPECT_FALSE(overlay->isVisible());
  QList<ConversationItem> items;
  for (int i = 0; i < 40; ++i) items.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i)));
  list_->setItems(items, false);
  QCoreApplication::processEvents();
  ASSERT_TRUE(overlay->isVisible());
  const QRect v = list_->viewport()->geometry();
  // Both corner points belong to the rectangle, so the bar is 8 pixels wide, from 9 to 2 pixels
  // inside the right edge, and begins 2 pixels below the top.
  EXPECT_EQ(overlay->geometry(), QRect(QPoint(v.right() - 9, v.top() + 2), QPoint(v.right() - 2, v.bottom())));
  EXPECT_EQ(overlay->maximum(), list_->verticalScrollBar()->maximum());
  // The two bars are tied in both directions: moving the overlay scrolls the list, and scrolling
  // the list moves the overlay.
  overlay->setValue(300);
  EXPECT_EQ(list_->verticalScrollBar()->value(), 300);
  list_->verticalScrollBar()->setValue(120);
  EXPECT_EQ(overlay->value(), 120);
  // In a right-to-left page at the left edge, where Qt puts its own bars there.
  list_->setLayoutDirection(Qt::RightToLeft);
  // 39 rows still scroll, so the bar stays visible. `v` can be used again because Qt's own bar is
  // off and takes no room from the viewport on either side.
  list_->setItems(items.mid(0, 39), false);
  QCoreApplication::processEvents();
  EXPECT_EQ(overlay->geometry(), QRect(QPoint(v.left() + 2, v.top() + 2), QPoint(v.left() + 9, v.bottom())));
}

// The list's rows hold the items they are given, not copies of them (tens of thousands of rows):
// after a full build, a change of mode, and edits, each given item is held once more by its row,
// and an item no row shows any longer is let go.
TEST_F(ConversationListTest, RowsHoldTheGivenItemsNotCopies) {
  // The reference counts are the means of proof here: a row that copied its item would leave the
  // count of the given one too low. `held` itself accounts for one in each check below.
  std::vector<RowList::Shared> held;
  for (int i = 0; i < 40; ++i)
    held.push_back(std::make_shared<const ConversationItem>(row(QStringLiteral("r%1").arg(i), QStringLiteral("Row %1").arg(i))));
  const RowList rows = RowList::distinct(held);
  list_->setItems(rows, false);
  ASSERT_EQ(list_->count(), 40);
  // `held`, the rows' own chunk and the row of the list.
  for (const RowList::Shared& item : held) EXPECT_EQ(item.use_count(), 3) << item->id.toStdString();

  list_->setCompact(true);  // every row made again
  for (const RowList::Shared& item : held) EXPECT_EQ(item.use_count(), 3) << item->id.toStdString();

  // One conversation moves to the top with a new message, as the sync's edits bring it.
  ConversationItem newer = *held[20];
  newer.preview = QStringLiteral("newest");
  const auto moved = std::make_shared<const ConversationItem>(newer);
  // The shared pointer goes in as it is. Passing the item by value would make a new object, and
  // the counts of `moved` below would say nothing about the list.
  const RowList next = rows.editedShared({20}, {{0, moved}});
  list_->setItems(next, false);
  ASSERT_EQ(list_->visibleIds().first(), QStringLiteral("r20"));
  EXPECT_EQ(list_->itemById(QStringLiteral("r20")).preview, QStringLiteral("newest"));
  EXPECT_EQ(moved.use_count(), 3);  // `moved`, the chunk of `next` and its row
  EXPECT_EQ(held[20].use_count(), 2);  // `held` and the chunk of `rows`
  EXPECT_EQ(held[21].use_count(), 4);  // `held`, the chunks of `rows` and of `next`, and its row
}

TEST_F(ConversationListTest, TitlesAndPreviewsShowAsText) {
  // A title or preview that looks like markup must appear as it was typed. Qt reads a tool tip
  // that looks like HTML as rich text, so there the characters are escaped, while the labels are
  // set to plain text instead of QLabel's default guess.
  list_->setItems({row(QStringLiteral("a"), QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"))}, false);
  const QString tip = list_->item(0)->data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
  EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
  for (const char* name : {"convTitle", "convPreview"})
    EXPECT_EQ(label(QStringLiteral("a"), name)->textFormat(), Qt::PlainText) << name;
}

// The name is used twice: in the failure messages and, with its blanks replaced, as the name of
// the test instance.
struct ColourCase {
  const char* name;
  bool dark;
  Qt::LayoutDirection direction;
};

// Does not build on the fixture above, because the theme has to be in force before the list is
// constructed. The test therefore makes its own list.
class ConversationListColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ConversationListColours, RolesAndPaintingFollowThemeAndDirection) {
  const ColourCase& c = GetParam();
  test::qtApp();
  ThemeScope theme(c.dark);
  ConversationList list(nullptr, &tables("en"));
  list.setLayoutDirection(c.direction);
  list.resize(320, 300);
  ConversationItem pinned = row(QStringLiteral("p"), QStringLiteral("Pinned"));
  pinned.pinned = true;
  list.setItems({pinned, row(QStringLiteral("a"), QStringLiteral("A")), row(QStringLiteral("b"), QStringLiteral("B"))}, false);
  list.show();
  QCoreApplication::processEvents();

  const ThemePalette palette = themeColor(c.dark);
  EXPECT_EQ(list.item(0)->data(RowBackgroundRole).value<QColor>(), palette.listRowHighlight) << c.name;
  EXPECT_FALSE(list.item(1)->data(RowBackgroundRole).isValid()) << c.name;
  EXPECT_EQ(list.item(1)->data(DividerColorRole).value<QColor>(), palette.groupLine) << c.name;
  EXPECT_EQ(list.item(1)->data(DividerInsetRole).toInt(), 58) << c.name;
  // The edge of a selected row is there in both themes but is nearly transparent, with another
  // alpha in each. The divider of a selected row exists only in the light theme, where it is the
  // brand colour made slightly darker.
  EXPECT_EQ(list.item(1)->data(SelectedEdgeColorRole).value<QColor>().alpha(), c.dark ? 26 : 22) << c.name;
  EXPECT_EQ(list.item(1)->data(SelectedDividerColorRole).isValid(), !c.dark) << c.name;
  if (!c.dark) {
    EXPECT_EQ(list.item(1)->data(SelectedDividerColorRole).value<QColor>(), palette.brand.darker(103));
  }

  // The delegate draws the edge at the leading side and the divider from the inset on.
  const QColor edge(255, 0, 0);
  const QColor divider(0, 200, 0);
  list.item(1)->setData(SelectedEdgeColorRole, edge);
  list.item(1)->setData(SelectedDividerColorRole, divider);
  list.item(2)->setData(DividerColorRole, divider);
  list.selectConversation(QStringLiteral("a"));
  // The picture is taken of the viewport, the same coordinates in which `visualItemRect` answers,
  // so the places below can be used on it directly.
  const QImage image = list.viewport()->grab().toImage();
  const QRect selected = list.visualItemRect(list.item(1));
  const QRect plain = list.visualItemRect(list.item(2));
  const bool rtl = c.direction == Qt::RightToLeft;
  // The leading side is where a line of text begins: left in a left-to-right list, right in the
  // other. The edge must be drawn there and not on the opposite side.
  const int leading = rtl ? selected.right() : selected.left();
  const int trailing = rtl ? selected.left() : selected.right();
  EXPECT_EQ(image.pixelColor(leading, selected.center().y()), edge) << c.name;
  EXPECT_NE(image.pixelColor(trailing, selected.center().y()), edge) << c.name;
  // For a row from x 0 to 319 the divider runs from 58 to 307 left to right, and from 261 down to
  // 12 right to left. The pixels just outside, 57 and 308 or 262 and 11, must have another colour,
  // which fixes both ends exactly.
  const int insetX = rtl ? plain.right() - 58 : plain.left() + 58;
  const int beforeInset = rtl ? insetX + 1 : insetX - 1;
  const int endX = rtl ? plain.left() + 12 : plain.right() - 12;
  const int pastEnd = rtl ? endX - 1 : endX + 1;
  EXPECT_EQ(image.pixelColor(insetX, plain.bottom()), divider) << c.name;
  EXPECT_EQ(image.pixelColor(endX, plain.bottom()), divider) << c.name;
  EXPECT_NE(image.pixelColor(beforeInset, plain.bottom()), divider) << c.name;
  EXPECT_NE(image.pixelColor(pastEnd, plain.bottom()), divider) << c.name;
  // A selected row draws its divider from its own role and begins it at the same inset as a plain
  // row.
  EXPECT_EQ(image.pixelColor(insetX, selected.bottom()), divider) << c.name;
}

TEST(ConversationListTheme, SwitchingTheThemeRecoloursTheRows) {
  test::qtApp();
  ThemeScope light(false);
  ConversationList list(nullptr, &tables("en"));
  ConversationItem pinned = row(QStringLiteral("p"), QStringLiteral("Pinned"));
  pinned.pinned = true;
  list.setItems({pinned}, false);
  list.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(list.item(0)->data(RowBackgroundRole).value<QColor>(), themeColor(false).listRowHighlight);
  // The preference has to be saved before the controller applies it. The events after that let the
  // list take up the change before its colours are read.
  saveThemePreference(ThemePreference::Dark);
  ThemeController dark;
  dark.apply();
  QCoreApplication::processEvents();
  EXPECT_EQ(list.item(0)->data(RowBackgroundRole).value<QColor>(), themeColor(true).listRowHighlight);
  // The light theme has a colour for this role and the dark one has none, so a value left over
  // from before the switch would be found here.
  EXPECT_FALSE(list.item(0)->data(SelectedDividerColorRole).isValid());
}

// The theme applies while the list is hidden: filled but never shown (so never polished), or shown
// once and hidden again. The rows take the new colours at once and keep them when shown.
TEST(ConversationListTheme, HiddenListsTakeTheNewThemeAtOnce) {
  test::qtApp();
  // The two rounds differ in whether Qt has polished the widget. Qt does that when a widget is
  // first shown, so a list that took up its colours only then would pass one round and fail the
  // other.
  for (const bool shownBefore : {false, true}) {
    ThemeScope light(false);
    ConversationList list(nullptr, &tables("en"));
    list.resize(320, 300);
    ConversationItem pinned = row(QStringLiteral("p"), QStringLiteral("Pinned"));
    pinned.pinned = true;
    list.setItems({pinned, row(QStringLiteral("a"), QStringLiteral("A"))}, false);
    if (shownBefore) {
      list.show();
      QCoreApplication::processEvents();
      list.hide();
    }
    EXPECT_EQ(list.item(0)->data(RowBackgroundRole).value<QColor>(), themeColor(false).listRowHighlight) << shownBefore;

    saveThemePreference(ThemePreference::Dark);
    ThemeController dark;
    dark.apply();
    QCoreApplication::processEvents();
    const ThemePalette palette = themeColor(true);
    EXPECT_EQ(list.item(0)->data(RowBackgroundRole).value<QColor>(), palette.listRowHighlight) << shownBefore;
    EXPECT_EQ(list.item(1)->data(DividerColorRole).value<QColor>(), palette.groupLine) << shownBefore;
    EXPECT_FALSE(list.item(1)->data(SelectedDividerColorRole).isValid()) << shownBefore;

    // Showing the list polishes it or lays it out again; neither may bring the light colours back.
    list.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(list.item(0)->data(RowBackgroundRole).value<QColor>(), palette.listRowHighlight) << shownBefore;
    EXPECT_EQ(list.item(1)->data(DividerColorRole).value<QColor>(), palette.groupLine) << shownBefore;
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, ConversationListColours,
                         ::testing::Values(ColourCase{"light", false, Qt::LeftToRight},
                                           ColourCase{"dark", true, Qt::LeftToRight},
                                           ColourCase{"light right to left", false, Qt::RightToLeft},
                                           ColourCase{"dark right to left", true, Qt::RightToLeft}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "light right to left" becomes "light_right_to_left". Names
                           // that differ just in blanks and underscores would collide.
                           QString name = QString::fromLatin1(info.param.name);
                           name.replace(u' ', u'_');
                           return name.toStdString();
                         });

TEST(ConversationListTexts, BadgeTextCapsAtNinetyNine) {
  // 99 and 100 are the two sides of the limit: 99 is still written out, 100 is the first to be
  // capped.
  const std::pair<quint64, const char*> cases[] = {{0, "0"}, {7, "7"}, {99, "99"}, {100, "99+"}, {123456, "99+"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(badgeText(count), QLatin1String(text)) << count;
}

TEST(ConversationListTexts, MutedCountPrefixFollowsTheLanguage) {
  test::qtApp();
  EXPECT_EQ(mutedCountPrefix(tables("en"), true, 3), QStringLiteral("[3] "));
  // The whole prefix comes from the language, including its spacing: English ends with a blank,
  // Chinese has a counting word and no blank. Code that joins it to a preview must not add a blank
  // of its own.
  EXPECT_EQ(mutedCountPrefix(tables("zh-CN"), true, 3), QStringLiteral("[3条]"));
  // Either reason is enough for no prefix: a chat that is not muted, or one with nothing unread.
  EXPECT_TRUE(mutedCountPrefix(tables("en"), false, 3).isEmpty());
  EXPECT_TRUE(mutedCountPrefix(tables("en"), true, 0).isEmpty());
}

// Fixes the order, the wording and the effect of the menu. An entry carries the value its action
// is to set, so pinning is offered as `pinned=1` and unpinning as `pinned=0`. Marking as read is
// different: it is an action of its own with value 1, not `marked_unread=0`. Opening a window,
// hiding and deleting are the same in either state.
TEST(ConversationListTexts, MenuEntriesFollowTheConversationState) {
  ConversationItem plain;
  ConversationItem busy;
  // All five flags at once, so each entry that depends on a flag has to show its other form in a
  // single list.
  busy.pinned = busy.muted = busy.archived = busy.locked = busy.marked_unread = true;
  const QStringList plainKeys = [&] {
    QStringList keys;
    for (const auto& e : conversationMenuEntries(plain)) keys << e.labelKey + u'=' + e.action + u'=' + (e.value ? u'1' : u'0');
    return keys;
  }();
  EXPECT_EQ(plainKeys, (QStringList{"conv.menu.pin=pinned=1", "conv.menu.mark_unread=marked_unread=1",
                                    "conv.menu.mute=muted=1", "conv.menu.open_window=open_window=1",
                                    "conv.menu.archive=archived=1", "conv.menu.chat_lock=chat_lock=1",
                                    "conv.menu.hide=hidden=1", "conv.menu.delete=delete=1"}));
  QStringList busyKeys;
  for (const auto& e : conversationMenuEntries(busy)) busyKeys << e.labelKey + u'=' + e.action + u'=' + (e.value ? u'1' : u'0');
  EXPECT_EQ(busyKeys, (QStringList{"conv.menu.unpin=pinned=0", "conv.menu.mark_read=mark_read=1",
                                   "conv.menu.unmute=muted=0", "conv.menu.open_window=open_window=1",
                                   "conv.menu.unarchive=archived=0", "conv.menu.chat_unlock=chat_lock=0",
                                   "conv.menu.hide=hidden=1", "conv.menu.delete=delete=1"}));
}

TEST(ConversationListTexts, FilterMatchesTitleOrPreviewIgnoringCase) {
  const QList<ConversationItem> items{row(QStringLiteral("1"), QStringLiteral("ABBA fans"), QStringLiteral("x")),
                                      row(QStringLiteral("2"), QStringLiteral("Other"), QStringLiteral("a cabinet")),
                                      row(QStringLiteral("3"), QStringLiteral("None"), QStringLiteral("none"))};
  QStringList ids;
  // The blanks around the search text are dropped, leaving "ab". It is found in the title "ABBA
  // fans" whatever the case, and inside the word "cabinet" in a preview. The third conversation
  // has it in neither.
  for (const auto& item : ConversationList::filterItems(items, QStringLiteral("  ab "))) ids << item.id;
  EXPECT_EQ(ids, (QStringList{"1", "2"}));
  // Nothing but blanks counts as no filter and keeps all three conversations; it does not look for
  // a blank.
  EXPECT_EQ(ConversationList::filterItems(items, QStringLiteral("   ")).size(), 3);
}

}  // namespace
}  // namespace pellumo::desktop

namespace pellumo::desktop {
namespace {

// The pair \r\n counts as a single break and gives one space, while two \n give two, so breaks are
// replaced one by one and not merged. The Unicode line and paragraph separators count as breaks
// too, and a break at the end leaves a space there.
TEST(SingleLineText, EveryKindOfLineBreakBecomesOneSpace) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("first\nsecond"), QStringLiteral("first second")},
      {QStringLiteral("first\r\nsecond"), QStringLiteral("first second")},
      {QStringLiteral("first\rsecond"), QStringLiteral("first second")},
      {QStringLiteral("a\n\nb"), QStringLiteral("a  b")},
      {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QStringLiteral("c"), QStringLiteral("a b c")},
      {QStringLiteral("trailing\n"), QStringLiteral("trailing ")},
      {QStringLiteral("no break"), QStringLiteral("no break")},
  };
  for (const auto& c : cases) EXPECT_EQ(singleLineText(c.in), c.out) << c.in.toStdString();
}

TEST(SingleLineText, TakesABoundedPrefix) {
  QString lines;
  // 300000 characters in all, far more than a row can show. The result must be exactly the limit
  // long, so the text is cut as well as freed of its breaks.
  for (int i = 0; i < 100000; ++i) lines += QStringLiteral("ab\n");
  const QString line = singleLineText(lines);
  EXPECT_EQ(line.size(), kLineTextLimit);
  EXPECT_FALSE(line.contains(u'\n'));
}

TEST_F(ConversationListTest, PreviewWithLineBreaksStaysOneLineAndKeepsTheRowHeight) {
  list_->setItems({row(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("first line\nsecond line\r\nthird")),
                   row(QStringLiteral("b"), QStringLiteral("Bob"), QStringLiteral("plain"))},
                  false);
  QCoreApplication::processEvents();
  QLabel* preview = label(QStringLiteral("a"), "convPreview");
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(preview->text().contains(u'\n'));
  EXPECT_FALSE(preview->text().contains(u'\r'));
  // Only the beginning is compared, because the end of the text may be cut to the width of the
  // row.
  EXPECT_TRUE(preview->text().startsWith(QStringLiteral("first line second line")));
  // The row with breaks is as tall as the plain one and its text stays inside the row.
  QLabel* plain = label(QStringLiteral("b"), "convPreview");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(preview->height(), plain->height());
  EXPECT_EQ(list_->visualItemRect(list_->item(0)).height(), list_->visualItemRect(list_->item(1)).height());
  // The label's position is taken relative to the row's widget, so the check that it ends within
  // the row does not depend on where the row stands in the list.
  const QRect inRow(preview->mapTo(list_->itemWidget(list_->item(0)), QPoint()), preview->size());
  EXPECT_LE(inRow.bottom(), list_->visualItemRect(list_->item(0)).height());
}

}  // namespace
}  // namespace pellumo::desktop

namespace pellumo::desktop {
namespace {

TEST_F(ConversationListTest, KeyboardFocusDrawsNoFrameOnTheCurrentRow) {
  list_->setItems({row(QStringLiteral("a"), QStringLiteral("Ann")), row(QStringLiteral("b"), QStringLiteral("Bob"))},
                  false);
  QCoreApplication::processEvents();
  // Taken before the list gets the focus, as the picture that must come out again at the end.
  const QImage before = list_->viewport()->grab().toImage();
  // What signing in leaves: the list has the focus and its first row is current, not selected.
  list_->activateWindow();
  list_->setFocus(Qt::OtherFocusReason);
  // `NoUpdate` moves the current row without selecting it. `setCurrentRow` would select the row
  // too, and the selection's own colours would then change the picture.
  list_->selectionModel()->setCurrentIndex(list_->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  QCoreApplication::processEvents();
  // These two make sure the state was really reached. Without focus or without a current row, no
  // frame would be drawn in any case and the comparison below would prove nothing.
  ASSERT_TRUE(list_->hasFocus());
  ASSERT_EQ(list_->currentRow(), 0);
  // The pictures are compared as a whole, so a frame of a single pixel anywhere on the row is
  // enough to fail.
  EXPECT_EQ(list_->viewport()->grab().toImage(), before);
}

}  // namespace
}  // namespace pellumo::desktop
