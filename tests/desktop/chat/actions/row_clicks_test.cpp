// Clicks on message rows: avatars (single against double click, mention menu), content opening
// with its one-second guard, retries and quotes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "desktop/chat/actions/message_actions.h"
#include "desktop/chat/list/message_list_view.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

using test::messageItem;

// Sends hand-made mouse and context-menu events straight to the named child widgets of a
// MessageListView and checks what the list reports through signal spies. The fixture builds the
// list together with its MessageActions, show() fills it for a conversation, and part() then finds
// a widget by row key and object name, so show() has to run first. The conversation id matters as
// much as the items, since the same avatar click is expected to behave differently in "s_1_2" and
// in "c_7".
void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF local(3, 3);
  // On a release the button that caused the event is passed on its own, while the set of buttons
  // still held is empty, as Qt reports it for a one-button click.
  QMouseEvent event(type, local, w->mapToGlobal(local), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  // sendEvent delivers before it returns and does not take ownership, so the event can live on the
  // stack and a spy can be checked on the next line for anything the list reports at once.
  QApplication::sendEvent(w, &event);
}

class RowClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    list_ = new MessageListView(test::englishTexts());
    list_->resize(600, 500);
    actions_ = new MessageActions(test::englishTexts(), list_);
  }
  // The QPointer becomes null if the list is destroyed earlier, and deleting null does nothing, so
  // this holds in both cases.
  void TearDown() override { delete list_.data(); }
  void show(const MessageItems& items, const QString& conv) {
    list_->setConversationId(conv);
    list_->setItems(items);
    list_->show();
    test::spinEvents();
  }
  // The key must belong to a row that is present, because the row is used directly. A child that
  // does not exist comes back as null, which the post links test relies on.
  QWidget* part(const QString& key, const char* name) {
    return list_->rowOfKey(key)->findChild<QWidget*>(QLatin1String(name));
  }
  QPointer<MessageListView> list_;
  MessageActions* actions_ = nullptr;
};

TEST_F(RowClicks, AvatarSingleClickWaitsForADoubleClick) {
  show({messageItem(5, MessageItem::KindText, false)}, QStringLiteral("s_1_2"));
  QSignalSpy clicked(list_.data(), &MessageListView::avatarClicked);
  QSignalSpy doubled(list_.data(), &MessageListView::avatarDoubleClicked);
  QWidget* avatar = part(QStringLiteral("seq:5"), "msgAvatar");
  sendMouse(avatar, QEvent::MouseButtonPress);
  sendMouse(avatar, QEvent::MouseButtonRelease);
  // Nothing may be reported yet, because the release could still be the first half of a double
  // click.
  EXPECT_TRUE(clicked.isEmpty());
  EXPECT_TRUE(test::waitFor([&] { return clicked.size() == 1; }, QApplication::doubleClickInterval() + 1000));
  EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("2"));

  clicked.clear();
  // This is the order in which Qt delivers a double click: press, release, double click, release.
  // The first pair alone looks just like the single click above.
  sendMouse(avatar, QEvent::MouseButtonPress);
  sendMouse(avatar, QEvent::MouseButtonRelease);
  sendMouse(avatar, QEvent::MouseButtonDblClick);
  sendMouse(avatar, QEvent::MouseButtonRelease);
  ASSERT_EQ(doubled.size(), 1);
  EXPECT_EQ(doubled.at(0).at(0).toString(), QStringLiteral("2"));
  // Waiting past the double-click interval gives a single click left pending by the first release
  // time to show up. Checking at once would pass even if it had not been cancelled.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_TRUE(clicked.isEmpty());
}

TEST_F(RowClicks, AvatarInAChannelReportsAtOnceWithoutPat) {
  show({messageItem(5, MessageItem::KindText, false)}, QStringLiteral("c_7"));
  QSignalSpy clicked(list_.data(), &MessageListView::avatarClicked);
  QSignalSpy doubled(list_.data(), &MessageListView::avatarDoubleClicked);
  QWidget* avatar = part(QStringLiteral("seq:5"), "msgAvatar");
  sendMouse(avatar, QEvent::MouseButtonPress);
  sendMouse(avatar, QEvent::MouseButtonRelease);
  // No waiting here: with no double-click action in a channel, the click has to be out as soon as
  // the release is handled.
  EXPECT_EQ(clicked.size(), 1);
  sendMouse(avatar, QEvent::MouseButtonDblClick);
  EXPECT_TRUE(doubled.isEmpty());
}

