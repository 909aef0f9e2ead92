#include "desktop/groups/group_records.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

struct InfoCase {
  const char* json;
  const char* id;
  const char* convId;
  bool ok;
};

TEST(GroupRecords, GroupInfoIdsAndConversationIds) {
  const InfoCase cases[] = {
      {R"({"id":42})", "42", "g_42", true},
      {R"({"id":4.5})", "0", "g_0", false},
      {R"({"id":"42"})", "42", "g_42", true},
      {R"({"id":"042"})", "042", "g_042", false},
      {R"({"id":"+42"})", "+42", "g_+42", false},
      {R"({"id":"0"})", "0", "g_0", false},
      {R"({"id":"-3"})", "-3", "g_-3", false},
      {R"({"id":42,"conv_id":"g_43"})", "42", "g_43", false},
      {R"({"id":42,"conv_id":null})", "42", "", false},
      {R"({"id":42,"conv_id":7})", "42", "", false},
      {R"({"id":7,"conv_id":""})", "7", "g_7", true},
      {R"({"id":9007199254740993})", "9007199254740993", "g_9007199254740993", true},
      {R"({"id":true})", "", "g_", false},
      {"not json", "", "g_", false},
  };
  for (const InfoCase& c : cases) {
    bool ok = !c.ok;
    const GroupInfo info = parseGroupInfo(c.json, &ok);
    EXPECT_EQ(info.id, QString::fromUtf8(c.id)) << c.json;
    EXPECT_EQ(info.convId, QString::fromUtf8(c.convId)) << c.json;
    EXPECT_EQ(ok, c.ok) << c.json;
  }
}

TEST(GroupRecords, GroupInfoFieldsTakeTheirDefaultsOnWrongTypes) {
  bool ok = false;
  GroupInfo info = parseGroupInfo(
      R"({"id":"5","name":"Team","name_auto":true,"intro":"i","notice":"n","notice_scroll":true,)"
      R"("avatar_file_id":0,"avatar_video_file_id":"00","owner_id":77,"member_count":3,"my_role":2,)"
      R"("my_mute_until_ms":0,"status":1,"my_group_remark":"mine","settings":{"mute_all":true}})",
      &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(info.name, QStringLiteral("Team"));
  EXPECT_TRUE(info.nameAuto);
  EXPECT_TRUE(info.noticeScroll);
  EXPECT_TRUE(info.avatarFileId.isEmpty());
  EXPECT_EQ(info.avatarVideoFileId, QStringLiteral("00"));
  EXPECT_EQ(info.ownerId, QStringLiteral("77"));
  EXPECT_EQ(info.memberCount, 3);
  EXPECT_EQ(info.myRole, 2);
  EXPECT_EQ(info.myMuteUntilMs, std::optional<qint64>(0));
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.myGroupRemark, QStringLiteral("mine"));
  EXPECT_TRUE(info.settings.value(QStringLiteral("mute_all")).toBool());

  info = parseGroupInfo(R"({"id":"5","name":3,"name_auto":"yes","avatar_file_id":"0","my_mute_until_ms":-5,)"
                        R"("member_count":"3","settings":[1]})",
                        &ok);
  EXPECT_TRUE(info.name.isEmpty());
  EXPECT_FALSE(info.nameAuto);
  EXPECT_TRUE(info.avatarFileId.isEmpty());
  EXPECT_FALSE(info.myMuteUntilMs.has_value());
  EXPECT_EQ(info.memberCount, 0);
  EXPECT_TRUE(info.settings.isEmpty());
  EXPECT_FALSE(parseGroupInfo(R"({"id":"5"})", &ok).myMuteUntilMs.has_value());
}

