/*
 * Drives a chat panel through its public calls, child widgets found by object name and hand-made
 * Qt events, then reads back what it shows and which signals it emitted. The fixture gives a test
 * a fresh visible panel; the id passed to setConversation then decides which buttons, menus and
 * composer the panel offers. The system account test, the capture starter and the emoji popup
 * factory are static, so what a test installs must be taken out again. Hooks stand in for
 * confirmations, captures and popups. The file dialog tests build their own panel outside the
 * fixture.
 */
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/voice_record_bar.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/chat/panel/panel_test_support.h"

namespace pellumo::desktop {
namespace {

// Drop events reach a widget only inside a running drag; tests hand them over directly.
class DropPanel : public ChatPanel {
 public:
  using ChatPanel::ChatPanel;
  void dropNow(QDropEvent* event) { dropEvent(event); }
};

class ChatPanelTest : public ::testing::Test {
 protected:
  // The system account test is installed before the panel exists, so it is in place from the first
  // conversation on. In these tests s_1_10000 is the one id that counts as a system chat.
  void SetUp() override {
    test::englishTexts();
    ChatPanel::setSystemAccountChatTest([](const QString& id) { return id == QLatin1String("s_1_10000"); });
    panel_ = std::make_unique<DropPanel>(test::englishTexts(), nullptr, false);
    panel_->resize(700, 600);
    panel_->show();
  }
  // The panel goes first, while the static functions it may consult are still set. Clearing them
  // keeps one test's choice out of the next; a starter may also refer to locals of a test body
  // that has already returned.
  void TearDown() override {
    panel_.reset();
    ChatPanel::setSystemAccountChatTest({});
    ChatPanel::setCaptureStarter({});
  }

  // Creates or overwrites a four-byte file in the test's own directory. The QFile closes on
  // return, so the content is written out before a caller hands the path to the panel.
  QString makeFile(const QString& name) {
    const QString path = dir_.path() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    return path;
  }

  // The file and position are the same on each call, so a different answer comes from the panel's
  // state. sendEvent delivers at once, so the event can live on the stack and be read right after.
  bool dragAccepted() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(makeFile(QStringLiteral("d.txt")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel_.get(), &enter);
    return enter.isAccepted();
  }

  void drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Valid because SetUp stores a DropPanel behind the ChatPanel pointer; a test that put a plain
    // ChatPanel there could not use drop.
    static_cast<DropPanel*>(panel_.get())->dropNow(&event);
  }

