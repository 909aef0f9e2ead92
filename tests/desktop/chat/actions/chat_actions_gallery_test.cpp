// Pictures of the message menus, the selection bar, the one-to-one info panel and the pin and
// notice bars, light and dark, into <build>/gallery/.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QSettings>

#include "desktop/chat/actions/message_actions.h"
#include "desktop/chat/actions/notice_bar.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/actions/private_info_panel.h"
#include "desktop/chat/actions/selection_bar.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/chat/actions/actions_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

using test::messageItem;

// Each test runs once light and once dark; the parameter is true for dark and also picks the _dark
// or _light ending of the menu pictures.
class ChatActionsGallery : public ::testing::TestWithParam<bool> {
 protected:
  // The theme is applied before a test builds its widgets, so they are created with the right
  // colours.
  void SetUp() override {
    test::englishTexts();
    dark_ = GetParam();
    theme_.apply(dark_);
  }
  void TearDown() override {
    test::GalleryTheme::restore();
  }

  // Builds a panel with four text messages, seq 100 to 103, one minute apart. Those at odd
  // positions are the user's own, so seq:101 and seq:103 are mine and seq:100 and seq:102 are the
  // other person's. The tests below pick messages by these keys.
  std::unique_ptr<ChatPanel> makePanel(const QString& conv, const QString& title) {
    auto panel = std::make_unique<ChatPanel>(test::englishTexts(), nullptr, false);
    // Answers a request for older messages at once with an empty page, as no server is there to do
    // it. The raw pointer stays valid when the unique_ptr is returned, and the connection ends
    // with the panel.
    QObject::connect(panel.get(), &ChatPanel::olderRequested, panel.get(),
                     [p = panel.get()](const QString& c, qulonglong seq) { p->prependHistory(c, {}, seq, false); });
    MessageItems items;
    const char* lines[] = {"Morning! Are we still on for the design review at ten?",
                           "Yes. I put the new mock-ups in the shared folder.",
                           "Great, I'll bring the notes from yesterday's call.",
                           "Can someone book the small meeting room?"};
    for (int i = 0; i < 4; ++i) {
      MessageItem item = messageItem(100 + i, MessageItem::KindText, i % 2 == 1, QString::fromUtf8(lines[i]));
      item.sendTimeMs = test::kBaseMs + i * 60000;
      items << item;
    }
    panel->setConversation(conv, title, items, 100);
    panel->messageList()->setConversationId(conv);
    return panel;
  }