TEST(GroupRecords, MembersSortByRoleKeepingServerOrderAndDropMissingIds) {
  bool ok = false;
  const QList<GroupMember> members = parseGroupMembers(
      R"({"members":[{"user_id":"a","role":0},{"user_id":"b","role":2},{"user_id":"c","role":1,"group_nickname":"C"},)"
      R"({"user_id":"d","role":0,"mute_until_ms":1234.9},{"user_id":5,"role":1,"mute_until_ms":"9"},{"role":2},)"
      R"({"user_id":"e","role":-1},"x"]})",
      &ok);
  EXPECT_TRUE(ok);
  QStringList order;
  for (const GroupMember& m : members) order.append(m.userId);
  EXPECT_EQ(order, (QStringList{"b", "c", "5", "a", "d", "e"}));
  EXPECT_EQ(members[1].groupNickname, QStringLiteral("C"));
  EXPECT_EQ(members[4].muteUntilMs, 1234);
  EXPECT_EQ(members[2].muteUntilMs, 0);

  for (const char* data : {R"({"members":{}})", R"({"members":null})", "{}", "[]"}) {
    EXPECT_TRUE(parseGroupMembers(data, &ok).isEmpty());
    EXPECT_FALSE(ok) << data;
  }
  EXPECT_TRUE(parseGroupMembers(R"({"members":[]})", &ok).isEmpty());
  EXPECT_TRUE(ok);
}

TEST(GroupRecords, JoinRequestsKeepPendingEntriesInServerOrder) {
  bool ok = false;
  const QList<GroupJoinRequest> requests = parseJoinRequests(
      R"({"requests":[{"id":"r1","user_id":"u1","status":1},{"id":"r2","user_id":"u2","inviter_id":0,)"
      R"("reason":"hi","created_ms":55.7},{"id":"r3"},{"id":9,"user_id":8,"inviter_id":"7","status":0}]})",
      &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0], (GroupJoinRequest{"r2", "u2", QString(), "hi", 55}));
  EXPECT_EQ(requests[1], (GroupJoinRequest{"9", "8", "7", QString(), 0}));
  EXPECT_TRUE(parseJoinRequests(R"({"requests":"no"})", &ok).isEmpty());
  EXPECT_FALSE(ok);
}

// A list of any length is read only as far as the number asked for; skipped entries do not count.
TEST(GroupRecords, JoinRequestsAreReadNoFurtherThanTheLimit) {
  QByteArray items;
  for (int i = 0; i < 200; ++i) {
    if (!items.isEmpty()) items += ',';
    // Every third entry is handled already and is not taken.
    items += R"({"id":"r)" + QByteArray::number(i) + R"(","user_id":"u)" + QByteArray::number(i) + R"(","status":)" +
             QByteArray::number(i % 3 == 2 ? 1 : 0) + '}';
  }
  const QByteArray answer = R"({"requests":[)" + items + "]}";
  struct Case {
    qsizetype limit;
    qsizetype held;
  };
  const Case cases[] = {{-1, 134}, {0, 0}, {1, 1}, {50, 50}, {134, 134}, {500, 134}};
  for (const Case& c : cases) {
    bool ok = false;
    const QList<GroupJoinRequest> requests = parseJoinRequests(answer, &ok, c.limit);
    EXPECT_TRUE(ok) << c.limit;
    ASSERT_EQ(requests.size(), c.held) << c.limit;
    if (c.held == 0) continue;
    EXPECT_EQ(requests.front().id, QStringLiteral("r0"));
    // Pending entries in the server's order: r0, r1, r3, r4, ...
    const qsizetype last = c.held - 1;
    EXPECT_EQ(requests.back().id, QStringLiteral("r%1").arg(last / 2 * 3 + last % 2)) << c.limit;
  }
}