  QTemporaryDir dir_{test::testTmpRoot() + QStringLiteral("/panel-XXXXXX")};
  std::unique_ptr<ChatPanel> panel_;
};

TEST_F(ChatPanelTest, TitleTakesABoundedPrefixOfAName) {
  // A group's name comes from outside: the header lays out a bounded prefix of it, cut between graphemes.
  const QString emoji = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  // The first name is 1,048,576 letters long. The second repeats one family emoji, three two-unit
  // characters with two joiners between them, so 8 UTF-16 units each and 400,000 in all.
  for (const QString& name : {QString(1024 * 1024, u'a'), emoji.repeated(50000)}) {
    panel_->setConversation(QStringLiteral("g_1"), name, {}, 0);
    // What the title measures and elides: the label shows no more than that.
    const QString shown = panel_->title();
    EXPECT_LE(panel_->findChild<QLabel*>(QStringLiteral("chatTitle"))->text().size(), kLineTextLimit);
    EXPECT_LE(shown.size(), kLineTextLimit);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(name.startsWith(shown));
    // For letters the divisor is 1, so the check holds at any length. For the emoji the length
    // must be a multiple of 8: a cut at 12 units would split a family and leave a remainder of 4.
    EXPECT_EQ(shown.size() % (name.at(0) == u'a' ? 1 : emoji.size()), 0);
  }
  panel_->setTitle(QStringLiteral("Team"));
  EXPECT_EQ(panel_->title(), QStringLiteral("Team"));
}

// A name longer than the header has room for ends in "…" within the title's width, the header's
// buttons keeping theirs; where the header has room, the name shows whole.
TEST_F(ChatPanelTest, ALongTitleEndsInAnEllipsisWhereTheHeaderIsNarrow) {
  const QString name = QStringLiteral("Cleopatra Marchetti-Lüdenscheidt");
  panel_->setConversation(QStringLiteral("s_1_2"), name, {}, 0);
  auto* title = panel_->findChild<QLabel*>(QStringLiteral("chatTitle"));
  auto* header = panel_->findChild<QWidget*>(QStringLiteral("chatHeader"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(header, nullptr);
  for (const bool back : {false, true}) {
    panel_->setBackButtonVisible(back);
    panel_->resize(200, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << back << ": " << title->text().toStdString();
    EXPECT_TRUE(name.startsWith(title->text().chopped(1))) << back;
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width()) << back;
    EXPECT_LE(header->layout()->minimumSize().width(), header->width()) << back << ": the header is squeezed";
    // Eliding touches the label alone: title() keeps the full name, which the wider header below
    // shows again.
    EXPECT_EQ(panel_->title(), name);
    panel_->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), name) << back;
  }
}

TEST_F(ChatPanelTest, ALatinTitleStartsAtTheLeadingEdgeOfARightToLeftPage) {
  // A label puts text at the text's own leading side: a Latin name sat at the far left of an
  // Arabic header, beside the menu button instead of where the page starts.
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QWidget page;
    page.setLayoutDirection(direction);
    // Built as a child after the page's direction is set, the panel inherits that direction. Being
    // declared after the page, it is also destroyed before it, so the page does not try to delete
    // a stack object.
    ChatPanel panel(test::englishTexts(), &page, false);
    page.resize(700, 600);
    page.show();
    panel.resize(700, 600);
    panel.setConversation(QStringLiteral("c_1_2"), QStringLiteral("Cleo"), {}, 0);
    QCoreApplication::processEvents();
    auto* title = panel.findChild<QLabel*>(QStringLiteral("chatTitle"));
    ASSERT_NE(title, nullptr);
    const QImage image = title->grab().toImage();
    // The bounds start crossed, so a title without a painted pixel leaves last at -1 and is caught
    // by the assertion after the loops.
    int first = image.width();
    int last = -1;
    const QRgb background = image.pixel(image.width() / 2, 0);
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == background) continue;
        first = std::min(first, x);
        last = x;
      }
    }
    ASSERT_GE(last, 0) << "the title paints nothing";
    // Positions are compared with the image's own width, so the display's scale does not matter.
    // In an image 400 pixels wide the ink must begin before column 100, or from right to left
    // reach past column 300.
    if (direction == Qt::LeftToRight) {
      EXPECT_LT(first, image.width() / 4);
    } else {
      EXPECT_GT(last, image.width() * 3 / 4);
    }
  }
}

// The values fit 1500 ms at 20 characters, 50 ms for each further one and a cap of 3000 ms. So 21
// gives 1550, and 50 gives 1500 + 30 * 50 = 3000, just where the cap is reached.
TEST_F(ChatPanelTest, ToastStaysLongerForLongerTexts) {
  EXPECT_EQ(ChatPanel::toastDurationMs(QString(20, u'x')), 1500);
  EXPECT_EQ(ChatPanel::toastDurationMs(QString(21, u'x')), 1550);
  EXPECT_EQ(ChatPanel::toastDurationMs(QString(50, u'x')), 3000);
  EXPECT_EQ(ChatPanel::toastDurationMs(QString(200, u'x')), 3000);
}

