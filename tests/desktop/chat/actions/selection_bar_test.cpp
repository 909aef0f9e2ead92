// The selection bar on a real chat panel: its two forms, limits, button states, copying and the
// signals that carry the ticked keys in display order.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/chat/actions/message_actions.h"
#include "desktop/chat/actions/selection_bar.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

using test::messageItem;

// Drives the selection through the message list and reads the outcome from the bar, the composer,
// the toast and the clipboard. The fixture builds a ChatPanel, puts the bar on it and gives
// MessageActions the panel's own list, so the tests can work on the list and watch the bar follow.
// The panel is held by a unique_ptr, while the other pointers are plain ones that the fixture does
// not delete. Tests call showItems() before they start selecting, then tick rows by key.
class SelectionBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    panel_ = std::make_unique<ChatPanel>(test::englishTexts(), nullptr, false);
    bar_ = new SelectionBar(test::englishTexts(), panel_.get());
    actions_ = new MessageActions(test::englishTexts(), panel_->messageList());
    list_ = panel_->messageList();
  }

  // The panel and its list are given the same conversation id. The panel has to be shown because
  // isVisible() is false for a child as long as one of its ancestors is hidden, which would spoil
  // the visibility checks.
  void showItems(const MessageItems& items) {
    panel_->setConversation(QStringLiteral("g_9"), QStringLiteral("Team"), {}, 0);
    list_->setConversationId(QStringLiteral("g_9"));
    list_->setItems(items);
    panel_->resize(700, 600);
    panel_->show();
    test::spinEvents();
  }

  // This toggles, so a second call with the same key takes the tick off again.
  void tick(const QString& key) { list_->toggleSelected(key); }

  std::unique_ptr<ChatPanel> panel_;
  SelectionBar* bar_ = nullptr;
  MessageActions* actions_ = nullptr;
  MessageListView* list_ = nullptr;
};

// Two texts around an image, then a row numbered 0 that the first test addresses as "local-0". The
// mix lets the copy and save buttons be told apart.
MessageItems mixedItems() {
  return {messageItem(1, MessageItem::KindText, false, QStringLiteral("a")),
          messageItem(2, MessageItem::KindImage, true),
          messageItem(3, MessageItem::KindText, true, QStringLiteral("b")),
          messageItem(0, MessageItem::KindText, true, QStringLiteral("sending"))};
}

TEST_F(SelectionBarTest, OrdinaryFormReplacesTheComposerAndFollowsTheTicks) {
  list_->setFavoritesEnabled(true);
  showItems(mixedItems());
  EXPECT_FALSE(bar_->isVisible());
  list_->setSelecting(true, QStringLiteral("local-0"));  // cannot be ticked
  EXPECT_TRUE(bar_->isVisible());
  EXPECT_FALSE(panel_->isComposerVisible());
  // The starting key was refused, so the mode is on with nothing ticked, and no button has
  // anything to act on.
  for (QWidget* b : bar_->buttons()) EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(bar_->button("reportSelectedButton")->isVisible());
  EXPECT_FALSE(bar_->countLabel()->isVisible());
  EXPECT_EQ(bar_->cancelButton()->toolTip(), QStringLiteral("Cancel multiple selection"));

  tick(QStringLiteral("seq:2"));
  // A lone image has no text to copy but can be saved.
  EXPECT_FALSE(bar_->button("copySelectedButton")->isEnabled());
  EXPECT_TRUE(bar_->button("saveSelectedButton")->isEnabled());
  EXPECT_TRUE(bar_->button("favoriteSelectedButton")->isEnabled());
  // The second tick on the image removes it, leaving just the text seq:3, so copy and save swap
  // states.
  tick(QStringLiteral("seq:2"));
  tick(QStringLiteral("seq:3"));
  EXPECT_TRUE(bar_->button("copySelectedButton")->isEnabled());
  EXPECT_FALSE(bar_->button("saveSelectedButton")->isEnabled());

  bar_->cancelButton()->click();
  EXPECT_FALSE(bar_->isVisible());
  EXPECT_TRUE(panel_->isComposerVisible());
}

TEST_F(SelectionBarTest, KeysTravelInDisplayOrderAndCopyJoinsTexts) {
  showItems(mixedItems());
  QSignalSpy forward(panel_.get(), &ChatPanel::forwardSelected);
  list_->setSelecting(true, QStringLiteral("seq:3"));
  // Ticking runs 3, 2, 1, the reverse of the display, so the expected 1, 2, 3 cannot come from the
  // order of the clicks.
  tick(QStringLiteral("seq:2"));
  tick(QStringLiteral("seq:1"));
  // The button is found by its position, so this index must change if the bar's buttons are
  // reordered.
  static_cast<QPushButton*>(bar_->buttons().at(1))->click();
  ASSERT_EQ(forward.size(), 1);
  EXPECT_EQ(forward.at(0).at(0).toStringList(),
            (QStringList{QStringLiteral("seq:1"), QStringLiteral("seq:2"), QStringLiteral("seq:3")}));
  EXPECT_TRUE(forward.at(0).at(1).toBool());
  EXPECT_TRUE(bar_->isVisible());  // the binder ends the mode once it forwarded

  static_cast<QPushButton*>(bar_->button("copySelectedButton"))->click();
  // The image between the two texts adds no line of its own, and unlike forwarding, copying ends
  // the mode by itself.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
  EXPECT_FALSE(list_->isSelecting());
  EXPECT_EQ(panel_->toastText(), QStringLiteral("Copied"));
}