TEST(GroupRecords, RolePredicates) {
  struct Case {
    int mine;
    int target;
    bool manage;
    bool admin;
  };
  const Case cases[] = {{1, 1, false, false}, {0, -1, false, false}, {1, -1, true, false}, {2, 1, true, true},
                        {2, 2, false, false}, {1, 0, true, false},   {2, 0, true, true},   {0, 0, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(canManageMember(c.mine, c.target), c.manage) << c.mine << "," << c.target;
    EXPECT_EQ(canSetAdmin(c.mine, c.target), c.admin) << c.mine << "," << c.target;
  }
  EXPECT_TRUE(isManagerRole(1));
  EXPECT_FALSE(isManagerRole(0));
}

TEST(GroupRecords, GroupIdsAndPaths) {
  EXPECT_EQ(groupIdOf(QStringLiteral("g_12")), QStringLiteral("12"));
  for (const char* id : {"g_", "G_12", "c_12", "", "g_..", "g_1/2", "g_a", "g_12?x"}) {
    EXPECT_TRUE(groupIdOf(QString::fromUtf8(id)).isEmpty()) << id;
  }
  EXPECT_EQ(percentEncoded(QStringLiteral("a b/\u00FC")), QStringLiteral("a%20b%2F%C3%BC"));
  EXPECT_EQ(percentEncoded(QStringLiteral("..")), QStringLiteral("%2E%2E"));
  EXPECT_EQ(groupPath(QStringLiteral("12")), QStringLiteral("/v1/groups/12"));
  EXPECT_EQ(groupPath(QStringLiteral(".")), QStringLiteral("/v1/groups/%2E"));
}

TEST(GroupRecords, FieldLimitsCountTrimmedCodePoints) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  struct Case {
    QString field;
    QString value;
    QString key;
  };
  const Case cases[] = {
      {"name", emoji.repeated(64), QString()},
      {"name", emoji.repeated(65), "group.name_too_long"},
      {"name", "  " + QString(64, u'x') + "  ", QString()},
      {"name", QString(), QString()},
      {"intro", QString(500, u'x'), QString()},
      {"intro", QString(501, u'x'), "group.intro_too_long"},
      {"notice", QString(2000, u'x'), QString()},
      {"notice", QString(2001, u'x'), "group.notice_too_long"},
      {"Name", "x", "error.1001"},
      {"avatar", "x", "error.1001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateGroupField(c.field, c.value), c.key) << c.field.toStdString() << " " << c.value.size();
  }
}

// A name, introduction or notice of any length is read as at most twice the code points the
// service takes, in UTF-16 units, cut between graphemes; what anyone may write stays whole.
TEST(GroupRecords, LongTextsAreCutAtTwiceTheirLimit) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString megabyte = QString(1 << 20, u'x');
  struct Case {
    const char* field;
    QString text;
    qsizetype shown;  // units read
  };
  const Case cases[] = {
      {"name", emoji.repeated(kGroupNameLimit), 2 * kGroupNameLimit},
      {"name", megabyte, 2 * kGroupNameLimit},
      {"intro", emoji.repeated(kGroupIntroLimit), 2 * kGroupIntroLimit},
      {"intro", megabyte, 2 * kGroupIntroLimit},
      {"intro", QStringLiteral("x") + emoji.repeated(kGroupIntroLimit), 2 * kGroupIntroLimit - 1},
      {"notice", QString(kGroupNoticeLimit, u'\n'), kGroupNoticeLimit},
      {"notice", megabyte, 2 * kGroupNoticeLimit},
      {"notice", QString(3 * kGroupNoticeLimit, u'\n'), 2 * kGroupNoticeLimit},
  };
  for (const Case& c : cases) {
    const QJsonObject object{{QStringLiteral("id"), QStringLiteral("12")}, {QString::fromLatin1(c.field), c.text}};
    bool ok = false;
    const GroupInfo info = parseGroupInfo(QJsonDocument(object).toJson(QJsonDocument::Compact), &ok);
    EXPECT_TRUE(ok);
    const QString& read = QLatin1String(c.field) == QLatin1String("name")    ? info.name
                          : QLatin1String(c.field) == QLatin1String("intro") ? info.intro
                                                                            : info.notice;
    EXPECT_EQ(read.size(), c.shown) << c.field << " of " << c.text.size();
    EXPECT_EQ(read, c.text.left(c.shown)) << c.field;
  }
}

TEST(GroupRecords, SettingKeysAndDefaults) {
  const QStringList& keys = groupSettingKeys();
  EXPECT_EQ(keys, (QStringList{"mute_all", "join_need_approval", "hide_member_list", "hide_member_count",
                               "forbid_add_friend", "allow_edit_msg", "allow_recall", "allow_delete_own_msg",
                               "show_read_members", "forbid_screenshot"}));
  EXPECT_EQ(&groupSettingKeys(), &keys);
  const QJsonObject settings{{"mute_all", true}, {"allow_recall", false}, {"allow_edit_msg", "no"}};
  EXPECT_TRUE(groupSetting(settings, "mute_all"));
  EXPECT_FALSE(groupSetting(settings, "allow_recall"));
  EXPECT_TRUE(groupSetting(settings, "allow_edit_msg"));
  EXPECT_TRUE(groupSetting(settings, "show_read_members"));
  EXPECT_FALSE(groupSetting(settings, "forbid_screenshot"));
}

}  // namespace
}  // namespace pellumo::desktop