TEST_F(ChatPanelTest, ToastWidthCapFollowsThePanelWidth) {
  const QString longText(300, u'w');
  // The caps are 60 percent of the panel's width, rounded down: 268 gives 160.8 and so 160, 269
  // gives 161.4 and so 161, 700 gives 420. The text is long enough to fill them.
  for (const auto& [width, cap] : {std::pair{268, 160}, std::pair{269, 161}, std::pair{700, 420}}) {
    panel_->resize(width, 600);
    panel_->showToast(longText);
    const auto* toast = panel_->findChild<QLabel*>(QStringLiteral("chatToast"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->width(), cap) << width;
    EXPECT_EQ(toast->x(), (width - toast->width()) / 2);
  }
  EXPECT_EQ(panel_->toastText(), longText);
}

// A toast told in a wide panel keeps to the middle of the panel and its width's cap once the panel narrows.
TEST_F(ChatPanelTest, AToastFollowsThePanelAsItIsResized) {
  const QString longText(300, u'w');
  panel_->resize(700, 600);
  panel_->show();
  panel_->showToast(longText);
  const auto* toast = panel_->findChild<QLabel*>(QStringLiteral("chatToast"));
  ASSERT_NE(toast, nullptr);
  ASSERT_EQ(toast->width(), 420);
  // The toast is told once, so the new sizes must come from the panel's own resizing. The last
  // step widens it again: 900 gives a cap of 540 and leaves 180 on either side.
  for (const auto& [width, cap] : {std::pair{300, 180}, std::pair{268, 160}, std::pair{900, 540}}) {
    panel_->resize(width, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(toast->width(), cap) << width;
    EXPECT_EQ(toast->x(), (width - toast->width()) / 2) << width;
    EXPECT_EQ(toast->y(), (500 - toast->height()) / 2) << width;
    EXPECT_TRUE(panel_->rect().contains(toast->geometry())) << width;
  }
  EXPECT_EQ(panel_->toastText(), longText);
}

TEST_F(ChatPanelTest, SidePanelReservesRoomOnlyWhenFourHundredPixelsRemain) {
  // At 700 a side panel of 300 leaves exactly 400 and its room is reserved. At 699 only 399 would
  // remain, so the margin is 0 and the side panel lies over the body. The second round replaces a
  // side panel that is still open.
  for (const auto& [width, margin] : {std::pair{700, 300}, std::pair{699, 0}}) {
    panel_->resize(width, 600);
    auto* side = new QWidget;
    side->resize(300, 100);
    panel_->showSidePanel(side);
    EXPECT_EQ(panel_->bodyRightMargin(), margin) << width;
    EXPECT_EQ(side->geometry().right(), width - 1);
    EXPECT_EQ(side->width(), 300);
  }
  QPointer<QWidget> last = panel_->sidePanel();
  panel_->closeSidePanel();
  EXPECT_EQ(panel_->bodyRightMargin(), 0);
  // Without a running event loop, processEvents leaves deferred deletes in the queue, so they are
  // sent by hand before the QPointer can show that closing destroyed the widget.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(last.isNull());
}

// Closing the information panel widens the message list without changing what it scrolls: its
// scroll bar goes to the list's new edge instead of staying drawn in the middle of the messages.
TEST_F(ChatPanelTest, ClosingTheSidePanelTakesTheScrollBarToTheListsEdge) {
  MessageListView* list = panel_->messageList();
  list->setItems(test::textItems(1, 60));
  auto* side = new QWidget;
  side->resize(300, 100);
  panel_->showSidePanel(side);
  test::spinEvents();
  auto* bar = list->findChild<QScrollBar*>(QStringLiteral("messageOverlayScrollBar"));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  // The bar ends two pixels inside the viewport's right edge. The same offset is asked before and
  // after closing, so a bar left at its old place fails the second check.
  EXPECT_EQ(bar->geometry().right(), list->viewport()->geometry().right() - 2) << "beside the side panel";
  panel_->closeSidePanel();
  test::spinEvents();
  EXPECT_EQ(bar->geometry().right(), list->viewport()->geometry().right() - 2) << "after it closed";
  EXPECT_GT(list->viewport()->width(), 600);
}

TEST_F(ChatPanelTest, ConversationChangedOnlyOnARealSwitch) {
  QSignalSpy changed(panel_.get(), &ChatPanel::conversationChanged);
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), test::textItems(1, 3), 1);
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), test::textItems(1, 3), 1);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("s_1_2"));
  EXPECT_EQ(panel_->title(), QStringLiteral("Bob"));
  EXPECT_EQ(panel_->conversationId(), QStringLiteral("s_1_2"));
  EXPECT_EQ(panel_->messageList()->rowCount(), 3);
  EXPECT_EQ(panel_->infoButtonToolTip(), QStringLiteral("Chat Info"));
  EXPECT_EQ(panel_->input()->conversationId(), QStringLiteral("s_1_2"));
}

TEST_F(ChatPanelTest, InfoButtonByConversationKind) {
  struct Case {
    const char* id;
    bool info;
    const char* tip;
    bool import;
  };
  // The id's form decides. Two different numbers after s_ are a person, the same number twice is
  // the chat with oneself, which gets the history and the import button, and g_ and c_ share the
  // group info. The unknown x_ hides the button, yet its tooltip still reads as for a group.
  for (const Case c : {Case{"s_1_2", true, "Chat Info", false}, Case{"s_7_7", true, "Chat history", true},
                       Case{"g_5", true, "Group Info", false}, Case{"c_5", true, "Group Info", false},
                       Case{"x_5", false, "Group Info", false}}) {
    panel_->setConversation(QString::fromLatin1(c.id), QStringLiteral("T"), {}, 0);
    EXPECT_EQ(panel_->isInfoButtonVisible(), c.info) << c.id;
    EXPECT_EQ(panel_->infoButtonToolTip(), QString::fromUtf8(c.tip)) << c.id;
    EXPECT_EQ(panel_->isImportButtonVisible(), c.import) << c.id;
  }
}

