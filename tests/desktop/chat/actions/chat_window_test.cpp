// The separate chat window: size restore, keep on top, header double-click, close shortcut.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/panel/chat_panel.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

// The window size is kept in QSettings, which outlives both the window and the test. Removing it
// before and after each test keeps a size left by one from changing the starting size in another.
class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    QSettings().remove(QStringLiteral("chatWindow/size"));
  }
  void TearDown() override { QSettings().remove(QStringLiteral("chatWindow/size")); }
};

TEST_F(ChatWindowTest, SizeIsRememberedAndKeptAboveTheMinimum) {
  // On the heap because the window deletes itself when closed; the QPointer below proves that it
  // did.
  auto* first = new ChatWindow(QStringLiteral("s_1_2"), QStringLiteral("Alice"), test::englishTexts());
  // With no stored size the window opens at 380 by 480.
  EXPECT_EQ(first->size(), QSize(380, 480));
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Alice"));
  EXPECT_EQ(first->panel()->title(), QStringLiteral("Alice"));
  first->show();
  first->resize(600, 700);
  QPointer<ChatWindow> guard(first);
  first->close();
  // The deletion comes through the event loop after close, so the events must run before the
  // pointer is checked.
  test::spinEvents();
  EXPECT_TRUE(guard.isNull());
  ChatWindow second(QStringLiteral("s_1_2"), QStringLiteral("Alice"), test::englishTexts());
  EXPECT_EQ(second.size(), QSize(600, 700));

  // Width and height are bounded separately: the stored 200 is raised to the minimum of 380, while
  // 900 is kept.
  QSettings().setValue(QStringLiteral("chatWindow/size"), QSize(200, 900));
  ChatWindow third(QStringLiteral("s_1_2"), QStringLiteral("Alice"), test::englishTexts());
  EXPECT_EQ(third.size(), QSize(380, 900));
}

TEST_F(ChatWindowTest, WindowTitleIsTheHeadersBoundedPrefixOfTheName) {
  // A name of 1,048,576 characters. The window title has to be cut below 1024 and still be the
  // same text as the panel's title.
  const QString name(1024 * 1024, u'n');
  ChatWindow window(QStringLiteral("g_1"), name, test::englishTexts());
  EXPECT_FALSE(window.windowTitle().isEmpty());
  EXPECT_LT(window.windowTitle().size(), 1024);
  EXPECT_EQ(window.windowTitle(), window.panel()->title());
  // This name differs only in its last character, far beyond the cut, and the two titles must
  // still agree.
  window.setTitle(name + u'!');
  EXPECT_EQ(window.windowTitle(), window.panel()->title());
  window.setTitle(QStringLiteral("Team"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Team"));
}

TEST_F(ChatWindowTest, PinKeepsTheWindowOnTopAndChangesItsTooltip) {
  ChatWindow window(QStringLiteral("s_1_2"), QStringLiteral("Alice"), test::englishTexts());
  // Shown first because Qt hides a visible window when its flags change; the visibility check
  // after the click makes sure that it was shown again.
  window.show();
  test::spinEvents();
  QPushButton* pin = window.pinButton();
  ASSERT_NE(pin, nullptr);
  EXPECT_TRUE(pin->isVisible());
  // The tooltip names what the next click will do, so it changes with the pinned state.
  EXPECT_EQ(pin->toolTip(), QStringLiteral("Keep on Top"));
  pin->click();
  EXPECT_TRUE(window.isPinned());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(pin->toolTip(), QStringLiteral("Stop Keeping on Top"));
  pin->click();
  EXPECT_FALSE(window.isPinned());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(pin->toolTip(), QStringLiteral("Keep on Top"));
}

TEST_F(ChatWindowTest, HeaderDoubleClickMaximisesOnlyOnItsEmptyArea) {
  ChatWindow window(QStringLiteral("s_1_2"), QStringLiteral("Alice"), test::englishTexts());
  window.show();
  test::spinEvents();
  auto* header = window.panel()->findChild<QWidget*>(QStringLiteral("chatHeader"));
  ASSERT_NE(header, nullptr);
  QPoint empty;
  // Looks from the middle to the right for the first spot at half height that no child widget
  // covers. The search starts at half the width, so a spot it finds cannot be mistaken for the
  // null point 0, 0.
  for (int x = header->width() / 2; x < header->width(); ++x)
    if (!header->childAt(QPoint(x, header->height() / 2))) {
      empty = QPoint(x, header->height() / 2);
      break;
    }
  ASSERT_FALSE(empty.isNull());
  QTest::mouseDClick(header, Qt::LeftButton, Qt::NoModifier, empty);
  test::spinEvents();
  EXPECT_TRUE(window.isMaximized());
  // The same header position is used again, so it has to be free of child widgets at the maximised
  // width too.
  QTest::mouseDClick(header, Qt::LeftButton, Qt::NoModifier, empty);
  test::spinEvents();
  EXPECT_FALSE(window.isMaximized());
}

TEST_F(ChatWindowTest, ShortDragNeitherMovesNorConsumes) {
  ChatWindow window(QStringLiteral("s_1_2"), QStringLiteral("Alice"), test::englishTexts());
  window.show();
  test::spinEvents();
  auto* header = window.panel()->findChild<QWidget*>(QStringLiteral("chatHeader"));
  const QPoint before = window.pos();
  const QPoint at(header->width() - 150, header->height() / 2);
  QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, at);
  // One pixel is too short to count as a drag. A move event reports no button of its own and lists
  // the held left button separately.
  QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(1, 0)), header->mapToGlobal(QPointF(at + QPoint(1, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // The filter is called through QObject, where it is public whatever access the window gives its
  // override. False means that the event goes on to the header.
  EXPECT_FALSE(static_cast<QObject&>(window).eventFilter(header, &move));
  EXPECT_EQ(window.pos(), before);
  QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace
}  // namespace pellumo::desktop

#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/actions/notice_bar.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/actions/selection_bar.h"

namespace pellumo::desktop {
namespace {

// The constructor alone must have put the parts into the panel, as the test installs nothing
// before looking them up.
TEST_F(ChatWindowTest, ItsPanelCarriesTheActingPartsOnce) {
  ChatWindow window(QStringLiteral("g_9"), QStringLiteral("Team"), test::englishTexts());
  const ChatPanelParts parts = chatPanelParts(window.panel());
  EXPECT_NE(parts.actions, nullptr);
  EXPECT_NE(parts.selectionBar, nullptr);
  EXPECT_NE(parts.noticeBar, nullptr);
  EXPECT_NE(parts.pinBar, nullptr);
  EXPECT_NE(parts.voiceInput, nullptr);
  // Installing again has to hand back the parts already there; a second set would put another pin
  // bar into the same panel.
  const ChatPanelParts again = installChatPanelParts(test::englishTexts(), window.panel());
  EXPECT_EQ(again.pinBar, parts.pinBar);
  EXPECT_EQ(window.panel()->findChildren<PinBar*>().size(), 1);
  // Both bars exist from the start but stay hidden while there are no pins and no notice.
  EXPECT_TRUE(parts.pinBar->isHidden());
  EXPECT_TRUE(parts.noticeBar->isHidden());
}

}  // namespace
}  // namespace pellumo::desktop
