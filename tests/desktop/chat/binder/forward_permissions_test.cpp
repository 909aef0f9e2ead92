// The message list's permission hooks that the binder installs: recall and edit in groups (group
// settings, managers always) and acting on another member's message.
#include "tests/desktop/chat/binder/forward_support.h"

#include <QSignalSpy>

#include <optional>

#include "desktop/directory/title_cache.h"

namespace pellumo::desktop::test {
namespace {

// Asks the two hooks the binder puts on the list, groupActionAllowed and senderManageable, for
// their answers under different roles and settings. A case loads a title cache from a fake member
// list, may plug in this groups service, whose only telling answer is isManager, sets the rule
// hooks where it needs them, and then shows the chat and calls the list's hook. Caches and
// services are locals while the binder belongs to the fixture, so each is detached with a null
// setter before it goes out of scope.
class FakePins : public GroupPinsService {
 public:
  bool manager = false;
  void ensureLoaded(const QString&) override {}
  void refreshRole(const QString&) override {}
  [[nodiscard]] QList<GroupPinEntry> pinEntries(const QString&) const override { return {}; }
  [[nodiscard]] QSet<quint64> pins(const QString&) const override { return {}; }
  [[nodiscard]] bool isManager(const QString&) const override { return manager; }
  [[nodiscard]] std::optional<GroupMuteState> muteState(const QString&, qint64) const override { return {}; }
  [[nodiscard]] QString muteHintText(const GroupMuteState&) const override { return {}; }
  [[nodiscard]] QString scrollNotice(const QString&) const override { return {}; }
  [[nodiscard]] QString previewText(const QJsonObject&, int) const override { return {}; }
  void pin(const QString&, quint64, CodeReply) override {}
  void unpin(const QString&, quint64, CodeReply) override {}
};

// Absent: the hook is not installed (no groups service).
enum class Setting { Absent, False, True };

// The user's standing can come from two sources, the cached role and the groups service, and the
// table sets them apart to show that either is enough. By the case names, role 0 is a member, 1 an
// administrator and 2 the owner.
struct ActionCase {
  const char* name;
  QString convId;
  int myRole;           // my role in the group's cached member list
  bool pinsManager;     // the groups service says I manage the group
  bool pinsPresent;     // a groups service is plugged in
  Setting allowRecall;
  Setting allowEdit;
  bool recall;          // expected answers
  bool edit;
};

void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }

class ForwardRolesTest : public ForwardTest {
 public:
  // A title cache that has read the group's member list with these roles (me is "100").
  std::unique_ptr<TitleCache> titlesWithRoles(int myRole) {
    // Only the member list of group 5 gets real content; other requests get an empty object. The
    // role is captured by value because the handler stays in place after this function returns.
    http = [myRole](const PeerRequest& request) {
      if (request.path != "/v1/groups/5/members") return PeerResponse::envelope(0, "{}");
      return PeerResponse::envelope(0, QStringLiteral("{\"members\":[{\"user_id\":\"100\",\"role\":%1},"
                                                      "{\"user_id\":\"201\",\"role\":0},"
                                                      "{\"user_id\":\"202\",\"role\":1}]}")
                                           .arg(myRole)
                                           .toUtf8());
    };
    auto titles = std::make_unique<TitleCache>(*api, nullptr);
    titles->setMyUserId(kSelfId);
    // The spy is connected before the request goes out, and the cache is handed over once its
    // change signal has come, so the roles are in place when a test asks.
    QSignalSpy changed(titles.get(), &TitleCache::changed);
    titles->fetchGroupMembers(kGroupChat);
    EXPECT_TRUE(changed.wait(5000));
    return titles;
  }

  // Absent yields an empty std::function, which the binder can tell from a hook that answers
  // false. The two can lead to different results, as the table shows for editing.
  static std::function<bool(const QString&)> hook(Setting setting) {
    if (setting == Setting::Absent) return {};
    const bool value = setting == Setting::True;
    return [value](const QString&) { return value; };
  }
};

class ForwardPermissionTest : public ForwardRolesTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ForwardPermissionTest, GroupActionsFollowTheSharedRules) {
  const ActionCase& c = GetParam();
  std::unique_ptr<TitleCache> titles = titlesWithRoles(c.myRole);
  binder->setTitleCache(titles.get());
  FakePins pins;
  pins.manager = c.pinsManager;
  if (c.pinsPresent) binder->setGroupPins(&pins);
  binder->groupMessageRules.allowRecall = hook(c.allowRecall);
  binder->groupMessageRules.allowEditMsg = hook(c.allowEdit);
  binder->show(c.convId, panel.get());