  // Draws the menu of one message without popping it up: the message goes into a panel's list, the
  // menu is built for its row, grabbed and painted onto a larger image.
  void saveMenu(const QString& name, const MessageItem& item, const QString& conv) {
    auto panel = makePanel(conv, QStringLiteral("Alice"));
    MessageListView* list = panel->messageList();
    // These switches open up the list's optional features, so what the menu leaves out depends on
    // the message and not on a feature being off.
    list->setFavoritesEnabled(true);
    list->setToTextEnabled(true);
    list->setTranslateEnabled(true);
    list->setReportEnabled(true);
    list->setPeerDeleteAllowed(true);
    list->setReminderSeqs(true, {});
    auto* actions = new MessageActions(test::englishTexts(), list);
    // A fixed clock, five seconds after the messages' usual send time, keeps entries that depend
    // on a message's age the same on every run.
    actions->setClock([] { return test::kBaseMs + 5000; });
    // The message must be in the list before the menu is built, because its row is looked up by
    // key.
    list->appendItems({item});
    panel->resize(700, 600);
    panel->show();
    QCoreApplication::processEvents();
    QMenu* menu = actions->buildMenu(item.key, list->rowOfKey(item.key));
    ASSERT_NE(menu, nullptr);
    // The menu is never shown, so it has to be given its proper size before it is grabbed.
    menu->adjustSize();
    // The grab's size is in device pixels. At a ratio of 2, a 400 by 600 grab is 200 by 300 in
    // logical units, so the image becomes 224 by 324 and drawing at 12, 12 leaves an equal margin
    // on all sides.
    const QPixmap shot = menu->grab();
    // On the panel's background, with a margin, the way it shows over a chat.
    QImage image(shot.size() / shot.devicePixelRatio() + QSize(24, 24), QImage::Format_ARGB32);
    image.fill(themeColor(dark_).bgPage);
    QPainter p(&image);
    p.drawPixmap(12, 12, shot);
    // Painting must be finished before the image is written out.
    p.end();
    image.save(test::galleryDir() + u'/' + name + (dark_ ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
    // Deleted here by hand, while the panel and the actions it was built from still exist.
    delete menu;
  }

  bool dark_ = false;
  test::GalleryTheme theme_;
};

// An incoming message with both flags set, so the menu has forwarding and translation to consider.
TEST_P(ChatActionsGallery, TextMessageMenu) {
  MessageItem item = messageItem(200, MessageItem::KindText, false, QStringLiteral("See you at ten."));
  item.forwardable = true;
  item.translatable = true;
  saveMenu(QStringLiteral("chat_menu_text"), item, QStringLiteral("s_1_2"));
}

TEST_P(ChatActionsGallery, PictureMessageMenu) {
  MessageItem item = messageItem(201, MessageItem::KindImage, true);
  item.forwardable = true;
  item.sendTimeMs = test::kBaseMs;
  saveMenu(QStringLiteral("chat_menu_picture"), item, QStringLiteral("s_1_2"));
}

// Neither flag is set here; the recalled state decides what the menu may hold.
TEST_P(ChatActionsGallery, RecalledMessageMenu) {
  MessageItem item = messageItem(202, MessageItem::KindText, false);
  item.recalled = true;
  saveMenu(QStringLiteral("chat_menu_recalled"), item, QStringLiteral("s_1_2"));
}

TEST_P(ChatActionsGallery, SelectionBar) {
  auto panel = makePanel(QStringLiteral("g_42"), QStringLiteral("Design team (5)"));
  panel->messageList()->setFavoritesEnabled(true);
  new SelectionBar(test::englishTexts(), panel.get());
  panel->resize(760, 620);
  panel->show();
  QCoreApplication::processEvents();
  // Selecting starts with seq:101 already chosen; the toggle then adds seq:103, so the first
  // picture has two messages selected.
  panel->messageList()->setSelecting(true, QStringLiteral("seq:101"));
  panel->messageList()->toggleSelected(QStringLiteral("seq:103"));
  EXPECT_FALSE(test::saveGalleryPicture(panel.get(), QStringLiteral("chat_selection_bar"), dark_, QSize(760, 620)).isNull());
  // Emitted by hand in place of a choice from the menu, for one of the other person's messages. It
  // changes the panel's state, so the plain selection picture has to be taken first.
  emit panel->messageList()->reportRequested(QStringLiteral("seq:102"));
  EXPECT_FALSE(test::saveGalleryPicture(panel.get(), QStringLiteral("chat_selection_report"), dark_, QSize(760, 620)).isNull());
}

TEST_P(ChatActionsGallery, InfoPanel) {
  PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QStringLiteral("Alice Martin"),
                         test::englishTexts(), nullptr);
  panel.setSwitches(true, false);
  panel.setStatusText(QStringLiteral("Chat history cleared"), false);
  EXPECT_FALSE(test::saveGalleryPicture(&panel, QStringLiteral("chat_private_info"), dark_, QSize(300, 620)).isNull());
}

TEST_P(ChatActionsGallery, PinAndNoticeBars) {
  auto panel = makePanel(QStringLiteral("g_42"), QStringLiteral("Design team (5)"));
  auto* notice = new NoticeBar(test::englishTexts(), panel.get());
  auto* pins = new PinBar(test::englishTexts(), panel.get());
  // Both bars stay hidden until they have something to show, so they can be put into their slots
  // before the texts are set.
  panel->installBodyBar(ChatPanel::BodySlot::NoticeBar, notice);
  panel->installBodyBar(ChatPanel::BodySlot::PinBar, pins);
  notice->setNotice(QStringLiteral("Design review moves to Thursday 10:00 in room 4B. Bring the printed mock-ups and "
                                   "your notes from the customer interviews."));
  // The two pins point at messages that makePanel created, and the last argument grants the unpin
  // right.
  pins->setPins({{101, QStringLiteral("Bob：Yes. I put the new mock-ups in the shared folder.")},
                 {103, QStringLiteral("Bob：Can someone book the small meeting room?")}},
                true);
  EXPECT_FALSE(test::saveGalleryPicture(panel.get(), QStringLiteral("chat_pin_notice_bars"), dark_, QSize(760, 620)).isNull());
  // The click opens the notice to its full text, so the picture with the one-line notice has to
  // come before it.
  QTest::mouseClick(notice, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  EXPECT_FALSE(
      test::saveGalleryPicture(panel.get(), QStringLiteral("chat_notice_expanded"), dark_, QSize(760, 620)).isNull());
}

// The name function gives the two runs the suffixes Light and Dark.
INSTANTIATE_TEST_SUITE_P(Themes, ChatActionsGallery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Dark") : std::string("Light"); });

}  // namespace
}  // namespace pellumo::desktop