TEST_F(SelectionBarTest, FavouriteLeavesFirstThenCarriesTheKeys) {
  list_->setFavoritesEnabled(true);
  showItems(mixedItems());
  list_->setSelecting(true, QStringLiteral("seq:1"));
  bool hiddenWhenEmitted = false;
  QStringList keys;
  QObject::connect(panel_.get(), &ChatPanel::favoriteSelectionRequested, panel_.get(), [&](const QStringList& k) {
    keys = k;
    // The handler runs during the emission, so it records the bar's state at that moment. A check
    // after click() could not tell whether the bar was hidden before or after the signal.
    hiddenWhenEmitted = !bar_->isVisible();
  });
  static_cast<QPushButton*>(bar_->button("favoriteSelectedButton"))->click();
  EXPECT_EQ(keys, QStringList{QStringLiteral("seq:1")});
  EXPECT_TRUE(hiddenWhenEmitted);
}

TEST_F(SelectionBarTest, ReportFormHasItsOwnLimitAndTexts) {
  MessageItems items;
  // Twenty-five messages are more than the report limit of 20 and fewer than the ordinary 99, so
  // one list can test both.
  for (quint64 s = 1; s <= 25; ++s) items << messageItem(s, MessageItem::KindText, false, QStringLiteral("m%1").arg(s));
  list_->setFavoritesEnabled(false);
  showItems(items);
  emit list_->reportRequested(QStringLiteral("seq:4"));
  EXPECT_TRUE(bar_->isReportMode());
  EXPECT_TRUE(bar_->button("reportSelectedButton")->isVisible());
  EXPECT_FALSE(bar_->buttons().first()->isVisible());
  EXPECT_EQ(bar_->countLabel()->text(), QStringLiteral("Select messages to report (up to 20) \u00B7 1 selected"));
  EXPECT_EQ(bar_->cancelButton()->toolTip(), QStringLiteral("Cancel"));
  // Message 4 is already ticked, and 5 to 23 add 19 more, which makes exactly 20. The next tick
  // must be refused with a toast.
  for (quint64 s = 5; s <= 23; ++s) tick(QStringLiteral("seq:%1").arg(s));
  EXPECT_EQ(list_->selectedKeys().size(), 20);
  tick(QStringLiteral("seq:24"));
  EXPECT_EQ(list_->selectedKeys().size(), 20);
  EXPECT_EQ(panel_->toastText(), QStringLiteral("You can select up to 20 messages"));

  bar_->cancelButton()->click();
  EXPECT_FALSE(bar_->isReportMode());
  // The limit lives on the list, so leaving the report form has to put it back, or the next
  // ordinary selection would stop at 20.
  EXPECT_EQ(list_->selectLimit, 99);
  list_->setSelecting(true, QStringLiteral("seq:1"));
  EXPECT_FALSE(bar_->button("favoriteSelectedButton")->isVisible());
  EXPECT_TRUE(bar_->buttons().first()->isVisible());
  // One ticked at the start plus 24 here gives 25, past the report limit.
  for (quint64 s = 2; s <= 25; ++s) tick(QStringLiteral("seq:%1").arg(s));
  EXPECT_EQ(list_->selectedKeys().size(), 25);
}

TEST_F(SelectionBarTest, OrdinaryLimitIsNinetyNine) {
  MessageItems items;
  for (quint64 s = 1; s <= 100; ++s) items << messageItem(s, MessageItem::KindText, false, QStringLiteral("m"));
  showItems(items);
  list_->setSelecting(true, QStringLiteral("seq:1"));
  QSignalSpy limit(list_, &MessageListView::selectLimitReached);
  // Message 1 is already ticked, 2 to 99 bring the count to 99, and message 100 is the one
  // refused, hence a single signal.
  for (quint64 s = 2; s <= 100; ++s) tick(QStringLiteral("seq:%1").arg(s));
  EXPECT_EQ(list_->selectedKeys().size(), 99);
  EXPECT_EQ(limit.size(), 1);
  EXPECT_EQ(panel_->toastText(), QStringLiteral("You can select up to 99 messages"));
}

}  // namespace
}  // namespace pellumo::desktop
