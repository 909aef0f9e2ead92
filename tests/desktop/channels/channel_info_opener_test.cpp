// The controller's side of the channel panel: what is built, fed and where each signal leads.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/channels/channel_info_opener.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/channels/channels_test_support.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;

// Builds the JSON that the server sends for channel 12. The id values are strings and the role is
// a number. The name and group id are pasted in without escaping, so they must not contain quotes
// or backslashes.
QByteArray channelRecord(const char* name, const char* groupId, int role = 2) {
  return QByteArray(R"({"id":"12","name":")") + name + R"(","discussion_group_id":")" + groupId +
         R"(","my_role":)" + QByteArray::number(role) + "}";
}

// Each hook that acts writes a line to `log`, so a case can compare what was called, with which
// arguments and in which order.
class ChannelInfoOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fx.started);
    hooks.engine = &engine;
    hooks.muted = true;
    // Stores the pointer without taking ownership; the cases own the panel through a unique_ptr.
    hooks.show = [this](ChannelInfoPanel* p) { shownPanel = p; };
    hooks.patchConversation = [this](const QString& convId, const QString& field, bool value) {
      log << QStringLiteral("patch %1 %2 %3").arg(convId, field).arg(value);
    };
    hooks.report = [this](const QString& channelId, ChannelInfoPanel*) { log << QStringLiteral("report ") + channelId; };
    hooks.changeAvatar = [this](ChannelInfoPanel*) { log << QStringLiteral("avatar"); };
    hooks.refreshTitles = [this] { log << QStringLiteral("titles"); };
    hooks.closeSidePanel = [this] { log << QStringLiteral("close"); };
    hooks.reloadChannelInChat = [this] { log << QStringLiteral("chat reload"); };
    hooks.left = [this](const QString& convId) { log << QStringLiteral("left ") + convId; };
    hooks.openConversation = [this](const QString& convId) { log << QStringLiteral("open ") + convId; };
    // The label gets the given parent, which then owns it.
    hooks.inviteSection = [](ApiClient&, const QString&, const I18n&, QWidget* parent) {
      return new QLabel(QStringLiteral("invite"), parent);
    };
  }
  // Sets the answer for the loads that follow; calling it again between loads imitates a change on
  // the server.
  void serve(const char* name, const char* groupId) {
    fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, channelRecord(name, groupId)));
  }
  int loads() const { return fx.peer.requestsTo("/v1/channels/12").size(); }

  test::PeerFixture fx;
  EngineHost engine{EngineHostOptions{}};
  ChannelInfoHooks hooks;
  QStringList log;
  ChannelInfoPanel* shownPanel = nullptr;
};

TEST_F(ChannelInfoOpenerTest, OnlyChannelIdsOpenAPanel) {
  // A bare prefix, a capital C, other kinds of id and an empty string are all turned down.
  for (const char* convId : {"c_", "g_12", "s_1_2", "C_12", ""}) {
    EXPECT_EQ(openChannelInfoPanel(*fx.api, QString::fromLatin1(convId), test::channelTexts(), hooks), nullptr);
  }
  EXPECT_EQ(shownPanel, nullptr);
  // Gives a stray request time to reach the peer before the list is checked for emptiness.
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());
}

TEST_F(ChannelInfoOpenerTest, BuildsShowsLoadsAndLeadsSignals) {
  serve("News", "");
  std::unique_ptr<ChannelInfoPanel> panel(openChannelInfoPanel(*fx.api, QStringLiteral("c_12"), test::channelTexts(), hooks));
  ASSERT_TRUE(panel);
  EXPECT_EQ(shownPanel, panel.get());
  EXPECT_EQ(panel->service()->parent(), panel.get());
  EXPECT_TRUE(panel->muteSwitch()->isChecked());
  // The channel's id is empty until the first load has been answered.
  ASSERT_TRUE(test::waitUntil([&] { return !panel->service()->channel().id.isEmpty(); }));
  EXPECT_NE(panel->inviteSection(), nullptr);
  EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();  // the first load refreshes nothing

  // Clicking the real switch tests the whole path to the patch hook. The signals below are emitted
  // by hand and test the wiring alone.
  panel->pinSwitch()->click();
  emit panel->avatarChangeRequested(QStringLiteral("c_12"));
  emit panel->avatarSaved(QStringLiteral("c_12"));
  emit panel->reportRequested(QStringLiteral("12"));
  emit panel->closeRequested();
  // The report carries the bare channel id 12, while the patch uses the conversation id c_12.
  EXPECT_EQ(log, QStringList({"patch c_12 pinned 1", "avatar", "titles", "report 12", "close"}));
  log.clear();
  emit panel->leftChannel(QStringLiteral("c_12"));
  emit panel->openConversationRequested(QStringLiteral("g_5"));
  // Both actions close the side panel first and then go on to leave or open the conversation.
  EXPECT_EQ(log, QStringList({"close", "left c_12", "close", "open g_5"}));
}

TEST_F(ChannelInfoOpenerTest, NameAndDiscussionChangesWhileOpen) {
  serve("News", "");
  std::unique_ptr<ChannelInfoPanel> panel(openChannelInfoPanel(*fx.api, QStringLiteral("c_12"), test::channelTexts(), hooks));
  // The spy can be attached after the panel is built because the first answer arrives later,
  // through the event loop.
  QSignalSpy changed(panel->service(), &ChannelManager::changed);
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  // The same record again: `changed` still fires, but with nothing different no hook may run.
  serve("News", "");
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 2; }));
  EXPECT_TRUE(log.isEmpty());
  serve("Daily News", "");
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 3; }));
  EXPECT_EQ(log, QStringList({"titles"}));
  // The name stays and the discussion group goes from empty to 7, so the chat is reloaded and the
  // titles are not refreshed a second time.
  serve("Daily News", "7");
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 4; }));
  EXPECT_EQ(log, QStringList({"titles", "chat reload"}));
}

TEST_F(ChannelInfoOpenerTest, PushesAndGoingOnlineReachThePanel) {
  serve("News", "");
  std::unique_ptr<ChannelInfoPanel> panel(openChannelInfoPanel(*fx.api, QStringLiteral("c_12"), test::channelTexts(), hooks));
  ASSERT_TRUE(test::waitUntil([&] { return loads() == 1 && !panel->service()->channel().id.isEmpty(); }));
  // State 2 must not cause a load; state 4 below does.
  emit engine.connectionStateChanged(2);
  test::settle(100);
  EXPECT_EQ(loads(), 1);
  emit engine.connectionStateChanged(4);
  ASSERT_TRUE(test::waitUntil([&] { return loads() == 2; }));
  // The payload names channel 12, the one this panel shows, so it is loaded again.
  emit engine.notifiedPayload(QStringLiteral("channel_role_changed"), R"({"channel_id":"12"})");
  ASSERT_TRUE(test::waitUntil([&] { return loads() == 3; }));
  // With the panel gone, the engine's signal must no longer cause a load, so the count stays at 3.
  panel.reset();
  emit engine.connectionStateChanged(4);
  test::settle(100);
  EXPECT_EQ(loads(), 3);
}

}  // namespace
}  // namespace pellumo::desktop
