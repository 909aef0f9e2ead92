// Pictures of the channel panel (owner and subscriber), the comments dialog and the creation
// dialog, light and dark, in <build>/gallery/.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include "desktop/channels/channel_create_dialog.h"
#include "desktop/channels/channel_info_panel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/channels/comments_dialog.h"
#include "tests/desktop/channels/channels_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;

// The parameter picks the dark theme, so each test runs once per theme. A test routes its replies
// on the peer, builds the widget, waits for the data to arrive and then saves a picture. Widgets
// are locals of the test body and die before fx, whose API client they use.
class ChannelsGalleryTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test waits on a peer that never
    // started. TearDown still runs.
    ASSERT_TRUE(fx.started);
    dark = GetParam();
    theme.apply(dark);
  }
  void TearDown() override {
    test::GalleryTheme::restore();
  }

  std::unique_ptr<ChannelInfoPanel> loadedPanel(const QByteArray& record) {
    fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, record));
    auto panel = std::make_unique<ChannelInfoPanel>(new ChannelManager(*fx.api, QStringLiteral("c_12")), test::channelTexts());
    // The spy is attached before load() so that the signal cannot be missed. The wait uses
    // EXPECT_TRUE because the ASSERT macros return without a value, which a function returning a
    // pointer does not allow.
    QSignalSpy changed(panel->service(), &ChannelManager::changed);
    panel->service()->load();
    EXPECT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
    return panel;
  }

  test::PeerFixture fx;
  test::GalleryTheme theme;
  bool dark = false;
};

TEST_P(ChannelsGalleryTest, ChannelPanelAsOwner) {
  // Role 2 together with a long group name. The name holds an ampersand, which Qt takes as a
  // shortcut marker in button texts, so the picture shows whether it survives.
  auto panel = loadedPanel(R"({"id":"12","name":"Tessavo Daily","username":"tessavo_daily","subscriber_count":1284,
      "intro":"News, release notes and tips from the Tessavo team. Posts every weekday.","my_role":2,
      "discussion_group_id":5,"discussion_group_name":"Tessavo Daily — readers' lounge and Q&A",
      "settings":{"reactions_enabled":true,"comments_enabled":true}})");
  panel->setConversationFlags(false, true);
  panel->showResult(0, QStringLiteral("group.saved"));
  const QImage image = test::saveGalleryPicture(panel.get(), QStringLiteral("channel_panel_owner"), dark, QSize(300, 1000));
  // Checks only that a picture was made. Whether it looks right is left to whoever opens the
  // gallery.
  EXPECT_FALSE(image.isNull());
}

TEST_P(ChannelsGalleryTest, ChannelPanelAsSubscriber) {
  auto panel = loadedPanel(R"({"id":"12","name":"Tessavo Daily","subscriber_count":3,"type":1,
      "intro":"","my_role":0,"discussion_group_id":5,"discussion_group_name":"Readers' lounge"})");
  // The route has to stand before the click that opens the list. The three subscribers have roles
  // 2, 1 and 0, so the picture holds one row of each.
  fx.peer.route("GET", "/v1/channels/12/subscribers",
                PeerResponse::envelope(0, R"({"subscribers":[{"user_id":"100001","role":2},{"user_id":"100002","role":1},
                    {"user_id":"100003","role":0}],"next_after":"100003"})"));
  panel->subscriberButton()->click();
  // Waits for the rows, since the reply arrives through the event loop and an earlier picture
  // would show an empty list.
  EXPECT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 3; }));
  panel->showStatus(test::channelTexts().tr(QStringLiteral("channel.discussion_pending")), false);
  const QImage image =
      test::saveGalleryPicture(panel.get(), QStringLiteral("channel_panel_subscriber"), dark, QSize(300, 800));
  EXPECT_FALSE(image.isNull());
}

TEST_P(ChannelsGalleryTest, CommentsDialog) {
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", PeerResponse::envelope(0, R"({"comments":[
      {"id":1,"user_id":"2","text":"Great update, the new search is so much faster!","created_ms":1700000000000},
      {"id":2,"user_id":"1","reply_to_user_id":"2","reply_to_comment_id":1,"text":"Thanks! More to come next week.","created_ms":1700000300000},
      {"id":3,"user_id":"3","text":"Will the dark theme get the same treatment? It would be nice to have the same contrast everywhere.","created_ms":1700000600000}],
      "has_more":true})"));
  // User 3 is left out on purpose of the picture: the lookup returns an empty string for that id,
  // so the third comment appears under the fallback name.
  const QHash<QString, QString> names{{"1", "Tessavo Team"}, {"2", "Ann Lee"}};
  CommentsDialog dialog(*fx.api, QStringLiteral("12"), 9, QStringLiteral("1"),
                        [names](const QString& id) { return names.value(id); }, test::channelTexts(), nullptr);
  dialog.resize(420, 560);
  dialog.show();
  EXPECT_TRUE(test::waitUntil([&] { return dialog.list()->model()->rowCount() == 3; }));
  // Takes a comment id, not a user id, and the comment must already be loaded: an unknown id
  // clears the reply target. That is why the wait for three rows comes first.
  dialog.setReplyTo(QStringLiteral("1"));
  dialog.input()->setText(QStringLiteral("Thank you"));
  const QImage image = test::saveGalleryPicture(&dialog, QStringLiteral("comments_dialog"), dark, QSize(420, 560));
  EXPECT_FALSE(image.isNull());
}

TEST_P(ChannelsGalleryTest, CreationDialog) {
  ChannelCreateDialog dialog(test::channelTexts(), nullptr);
  dialog.setName(QStringLiteral("Tessavo Daily"));
  dialog.setPublic(true);
  // Two characters are fewer than the five isValidChannelUsername asks for, so submit() is called
  // with a username that breaks the rule.
  dialog.setUsername(QStringLiteral("td"));
  dialog.submit();
  // Sized after submit(), so that the hint used for the picture takes in whatever submitting
  // changed. expandedTo then sets a width of at least 380 and leaves the height to the hint.
  dialog.adjustSize();
  const QImage image = test::saveGalleryPicture(&dialog, QStringLiteral("channel_create_dialog"), dark,
                                                dialog.sizeHint().expandedTo(QSize(380, 0)));
  EXPECT_FALSE(image.isNull());
}

// The function names the two runs Light and Dark in place of the default index, which makes a
// failing theme readable in the test's name.
INSTANTIATE_TEST_SUITE_P(Themes, ChannelsGalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