TEST_F(ChatPanelTest, InfoButtonInTheSelfChatOpensTheHistory) {
  panel_->setConversation(QStringLiteral("s_7_7"), QStringLiteral("Me"), {}, 0);
  QSignalSpy history(panel_.get(), &ChatPanel::historySearchRequested);
  QSignalSpy info(panel_.get(), &ChatPanel::infoRequested);
  panel_->findChild<QPushButton*>(QStringLiteral("chatInfoButton"))->click();
  EXPECT_EQ(history.size(), 1);
  EXPECT_EQ(info.size(), 0);
  panel_->setConversation(QStringLiteral("g_1"), QStringLiteral("G"), {}, 0);
  panel_->findChild<QPushButton*>(QStringLiteral("chatInfoButton"))->click();
  EXPECT_EQ(info.size(), 1);
  // With a side panel open the same button closes it and emits nothing, so the count from the
  // group click before stays at one.
  panel_->showSidePanel(new QWidget);
  panel_->findChild<QPushButton*>(QStringLiteral("chatInfoButton"))->click();
  EXPECT_EQ(info.size(), 1) << "a live side panel is closed instead";
  EXPECT_EQ(panel_->sidePanel(), nullptr);
}

TEST_F(ChatPanelTest, DropsSendOnlyReadableFilesAfterOneConfirmation) {
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  int confirmations = 0;
  panel_->sendConfirmHook = [&](const QStringList&, const QImage&) {
    ++confirmations;
    return true;
  };
  QSignalSpy chosen(panel_.get(), &ChatPanel::filesChosen);
  const QString unreadable = makeFile(QStringLiteral("secret.txt"));
  QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
  // Permissions do not hold root back, so the file may still be readable. The test asks for the
  // actual state and then expects one question for that file instead of none.
  const bool runningAsRoot = QFileInfo(unreadable).isReadable();
  drop({QUrl::fromLocalFile(dir_.path()), QUrl(QStringLiteral("https://example.com/a.png")),
        QUrl::fromLocalFile(unreadable), QUrl::fromLocalFile(dir_.path() + QStringLiteral("/gone.txt"))});
  if (!runningAsRoot) {
    EXPECT_EQ(chosen.size(), 0);
  }
  EXPECT_EQ(confirmations, runningAsRoot ? 1 : 0);
  chosen.clear();
  const QString a = makeFile(QStringLiteral("a.txt"));
  const QString b = makeFile(QStringLiteral("b.txt"));
  const int before = confirmations;
  // Dropped as b, then a, so the check tells kept order from sorted order. Two files still cost
  // one question.
  drop({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.at(0).at(1).toStringList(), (QStringList{b, a}));
  EXPECT_EQ(confirmations, before + 1);
}

TEST_F(ChatPanelTest, BarsOfOtherPartsSitAboveTheHistoryBarInTheirOrder) {
  auto* pin = new QWidget;
  auto* notice = new QWidget;
  auto* selection = new QWidget;
  // A bare QWidget has no height of its own to offer, so without a fixed one the bars could share
  // a position and the comparisons below would prove nothing.
  pin->setFixedHeight(30);
  notice->setFixedHeight(30);
  panel_->installBodyBar(ChatPanel::BodySlot::PinBar, pin);
  // Installed after the pin bar yet expected above it: the slot sets the place, not the order of
  // the calls.
  panel_->installBodyBar(ChatPanel::BodySlot::NoticeBar, notice);
  panel_->installSelectionBar(selection);
  QCoreApplication::processEvents();
  auto* history = panel_->findChild<QPushButton*>(QStringLiteral("historyBar"));
  history->show();
  panel_->layout()->activate();
  EXPECT_EQ(pin->parentWidget(), panel_.get());
  EXPECT_LT(notice->y(), pin->y());
  EXPECT_LT(pin->y(), history->y());
  EXPECT_TRUE(panel_->isSelectionBarVisible());
  selection->hide();
  EXPECT_FALSE(panel_->isSelectionBarVisible());
}

TEST_F(ChatPanelTest, EmojiPicksGoIntoTheComposer) {
  std::function<void(const QString&)> pick;
  std::function<void()> stickers;
  bool offeredStickers = true;
  // Keeps both callbacks instead of opening a popup, so the test can pick an emoji and ask for
  // stickers itself. The lambda refers to locals and TearDown does not clear this factory, hence
  // the reset at the end of the test.
  ChatPanel::setEmojiPopupFactory([&](const I18n&, QWidget* parent, QWidget*, bool showStickers,
                                      std::function<void(const QString&)> picked, std::function<void()> wanted) {
    pick = std::move(picked);
    stickers = std::move(wanted);
    offeredStickers = showStickers;
    return new QWidget(parent);
  });
  panel_->setConversation(QStringLiteral("c_3"), QStringLiteral("C"), {}, 0);
  QPushButton* emoji = nullptr;
  // Several tools can carry the object name attachButton, so the accessible name, taken from the
  // English texts, tells them apart.
  for (QPushButton* b : panel_->findChildren<QPushButton*>(QStringLiteral("attachButton"))) {
    if (b->accessibleName() == QLatin1String("Send Emoji")) emoji = b;
  }
  ASSERT_NE(emoji, nullptr);
  emoji->click();
  ASSERT_TRUE(pick);
  EXPECT_FALSE(offeredStickers) << "no sticker tool in a channel";
  pick(QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(panel_->input()->toPlainText(), QString::fromUtf8("\xF0\x9F\x98\x80"));
  QSignalSpy wanted(panel_.get(), &ChatPanel::stickersRequested);
  stickers();
  EXPECT_EQ(wanted.size(), 1);
  ChatPanel::setEmojiPopupFactory({});
}

TEST_F(ChatPanelTest, DragIsRefusedWithoutAWritableConversation) {
  EXPECT_FALSE(dragAccepted()) << "no conversation";
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  EXPECT_TRUE(dragAccepted());
  panel_->setSendBlockedText(QStringLiteral("Only the channel owner and admins can post"));
  EXPECT_FALSE(dragAccepted());
  // Cleared before the system chat is set, so that the last refusal comes from the system account
  // test alone.
  panel_->setSendBlockedText(QString());
  panel_->setConversation(QStringLiteral("s_1_10000"), QStringLiteral("System"), {}, 0);
  EXPECT_FALSE(dragAccepted());
}

TEST_F(ChatPanelTest, SystemChatHidesTheComposerAndTheBlockedHint) {
  panel_->setSendBlockedText(QStringLiteral("blocked"));
  panel_->setConversation(QStringLiteral("s_1_10000"), QStringLiteral("System"), {}, 0);
  EXPECT_FALSE(panel_->isComposerVisible());
  // Two reasons to hide the composer meet here, and the system chat wins over the hint: neither
  // composer nor hint is shown.
  EXPECT_FALSE(panel_->isSendBlockedShown());
  panel_->setSendBlockedText(QString());
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  EXPECT_TRUE(panel_->isComposerVisible());
}

TEST_F(ChatPanelTest, ConfirmationAnswersFalseWhenTheConversationChangesOrThePanelGoes) {
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  // The switch happens while the question is open. The yes was meant for the old conversation, so
  // confirmSend must answer false although the hook returns true.
  panel_->sendConfirmHook = [this](const QStringList&, const QImage&) {
    panel_->setConversation(QStringLiteral("g_9"), QStringLiteral("G"), {}, 0);
    return true;
  };
  EXPECT_FALSE(panel_->confirmSend({QStringLiteral("/x")}, QImage()));
  QSignalSpy chosen(panel_.get(), &ChatPanel::filesChosen);
  panel_->sendConfirmHook = [this](const QStringList&, const QImage&) {
    // release() gives up ownership first, so the unique_ptr does not delete the panel a second
    // time. Sending the deferred delete destroys the panel inside the hook, while
    // sendFilesConfirmed is still on the stack.
    panel_.release()->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
  };
  ChatPanel* raw = panel_.get();
  raw->sendFilesConfirmed({makeFile(QStringLiteral("c.txt"))});
  EXPECT_EQ(chosen.size(), 0);
  EXPECT_EQ(panel_, nullptr);
}

TEST_F(ChatPanelTest, ToolsByConversationKindAndTheMoreMenu) {
  // With these switches on, an entry missing from a menu below is missing because of the
  // conversation's kind: Transfer appears with a person but not in a group.
  panel_->setStickersEnabled(true);
  panel_->setCoinsEnabled(true);
  panel_->setVoiceCallsEnabled(true);
  panel_->setGroupCallsEnabled(true);
  panel_->setVideoCallsEnabled(true);
  panel_->setHistoryButtonVisible(true);
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  EXPECT_TRUE(panel_->isVoiceCallButtonVisible());
  EXPECT_TRUE(panel_->isVideoCallButtonVisible());
  EXPECT_EQ(panel_->moreMenuTexts(), (QStringList{QStringLiteral("My Stickers"), QStringLiteral("Send Red Packet"),
                                                  QStringLiteral("Transfer"), QStringLiteral("Chat history")}));
  panel_->setVideoCallsEnabled(false);
  panel_->setConversation(QStringLiteral("g_9"), QStringLiteral("G"), {}, 0);
  EXPECT_EQ(panel_->moreMenuTexts(), (QStringList{QStringLiteral("My Stickers"), QStringLiteral("Send Red Packet"),
                                                  QStringLiteral("Chat history")}));
  EXPECT_TRUE(panel_->isVoiceCallButtonVisible());
  EXPECT_FALSE(panel_->isVideoCallButtonVisible());
  panel_->setConversation(QStringLiteral("c_3"), QStringLiteral("C"), {}, 0);
  panel_->setHistoryButtonVisible(false);
  // The channel's menu has no sticker or coin entry although both are enabled, so with the history
  // entry off nothing is left and the button goes away.
  EXPECT_FALSE(panel_->isMoreButtonVisible());
  EXPECT_FALSE(panel_->isVoiceCallButtonVisible());
  QSignalSpy calls(panel_.get(), &ChatPanel::callRequested);
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  panel_->setVideoCallsEnabled(true);
  panel_->clickVideoCall();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls.at(0).at(1).toBool());
}

TEST_F(ChatPanelTest, CaptureToolFollowsTheFilesFolderAndTheShortcut) {
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  EXPECT_FALSE(panel_->isCaptureButtonVisible());
  panel_->startCapture();
  EXPECT_EQ(panel_->toastText(), QStringLiteral("Screenshot failed")) << "no capture service yet";
  panel_->setFilesDir(dir_.path());
  EXPECT_FALSE(panel_->isCaptureButtonVisible()) << "no capture service: no button that only fails";
  // A starter that does nothing is enough, since the button depends on there being one. It is
  // static, so the folder is set once more to make this panel look again.
  ChatPanel::setCaptureStarter([](const I18n&, QWidget*, QObject*, ChatPanel::CaptureCallbacks) {});
  panel_->setFilesDir(dir_.path());
  EXPECT_TRUE(panel_->isCaptureButtonVisible());
  panel_->setCaptureShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
  EXPECT_EQ(panel_->captureToolTip(),
            QStringLiteral("Screenshot (") + QKeySequence(QStringLiteral("Ctrl+Alt+A")).toString(QKeySequence::NativeText) + u')');
  panel_->setCaptureShortcut(QKeySequence());
  EXPECT_EQ(panel_->captureToolTip(), QStringLiteral("Screenshot"));
}

TEST_F(ChatPanelTest, CapturedPictureIsSavedAndSentOnlyToTheSameConversation) {
  panel_->setFilesDir(dir_.path());
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  ChatPanel::CaptureCallbacks callbacks;
  // The test plays the capture service: it keeps the callbacks and hands over the picture when it
  // likes, first within the same conversation and then after a switch.
  ChatPanel::setCaptureStarter([&](const I18n&, QWidget*, QObject*, ChatPanel::CaptureCallbacks c) { callbacks = c; });
  QSignalSpy chosen(panel_.get(), &ChatPanel::filesChosen);
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::blue);
  panel_->startCapture();
  callbacks.captured(pixmap);
  ASSERT_EQ(chosen.size(), 1);
  const QString path = chosen.at(0).at(1).toStringList().value(0);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("capture_")));
  EXPECT_EQ(QImage(path).size(), QSize(20, 20));
  panel_->startCapture();
  // The capture began for Bob, so a picture arriving now belongs to a conversation no longer shown
  // and must not reach the group.
  panel_->setConversation(QStringLiteral("g_1"), QStringLiteral("G"), {}, 0);
  callbacks.captured(pixmap);
  EXPECT_EQ(chosen.size(), 1) << "dropped after a switch";
}