TEST_F(RowClicks, AvatarMenuMentionsWithTheNameShownAsWritten) {
  MessageItem item = messageItem(5, MessageItem::KindText, false);
  item.senderName = QStringLiteral("R&D Bot");
  show({item}, QStringLiteral("g_9"));
  list_->canMention = [] { return true; };
  QSignalSpy mention(list_.data(), &MessageListView::mentionRequested);
  QString text;
  // The zero timer puts the steps off until an event loop runs, and the test does not spin one
  // itself after sending the event, so they run in the menu's own loop. Closing the menu there
  // lets sendEvent return, after which the captured text can be read.
  QObject::connect(actions_, &MessageActions::menuAboutToRun, list_, [&](QMenu* menu) {
    QTimer::singleShot(0, menu, [&text, menu] {
      text = menu->actions().first()->text();
      menu->actions().first()->trigger();
      menu->close();
    });
  });
  QWidget* avatar = part(item.key, "msgAvatar");
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), avatar->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(avatar, &event);
  // Qt takes a single & in an action's text as a shortcut mark, so the menu needs it doubled,
  // while the signal below carries the name with one.
  EXPECT_EQ(text, QStringLiteral("@R&&D Bot"));
  ASSERT_EQ(mention.size(), 1);
  EXPECT_EQ(mention.at(0).at(1).toString(), QStringLiteral("R&D Bot"));
}

TEST_F(RowClicks, FileOpensOnceWithinASecondAndFailedStateRetries) {
  MessageItem file = messageItem(5, MessageItem::KindFile, false);
  MessageItem failed = messageItem(0, MessageItem::KindText, true);
  failed.state = MessageItem::StateFailed;
  show({file, failed}, QStringLiteral("s_1_2"));
  QSignalSpy open(list_.data(), &MessageListView::openRequested);
  QWidget* bubble = part(file.key, "bubble");
  sendMouse(bubble, QEvent::MouseButtonRelease);
  // A release alone is enough to open, and this second one falls within the same second, so the
  // count stays at one.
  sendMouse(bubble, QEvent::MouseButtonRelease);
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), file.key);

  QSignalSpy retry(list_.data(), &MessageListView::retryRequested);
  QWidget* state = part(failed.key, "msgState");
  ASSERT_NE(state, nullptr);
  sendMouse(state, QEvent::MouseButtonRelease);
  ASSERT_EQ(retry.size(), 1);
  EXPECT_EQ(retry.at(0).at(0).toString(), failed.key);
}

TEST_F(RowClicks, ClicksWhileSelectingTickInsteadOfOpening) {
  show({messageItem(5, MessageItem::KindFile, false)}, QStringLiteral("s_1_2"));
  QSignalSpy open(list_.data(), &MessageListView::openRequested);
  list_->setSelecting(true, QString());
  QWidget* bubble = part(QStringLiteral("seq:5"), "bubble");
  sendMouse(bubble, QEvent::MouseButtonPress);
  sendMouse(bubble, QEvent::MouseButtonRelease);
  EXPECT_TRUE(open.isEmpty());
  // Press and release together must toggle once. If both did, the tick would be set and taken off
  // again, and the list of keys would be empty.
  EXPECT_EQ(list_->selectedKeys(), QStringList{QStringLiteral("seq:5")});
}

// The post links of a channel come with the counts and the discussion group, after the rows were
// shown: a click on either label asks for its post's comments or discussion, whatever the post
// holds, and never opens the post's file or link.
TEST_F(RowClicks, PostLinksMadeAfterTheRowShowedAskForCommentsAndDiscussion) {
  struct Case {
    int kind;
    const char* label;
  };
  for (const Case c : {Case{MessageItem::KindText, "msgComments"}, Case{MessageItem::KindText, "msgDiscuss"},
                       Case{MessageItem::KindFile, "msgComments"}, Case{MessageItem::KindFile, "msgDiscuss"},
                       Case{MessageItem::KindLink, "msgComments"}, Case{MessageItem::KindLink, "msgDiscuss"}}) {
    SCOPED_TRACE(std::string(c.label) + " on kind " + std::to_string(c.kind));
    list_->setChannelChat(true);
    // The same list serves all six cases, so the discussion setting left on by the case before is
    // turned off here, and the check for a missing label below starts from the same state.
    list_->setDiscussionEnabled(false);
    show({messageItem(7, c.kind, false)}, QStringLiteral("c_9"));
    ASSERT_EQ(part(QStringLiteral("seq:7"), c.label), nullptr);
    list_->setCommentCounts({{7, 3}});
    list_->setDiscussionEnabled(true);
    test::spinEvents();
    auto* label = qobject_cast<QLabel*>(part(QStringLiteral("seq:7"), c.label));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->isVisible());
    QSignalSpy comments(list_.data(), &MessageListView::commentsRequested);
    QSignalSpy discussion(list_.data(), &MessageListView::discussionRequested);
    QSignalSpy open(list_.data(), &MessageListView::openRequested);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    const bool wantsComments = QLatin1String(c.label) == QLatin1String("msgComments");
    EXPECT_EQ(comments.size(), wantsComments ? 1 : 0);
    EXPECT_EQ(discussion.size(), wantsComments ? 0 : 1);
    const QSignalSpy& asked = wantsComments ? comments : discussion;
    // EXPECT_EQ does not stop the test, so a missing signal must not lead to reading the first
    // entry of an empty spy.
    if (!asked.isEmpty()) {
      EXPECT_EQ(asked.at(0).at(0).toULongLong(), 7u);
    }
    // A mouse event that a widget ignores travels up to its parent in Qt, so this catches a label
    // click that also reaches the post behind it.
    EXPECT_TRUE(open.isEmpty());
  }
}

}  // namespace
}  // namespace pellumo::desktop