  // The hook is itself a std::function, and calling it empty would throw, so the test stops here
  // if show() did not install it.
  ASSERT_TRUE(list().groupActionAllowed);
  EXPECT_EQ(list().groupActionAllowed(int(MenuAction::Recall)), c.recall);
  EXPECT_EQ(list().groupActionAllowed(int(MenuAction::Edit)), c.edit);
  binder->setGroupPins(nullptr);
  binder->setTitleCache(nullptr);
}

// For a plain member, missing hooks refuse recall but allow edit, while installed ones decide by
// their value. Managers pass both even when the settings say no: AdminRecallsDespiteTheSetting has
// role 1 with both hooks false and still expects true twice. OwnerWithoutServiceRecalls shows that
// the cached role is enough without the service.
INSTANTIATE_TEST_SUITE_P(
    Table, ForwardPermissionTest,
    ::testing::Values(
        ActionCase{"OneToOneAllowsBoth", kChat, 0, false, false, Setting::Absent, Setting::Absent, true, true},
        ActionCase{"GroupWithoutServiceAllowsEditOnly", kGroupChat, 0, false, false, Setting::Absent, Setting::Absent,
                   false, true},
        ActionCase{"RecallSettingNeverReceived", kGroupChat, 0, false, true, Setting::False, Setting::True, false,
                   true},
        ActionCase{"RecallAllowedForMembers", kGroupChat, 0, false, true, Setting::True, Setting::True, true, true},
        ActionCase{"AdminRecallsDespiteTheSetting", kGroupChat, 1, false, true, Setting::False, Setting::False, true,
                   true},
        ActionCase{"ServiceManagerRecallsAndEdits", kGroupChat, 0, true, true, Setting::False, Setting::False, true,
                   true},
        ActionCase{"MemberMayNotEditWhenOff", kGroupChat, 0, false, true, Setting::True, Setting::False, true, false},
        ActionCase{"OwnerWithoutServiceRecalls", kGroupChat, 2, false, false, Setting::Absent, Setting::Absent, true,
                   true}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

struct SenderCase {
  const char* name;
  QString convId;
  int myRole;
  QString senderId;
  bool expected;
};

TEST_F(ForwardRolesTest, SenderManagementComparesRoles) {
  // Another member's message needs a strictly higher role: 1 over 0 passes, 1 over 1 does not.
  // One's own message passes in a group even at role 0, but not in a single chat even at role 2.
  // An empty sender is refused.
  const std::vector<SenderCase> cases = {
      {"OwnInSingleChat", kChat, 2, kSelfId, false},
      {"LowerRoleInGroup", kGroupChat, 1, QStringLiteral("201"), true},
      {"SameRoleInGroup", kGroupChat, 1, QStringLiteral("202"), false},
      {"UnlistedSenderBelowAdmin", kGroupChat, 1, QStringLiteral("999"), true},
      {"OwnInGroup", kGroupChat, 0, kSelfId, true},
      {"MemberOverMember", kGroupChat, 0, QStringLiteral("201"), false},
      {"EmptySender", kGroupChat, 2, QString(), false},
  };
  // User 100 stays at 0 here while myRole varies, so the yes for LowerRoleInGroup shows that the
  // user's own role is read from the title cache. The lookup gives 0 to unknown ids, which puts
  // 999 below an administrator.
  const QHash<QString, int> roles = {{QStringLiteral("100"), 0}, {QStringLiteral("201"), 0}, {QStringLiteral("202"), 1}};
  binder->memberRoleOf = [&roles](const QString&, const QString& userId) { return roles.value(userId, 0); };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TitleCache> titles = titlesWithRoles(c.myRole);
    binder->setTitleCache(titles.get());
    binder->show(c.convId, panel.get());
    ASSERT_TRUE(list().senderManageable);
    EXPECT_EQ(list().senderManageable(c.senderId), c.expected);
    // The cache is replaced on each pass, so the binder must let go of it before the pass ends and
    // deletes it.
    binder->setTitleCache(nullptr);
  }
  // The member list has not been read, but the groups service knows the user manages the group.
  {
    std::unique_ptr<TitleCache> titles = titlesWithRoles(0);
    binder->setTitleCache(titles.get());
    FakePins pins;
    // The cached role is 0, so the service alone lifts the user, and only to an administrator's
    // rank: above 201 with 0, but not above 202 with 1.
    pins.manager = true;
    binder->setGroupPins(&pins);
    binder->show(kGroupChat, panel.get());
    EXPECT_TRUE(list().senderManageable(QStringLiteral("201")));
    EXPECT_FALSE(list().senderManageable(QStringLiteral("202")));  // another administrator
    binder->setGroupPins(nullptr);
    binder->setTitleCache(nullptr);
  }
  // Without a title cache nobody's message is manageable.
  binder->show(kGroupChat, panel.get());
  // The user's own group message was manageable in the table above, so the refusal here comes from
  // the missing cache.
  EXPECT_FALSE(list().senderManageable(kSelfId));
}

}  // namespace
}  // namespace pellumo::desktop::test