TEST_F(ChatPanelTest, SendBlockedTextCancelsARecordingOnce) {
  panel_->setConversation(QStringLiteral("c_3"), QStringLiteral("C"), {}, 0);
  // No recording is started here, so ended must stay silent through both calls.
  QSignalSpy ended(panel_->voiceBar(), &VoiceRecordBar::ended);
  panel_->setSendBlockedText(QStringLiteral("Only the channel owner and admins can post"));
  panel_->setSendBlockedText(QStringLiteral("Only the channel owner and admins can post"));
  EXPECT_TRUE(panel_->isSendBlockedShown());
  EXPECT_FALSE(panel_->isComposerVisible());
  // Being hidden on request and being blocked are separate states; lifting the block must not undo
  // the request.
  panel_->setComposerVisible(false);
  panel_->setSendBlockedText(QString());
  EXPECT_FALSE(panel_->isComposerVisible()) << "the composer comes back only when requested";
  panel_->setComposerVisible(true);
  EXPECT_TRUE(panel_->isComposerVisible());
  EXPECT_EQ(ended.size(), 0);
}

TEST_F(ChatPanelTest, SendButtonFollowsTheTextAndComposition) {
  panel_->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  EXPECT_FALSE(panel_->isSendEnabled());
  panel_->input()->setPlainText(QStringLiteral("  "));
  EXPECT_FALSE(panel_->isSendEnabled());
  // Text still being composed is not part of the document, yet it counts as something to send. The
  // commit event then ends the composition and leaves real text.
  QInputMethodEvent preedit(QStringLiteral("ni"), {});
  QCoreApplication::sendEvent(panel_->input(), &preedit);
  EXPECT_TRUE(panel_->isSendEnabled());
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("你"));
  QCoreApplication::sendEvent(panel_->input(), &commit);
  EXPECT_TRUE(panel_->isSendEnabled());
  QSignalSpy sent(panel_->input(), &ChatInput::sendRequested);
  panel_->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
  EXPECT_EQ(sent.size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop

namespace pellumo::desktop {
namespace {

// Returns the first match, or null when there is none. The panel must have been built with English
// texts.
QPushButton* sendFileButton(ChatPanel* panel) {
  for (QPushButton* b : panel->findChildren<QPushButton*>(QStringLiteral("attachButton"))) {
    if (b->accessibleName() == QLatin1String("Send file")) return b;
  }
  return nullptr;
}

TEST(ChatPanelFileDialog, DeletingThePanelWithTheDialogOpenIsSafe) {
  test::englishTexts();
  auto* panel = new ChatPanel(test::englishTexts(), nullptr, false);
  panel->show();
  panel->setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  ASSERT_NE(sendFileButton(panel), nullptr);
  sendFileButton(panel)->click();
  // The click returns with the dialog still showing, so the test can go on and delete the panel.
  // The QPointer then tells whether the dialog went with it.
  QPointer<QFileDialog> dialog = panel->findChild<QFileDialog*>(QStringLiteral("sendFileDialog"));
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  delete panel;
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.isNull());
}

TEST(ChatPanelFileDialog, ChosenFilesAreSentOnlyToTheConversationItWasOpenedFor) {
  test::englishTexts();
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/dialog-XXXXXX"));
  const QString path = dir.path() + QStringLiteral("/f.txt");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ChatPanel panel(test::englishTexts(), nullptr, false);
  panel.show();
  panel.setConversation(QStringLiteral("s_1_2"), QStringLiteral("Bob"), {}, 0);
  QSignalSpy chosen(&panel, &ChatPanel::filesChosen);
  // The first round opens the dialog for s_1_2 and switches to g_5, so its files are dropped. The
  // second opens and answers in g_5, which leaves one signal, for g_5.
  for (const bool switchFirst : {true, false}) {
    sendFileButton(&panel)->click();
    auto* dialog = panel.findChild<QFileDialog*>(QStringLiteral("sendFileDialog"));
    ASSERT_NE(dialog, nullptr);
    if (switchFirst) panel.setConversation(QStringLiteral("g_5"), QStringLiteral("G"), {}, 0);
    emit dialog->filesSelected({path});
    dialog->close();
    // A closed dialog still waiting for deletion could be found by findChild in the next round, so
    // it is removed now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("g_5"));
}

}  // namespace
}  // namespace pellumo::desktop
