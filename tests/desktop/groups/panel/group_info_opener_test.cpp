/*
 * Checks the function that opens the group info panel for a conversation and ties the panel's
 * signals to a set of callbacks. The callbacks append what they receive to one list of strings, so
 * both the values and the order of the calls can be compared. A last test covers the ids the panel
 * needs names for.
 */
#include "desktop/groups/panel/group_info_opener.h"

#include <QPointer>

#include "desktop/ui/toggle_switch.h"

#include "tests/desktop/groups/panel/panel_test_support.h"

namespace pellumo::desktop::testing {
namespace {

TEST_F(PanelTest, OpenerBuildsOnlyForGroupConversations) {
  int shown = 0;
  GroupInfoHooks hooks;
  hooks.show = [&shown](GroupInfoPanel*) { ++shown; };
  // Other conversation kinds give no panel, and neither does a group prefix with no number or with
  // something else after it. The show hook must stay silent for them too.
  for (const char* id : {"s_1_2", "c_5", "g_", "g_x1", ""}) {
    EXPECT_EQ(openGroupInfoPanel(*api, QString::fromLatin1(id), QStringLiteral("1"), texts(), hooks), nullptr) << id;
  }
  EXPECT_EQ(shown, 0);
}

TEST_F(PanelTest, OpenerShowsLoadsAndLeadsSignalsToTheHooks) {
  script(0, people(3));
  QStringList calls;
  GroupInfoHooks hooks;
  hooks.muted = true;
  hooks.show = [&calls](GroupInfoPanel*) { calls << "show"; };
  hooks.closeSidePanel = [&calls] { calls << "close"; };
  hooks.left = [&calls](const QString& convId) { calls << "left " + convId; };
  hooks.clearHistory = [&calls](const QString& convId) {
    calls << "clear " + convId;
    // A negative result from the hook stands for a failure and turns into the network error text
    // in the status line.
    return -1;
  };
  hooks.removedTip = [&calls](const QString& convId, const QString& userId) { calls << "tip " + convId + ' ' + userId; };
  hooks.patchConversation = [&calls](const QString& convId, const QString& field, bool value) {
    calls << QStringLiteral("patch %1 %2 %3").arg(convId, field).arg(value);
  };
  QPointer<GroupInfoPanel> p = openGroupInfoPanel(*api, QStringLiteral("g_12"), QStringLiteral("1"), texts(), hooks);
  ASSERT_NE(p, nullptr);
  // The test takes ownership here. The panel is destroyed before the call list, which is declared
  // earlier and which the hooks refer to.
  std::unique_ptr<GroupInfoPanel> owner(p.data());
  EXPECT_EQ(calls, QStringList{"show"});
  EXPECT_TRUE(p->muteSwitch()->isChecked());
  ASSERT_TRUE(TestPeer::waitFor([&p] { return p->manager()->membersLoaded(); }));

  p->setConfirm([](const QString&) { return true; });
  p->clearHistory();
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("common.network_error")));
  p->pinSwitch()->setChecked(true);
  emit p->memberRemoved(QStringLiteral("g_12"), QStringLiteral("3"));
  emit p->leftGroup(QStringLiteral("g_12"));
  // Leaving the group closes the side panel before the left hook hears of it, while a removed
  // member leads to a tip alone.
  EXPECT_EQ(calls, (QStringList{"show", "clear g_12", "patch g_12 pinned 1", "tip g_12 3", "close", "left g_12"}));
}

TEST_F(PanelTest, NameIdsListMembersThenApplicantsWithoutRepeats) {
  answers["GET /v1/groups/12/join-requests"] =
      ok(R"({"requests":[{"id":"r1","user_id":"8","inviter_id":"2","status":0},{"id":"r2","user_id":"2","status":0}]})");
  script(1, people(3, 1));
  GroupInfoPanel* p = open();
  ASSERT_TRUE(TestPeer::waitFor([p] { return p->manager()->joinRequests().size() == 2; }));
  EXPECT_EQ(p->shownNameIds(), (QStringList{"1", "2", "3", "8"}));
}

}  // namespace
}  // namespace pellumo::desktop::testing
